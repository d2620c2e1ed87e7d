/*
 * Emulates a screen that can only be drawn to, so tests can inspect both the pixels and the calls.
 * HostGraphicsOutputInstall sizes the frame and registers the protocol; HostBlt then packs its
 * arguments into a record, lets CheckedBlt validate and draw, and stores the record with the
 * resulting status. Refused calls are recorded too.
 */
#include "HostFirmware.h"

static EFI_STATUS CheckedBlt(HOST_GRAPHICS_OUTPUT *Screen, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                             const HOST_BLT_CALL &Call) {
  // The forced failure comes before the argument checks, so it hides even invalid arguments.
  if (Screen->FailStatus != EFI_SUCCESS) {
    return Screen->FailStatus;
  }
  if (Call.Operation >= EfiGraphicsOutputBltOperationMax || Call.Width == 0 || Call.Height == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Call.Operation != EfiBltBufferToVideo) {
    return EFI_UNSUPPORTED;  // the stand-in only draws
  }
  const UINTN ScreenWidth  = Screen->Info.HorizontalResolution;
  const UINTN ScreenHeight = Screen->Info.VerticalResolution;
  // Comparing with the space left avoids a sum that could wrap, and testing DestinationX first
  // keeps the subtraction from going below zero. On a screen 100 wide, DestinationX 90 accepts
  // Width 10 and refuses 11.
  if (BltBuffer == nullptr || Call.DestinationX > ScreenWidth || Call.Width > ScreenWidth - Call.DestinationX ||
      Call.DestinationY > ScreenHeight || Call.Height > ScreenHeight - Call.DestinationY) {
    return EFI_INVALID_PARAMETER;
  }
  // Delta is the length of a source row in bytes, not pixels. Zero means rows packed at Width: 10
  // pixels of 4 bytes give 40.
  const UINTN Delta = Call.Delta == 0 ? Call.Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) : Call.Delta;
  for (UINTN Y = 0; Y < Call.Height; Y++) {
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source = reinterpret_cast<const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
        reinterpret_cast<const UINT8 *>(BltBuffer) + (Call.SourceY + Y) * Delta) + Call.SourceX;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Target = &Screen->Frame[(Call.DestinationY + Y) * ScreenWidth + Call.DestinationX];
    for (UINTN X = 0; X < Call.Width; X++) {
      Target[X].Blue  = Source[X].Blue;
      Target[X].Green = Source[X].Green;
      Target[X].Red   = Source[X].Red;
    }
  }
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                 EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                                 UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta) {
  HOST_GRAPHICS_OUTPUT *Screen = reinterpret_cast<HOST_GRAPHICS_OUTPUT *>(This);
  HOST_BLT_CALL Call = {BltOperation, SourceX, SourceY, DestinationX, DestinationY, Width, Height, Delta, EFI_SUCCESS};
  Call.Status = CheckedBlt(Screen, BltBuffer, Call);
  Screen->Calls.push_back(Call);
  return Call.Status;
}

VOID HostGraphicsOutputInstall(HOST_FIRMWARE *Firmware, UINT32 Width, UINT32 Height,
                               EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fill) {
  HOST_GRAPHICS_OUTPUT *Screen = &Firmware->GraphicsOutput;
  *Screen = HOST_GRAPHICS_OUTPUT();
  Screen->Frame.assign((UINTN)Width * Height, Fill);
  Screen->Info.HorizontalResolution = Width;
  Screen->Info.VerticalResolution   = Height;
  // Tells callers that there is no framebuffer to write to directly, so drawing has to go through
  // Blt.
  Screen->Info.PixelFormat          = PixelBltOnly;
  Screen->Info.PixelsPerScanLine    = Width;
  Screen->Mode.MaxMode              = 1;
  // Mode and Info point into Screen itself, so the firmware object must not be copied or moved
  // once this has run.
  Screen->Mode.Info                 = &Screen->Info;
  Screen->Mode.SizeOfInfo           = sizeof(Screen->Info);
  Screen->Protocol.Blt              = HostBlt;
  Screen->Protocol.Mode             = &Screen->Mode;
  const EFI_GUID Guid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  HostFirmwareAddProtocol(Firmware, Screen, Guid, &Screen->Protocol);
}
