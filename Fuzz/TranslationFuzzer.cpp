// libFuzzer target: TranslateBmpToGopBltEx on every conversion path, and the
// public TranslateBmpToGopBlt, against the reference model, with the routine's
// own buffer, a failed allocation, the caller's buffer and null arguments.
//
// Input: four control bytes, then the file.
//   byte 0, bits 0-1: the caller's capacity: 0 the needed size plus (INT8)byte 1,
//                     1 byte 1 | byte 2 << 8, 2 zero (a size query), 3 the needed size
//   byte 0, bits 2-4: the argument passed as null: 1 BmpData, 2 BltBuffer,
//                     3 BltBufferSize, 4 Height, 5 Width, otherwise none
//   byte 3:           the fill of the caller's buffer
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BitmapTranslationInternal.h"
#include "BmpReferenceModel.h"
#include "HostFirmware.h"
#include "Translated.h"

namespace {

const UINTN    kSentinelSize   = 0x5E5E5E5E5E5E5E5Eull;
const UINTN    kSentinelLength = 0x4C4C4C4C4C4C4C4Cull;
// Larger outputs (only depths without pixel bytes ask for them) run with
// allocations that fail and caller's buffers that are too small.
const uint64_t kMaxBlock = 256u << 10;


#define EXPECT_SAME(What, Got, Want)                                        \
  do {                                                                      \
    if ((uint64_t)(Got) != (uint64_t)(Want)) {                              \
      Fail(What, Run, (uint64_t)(Got), (uint64_t)(Want));                   \
    }                                                                       \
  } while (0)

struct FUZZ_RUN {
  const uint8_t    *File;
  size_t            FileSize;
  TRANSLATION_ROUTE Route;
  const char       *Mode;
};

EFI_STATUS Translate(const FUZZ_RUN &Run, const VOID *File, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Blt, UINTN *Size,
                     UINTN *Height, UINTN *Width) {
  return TranslateByRoute(Run.Route, File, Run.FileSize, Blt, Size, Height, Width, nullptr);
}

[[noreturn]] void Fail(const char *What, const FUZZ_RUN &Run, uint64_t Got, uint64_t Want) {
  std::fprintf(stderr, "mismatch: %s on path %s%s, %s: got 0x%llx, want 0x%llx\n", What,
               BmpConversionPathName(Run.Route.Path), Run.Route.Public ? " (TranslateBmpToGopBlt)" : "", Run.Mode,
               (unsigned long long)Got, (unsigned long long)Want);
  std::abort();
}

// Every pixel's Blue, Green and Red from the model, Reserved still Fill.
void ExpectPixels(const FUZZ_RUN &Run, const BMP_REFERENCE_RESULT &Want, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt,
                  UINT8 Fill) {
  for (uint64_t Y = 0; Y < Want.Height; Y++) {
    for (uint64_t X = 0; X < Want.Width; X++) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Pixel = Blt[Y * Want.Width + X];
      UINT8 Bgr[3];
      BmpReferencePixel(Run.File, Want, X, Y, Bgr);
      EXPECT_SAME("Blue", Pixel.Blue, Bgr[0]);
      EXPECT_SAME("Green", Pixel.Green, Bgr[1]);
      EXPECT_SAME("Red", Pixel.Red, Bgr[2]);
      EXPECT_SAME("Reserved", Pixel.Reserved, Fill);
    }
  }
}

VOID ExpectLengths(const FUZZ_RUN &Run, const BMP_REFERENCE_RESULT &Want, UINTN Width, UINTN Height) {
  EXPECT_SAME("Width", Width, Want.WritesSize ? Want.Width : kSentinelLength);
  EXPECT_SAME("Height", Height, Want.WritesSize ? Want.Height : kSentinelLength);
}

// The routine allocates; AllocationFails makes the pool refuse.
VOID RunOwnBuffer(HOST_FIRMWARE *Firmware, FUZZ_RUN Run, BOOLEAN AllocationFails) {
  Run.Mode = AllocationFails ? "allocation fails" : "own buffer";
  BMP_REFERENCE_CALL Call = {};
  Call.AllocationFails = AllocationFails;
  BMP_REFERENCE_RESULT Want = BmpReferenceTranslate(Run.File, Run.FileSize, Call);
  if (!AllocationFails && Want.Allocates && Want.BltBufferSize > kMaxBlock) {
    return;
  }
  HOST_POOL &Pool = Firmware->Pool;
  UINTN Allocations = Pool.Allocations;
  HostPoolFailAllocation(Firmware, AllocationFails ? 1 : 0);

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN Size = kSentinelSize, Height = kSentinelLength, Width = kSentinelLength;
  EFI_STATUS Status = Translate(Run, Run.File, &Blt, &Size, &Height, &Width);

  EXPECT_SAME("status", Status, Want.Status);
  EXPECT_SAME("BltBufferSize", Size, Want.WritesBltBufferSize ? Want.BltBufferSize : kSentinelSize);
  ExpectLengths(Run, Want, Width, Height);
  // An injected failure is used up exactly when the routine asks the pool.
  EXPECT_SAME("allocation asked", Pool.FailAfter == 0, !AllocationFails || Want.Allocates);
  HostPoolFailAllocation(Firmware, 0);
  EXPECT_SAME("blocks allocated", Pool.Allocations - Allocations, Want.Allocates && !AllocationFails);
  EXPECT_SAME("bad frees", Pool.BadFrees, 0);
  if (Want.Status != EFI_SUCCESS) {
    EXPECT_SAME("BltBuffer", (uintptr_t)Blt, 0);
    EXPECT_SAME("live blocks", Pool.Live.size(), 0);
    return;
  }
  auto Block = Pool.Live.find(Blt);
  EXPECT_SAME("live blocks", Pool.Live.size(), 1);
  EXPECT_SAME("BltBuffer is the pool's block", Block != Pool.Live.end(), 1);
  EXPECT_SAME("block size", Block->second.Size, Want.BltBufferSize);
  EXPECT_SAME("block type", Block->second.PoolType, EfiBootServicesData);
  ExpectPixels(Run, Want, Blt, HOST_POOL_FILL);
  gBS->FreePool(Blt);
}

// The caller's buffer: a block of exactly Capacity bytes holding Fill.
VOID RunCallerBuffer(HOST_FIRMWARE *Firmware, FUZZ_RUN Run, uint64_t Capacity, UINT8 Fill) {
  Run.Mode = "caller's buffer";
  BMP_REFERENCE_CALL Call = {};
  Call.CallerBuffer = TRUE;
  Call.Capacity     = Capacity;
  BMP_REFERENCE_RESULT Want = BmpReferenceTranslate(Run.File, Run.FileSize, Call);

  UINTN Allocations = Firmware->Pool.Allocations;
  UINT8 *Block = static_cast<UINT8 *>(std::malloc(Capacity == 0 ? 1 : Capacity));
  if (Block == nullptr) {
    return;
  }
  std::memset(Block, Fill, Capacity);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Block);
  UINTN Size = Capacity, Height = kSentinelLength, Width = kSentinelLength;
  EFI_STATUS Status = Translate(Run, Run.File, &Blt, &Size, &Height, &Width);

  EXPECT_SAME("status", Status, Want.Status);
  EXPECT_SAME("BltBuffer", (uintptr_t)Blt, (uintptr_t)Block);
  EXPECT_SAME("BltBufferSize", Size, Want.WritesBltBufferSize ? Want.BltBufferSize : Capacity);
  ExpectLengths(Run, Want, Width, Height);
  EXPECT_SAME("blocks allocated", Firmware->Pool.Allocations - Allocations, 0);
  uint64_t Written = 0;
  if (Want.Converts) {
    ExpectPixels(Run, Want, Blt, Fill);
    Written = Want.BltBufferSize;
  }
  for (uint64_t Index = Written; Index < Capacity; Index++) {
    EXPECT_SAME("byte past the picture", Block[Index], Fill);
  }
  std::free(Block);
}

// One argument null: refused before anything is read or written.
VOID RunNullArgument(FUZZ_RUN Run, UINT32 Which) {
  Run.Mode = "null argument";
  BMP_REFERENCE_CALL Call = {};
  Call.NullBmpData       = Which == 1;
  Call.NullBltBuffer     = Which == 2;
  Call.NullBltBufferSize = Which == 3;
  Call.NullHeight        = Which == 4;
  Call.NullWidth         = Which == 5;
  BMP_REFERENCE_RESULT Want = BmpReferenceTranslate(Run.File, Run.FileSize, Call);

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN Size = kSentinelSize, Height = kSentinelLength, Width = kSentinelLength;
  EFI_STATUS Status = Translate(Run, Call.NullBmpData ? nullptr : Run.File, Call.NullBltBuffer ? nullptr : &Blt,
                                Call.NullBltBufferSize ? nullptr : &Size, Call.NullHeight ? nullptr : &Height,
                                Call.NullWidth ? nullptr : &Width);
  EXPECT_SAME("status", Status, Want.Status);
  EXPECT_SAME("BltBuffer", (uintptr_t)Blt, 0);
  EXPECT_SAME("BltBufferSize", Size, kSentinelSize);
  ExpectLengths(Run, Want, Width, Height);
}

// A path the processor lacks is refused whatever the file.
VOID RunUnsupportedPath(FUZZ_RUN Run) {
  Run.Mode = "unsupported path";
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN Size = kSentinelSize, Height = kSentinelLength, Width = kSentinelLength;
  EFI_STATUS Status = Translate(Run, Run.File, &Blt, &Size, &Height, &Width);
  EXPECT_SAME("status", Status, EFI_INVALID_PARAMETER);
  EXPECT_SAME("BltBuffer", (uintptr_t)Blt, 0);
  EXPECT_SAME("BltBufferSize", Size, kSentinelSize);
  EXPECT_SAME("Width", Width, kSentinelLength);
  EXPECT_SAME("Height", Height, kSentinelLength);
}

uint64_t CallerCapacity(const uint8_t Control[4], uint64_t Needed) {
  uint64_t Capacity;
  switch (Needed > kMaxBlock ? 1 : Control[0] & 3) {
    case 0: {
      int64_t Delta = (int8_t)Control[1];
      Capacity = (Delta < 0 && (uint64_t)-Delta > Needed) ? 0 : Needed + Delta;
      break;
    }
    case 1:  Capacity = Control[1] | (uint64_t)Control[2] << 8; break;
    case 2:  Capacity = 0; break;
    default: Capacity = Needed; break;
  }
  return Capacity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  uint8_t Control[4] = {0, 0, 0, 0};
  size_t ControlSize = Size < 4 ? Size : 4;
  std::memcpy(Control, Data, ControlSize);
  // The file is the rest of the input, so it ends where the fuzzer's block ends.
  const uint8_t *File = Data + ControlSize;
  size_t FileSize = Size - ControlSize;

  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  uint64_t Capacity = CallerCapacity(Control, BmpReferenceOutputSize(File, FileSize));
  UINT32 NullArgument = (Control[0] >> 2) & 7;
  // Every path, then the public routine (Auto).
  for (int Path = BmpConversionAuto; Path <= BmpConversionPathCount; Path++) {
    BOOLEAN Public = Path == BmpConversionPathCount;
    FUZZ_RUN Run = {File, FileSize, {Public, Public ? BmpConversionAuto : (BMP_CONVERSION_PATH)Path}, ""};
    if (!BmpConversionPathSupported(Run.Route.Path)) {
      RunUnsupportedPath(Run);
      continue;
    }
    RunOwnBuffer(&Firmware, Run, FALSE);
    RunOwnBuffer(&Firmware, Run, TRUE);
    RunCallerBuffer(&Firmware, Run, Capacity, Control[3]);
    if (NullArgument >= 1 && NullArgument <= 5) {
      RunNullArgument(Run, NullArgument);
    }
  }
  HostFirmwareUninstall(&Firmware);
  return 0;
}
