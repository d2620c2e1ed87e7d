// Orvane: draws the BMP file named by the first argument at column 320, row 0.
#include "BitmapTranslation.h"
#include "DrawColumn.h"
#include "LibC.h"
#if ORVANE_REPORT_CONVERSION_PATH
#include "RowConverters.h"
#endif

using namespace OrvaneLibC;

int main(int argc, char *argv[]) {
  if (argc < 2) {
    printf("Please input a file name\n");
    return (int)EFI_INVALID_PARAMETER;
  }

  FILE *File = fopen(argv[1], "rb");
  if (File == nullptr) {
    printf("Can't open file [%s]\n", argv[1]);
    return (int)EFI_NOT_FOUND;
  }
  fseek(File, 0, SEEK_END);
  // The low 32 bits of the length: a file of 2 GiB or more may come out negative.
  int FileSize = (int)(UINT32)ftell(File);
  printf("File size is [%d]\n", FileSize);

  UINT8 *FileBuffer = FileSize < 0 ? nullptr : (UINT8 *)malloc((size_t)FileSize);
  if (FileBuffer == nullptr) {
    printf("Memory allocate error\n");
    fclose(File);
    return (int)EFI_OUT_OF_RESOURCES;
  }
  fseek(File, 0, SEEK_SET);
  size_t BytesRead = fread(FileBuffer, 1, (size_t)FileSize, File);
  fclose(File);
  // A short read would leave heap garbage in the buffer for the translation to judge.
  if (BytesRead != (size_t)FileSize) {
    printf("Can't read file [%s]\n", argv[1]);
    free(FileBuffer);
    return (int)EFI_DEVICE_ERROR;
  }

  EFI_GUID                      GraphicsOutputGuid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *GraphicsOutput     = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&GraphicsOutputGuid, nullptr, (VOID **)&GraphicsOutput);
  if (EFI_ERROR(Status)) {
    Print(u"Loading Graphics_Output_Protocol error!\n");
    free(FileBuffer);
    return (int)Status;
  }

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer = nullptr;
  UINTN                          BltBufferSize;
  UINTN                          Height = 0;
  UINTN                          Width  = 0;
  Status = TranslateBmpToGopBlt(FileBuffer, (UINTN)FileSize, &BltBuffer, &BltBufferSize, &Height, &Width);
  if (EFI_ERROR(Status)) {
    Print(u"TranslateBmpToGopBlt error!\n");
    free(FileBuffer);
    return (int)Status;
  }

  Status = GraphicsOutput->Blt(GraphicsOutput, BltBuffer, EfiBltBufferToVideo, 0, 0, ORVANE_DRAW_COLUMN, 0, Width,
                               Height, Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
#if ORVANE_REPORT_CONVERSION_PATH
  // The firmware suite's build (OrvanePaths.efi) says which path converted,
  // once the drawing is done (a test caller may keep SSE off until then, and
  // the processor's facts were read once, by the translation); the shipped
  // image prints nothing more.
  Print(u"Conversion path: %a\n", BmpConversionPathName(BmpResolveConversionPath(BmpConversionAuto)));
#endif
  if (EFI_ERROR(Status)) {
    Print(u"GraphicsOutput->Blt error! [%r]\n", Status);
  }

  gBS->FreePool(BltBuffer);
  free(FileBuffer);
  return EFI_ERROR(Status) ? (int)Status : 0;
}
