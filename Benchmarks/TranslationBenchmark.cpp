// TranslateBmpToGopBlt beside memcpy of the same output, stb_image decoding
// the same file to 4 channels and the limit kernels of its memory work
// (LimitKernels.h). Everything is registered from the tables
// below: subject x picture x buffer state. Times are taken by hand around the
// one call (UseManualTime), so the cold state's cache flush is not counted.
//   warm: input and output already touched and as cached as their size allows
//   cold: input and output flushed from every cache level before each call
// Buffers are touched once before timing and then reused; allocating subjects
// get recycled blocks (BlockCache.h), so no timed call meets a fresh page.
#include <benchmark/benchmark.h>

#include <cpuid.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchmarkImages.h"
#include "BitmapTranslationInternal.h"
#include "BlockCache.h"
#include "HostFirmware.h"
#include "LimitKernels.h"
#include "StbImagePeer.h"

namespace {

struct PICTURE {
  std::vector<UINT8> File;
  std::vector<UINT8> Output;      // caller's BLT buffer, Width * Height * 4
  std::vector<UINT8> CopySource;  // memcpy's source, as large as the output
  UINT32 Width;
  UINT32 Height;
  UINT32 Colors[256];   // the limit kernels' colour map
  LIMIT_PICTURE Limit;  // the same picture for the limit kernels
};

typedef VOID (*SUBJECT_RUN)(PICTURE *Picture, BMP_CONVERSION_PATH Path);

VOID Fail(const char *What) {
  std::fprintf(stderr, "benchmark: %s\n", What);
  std::abort();
}

VOID RunRoutine(PICTURE *Picture, BMP_CONVERSION_PATH Path) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Picture->Output.data());
  UINTN Size = Picture->Output.size(), Height, Width;
  EFI_STATUS Status = Path == BmpConversionAuto
                          ? TranslateBmpToGopBlt(Picture->File.data(), Picture->File.size(), &Blt, &Size, &Height, &Width)
                          : TranslateBmpToGopBltEx(Picture->File.data(), Picture->File.size(), &Blt, &Size, &Height,
                                                   &Width, Path, nullptr);
  if (Status != EFI_SUCCESS) {
    Fail("translation failed");
  }
}

VOID RunRoutineAllocating(PICTURE *Picture, BMP_CONVERSION_PATH) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN Size, Height, Width;
  if (TranslateBmpToGopBlt(Picture->File.data(), Picture->File.size(), &Blt, &Size, &Height, &Width) != EFI_SUCCESS) {
    Fail("translation failed");
  }
  gBS->FreePool(Blt);
}

VOID RunMemcpy(PICTURE *Picture, BMP_CONVERSION_PATH) {
  std::memcpy(Picture->Output.data(), Picture->CopySource.data(), Picture->Output.size());
  benchmark::ClobberMemory();
}

VOID RunStbImage(PICTURE *Picture, BMP_CONVERSION_PATH) {
  INT32 Width, Height;
  UINT8 *Pixels = StbDecodeBmp(Picture->File.data(), Picture->File.size(), &Width, &Height);
  if (Pixels == nullptr) {
    Fail("stb_image refused the file");
  }
  StbFree(Pixels);
}

VOID RunLimit(PICTURE *Picture, BMP_CONVERSION_PATH) {
  LimitKernel(&Picture->Limit, FALSE);
  benchmark::ClobberMemory();
}

VOID RunLimitReversed(PICTURE *Picture, BMP_CONVERSION_PATH) {
  LimitKernel(&Picture->Limit, TRUE);
  benchmark::ClobberMemory();
}

struct SUBJECT {
  const char         *Name;
  SUBJECT_RUN         Run;
  BMP_CONVERSION_PATH Path;     // for the routine on one conversion path
  BOOLEAN             IsLimit;  // only at the depths with a limit kernel
};

const SUBJECT kSubjects[] = {
    {"routine", RunRoutine, BmpConversionAuto},
    {"routine_alloc", RunRoutineAllocating, BmpConversionAuto},
    {"path_portable", RunRoutine, BmpConversionPortable},
    {"path_sse2", RunRoutine, BmpConversionSse2},
    {"path_ssse3", RunRoutine, BmpConversionSsse3},
    {"path_avx2", RunRoutine, BmpConversionAvx2},
    {"path_avx512", RunRoutine, BmpConversionAvx512},
    {"memcpy", RunMemcpy, BmpConversionAuto},
    {"stb_image", RunStbImage, BmpConversionAuto},
    {"limit", RunLimit, BmpConversionAuto, TRUE},
    {"limit_reversed", RunLimitReversed, BmpConversionAuto, TRUE},
};

struct SIZE_DEPTHS {
  UINT32 Width;
  UINT32 Height;
  std::vector<UINT16> Depths;
};

const SIZE_DEPTHS kPictures[] = {
    {256, 256, {8, 24}},
    {1366, 768, {8, 24}},  // odd width: tails and padding
    {1920, 1080, {1, 4, 8, 24, 32}},
    {3840, 2160, {8, 24, 32}},  // 32 bits too: its target is set at this size
};

const char *const kStates[] = {"warm", "cold"};

// Calls per repetition in the cold state.
const benchmark::IterationCount kColdCalls = 10;

// Built on first use, kept for the whole run so every subject sees the same bytes.
PICTURE *PictureFor(UINT32 Width, UINT32 Height, UINT16 BitCount) {
  static std::map<std::string, PICTURE> Pictures;
  std::string Key = std::to_string(Width) + "x" + std::to_string(Height) + "/" + std::to_string(BitCount);
  auto Found = Pictures.find(Key);
  if (Found != Pictures.end()) {
    return &Found->second;
  }
  PICTURE &Picture   = Pictures[Key];
  Picture.File       = BenchmarkBmp(Width, Height, BitCount);
  Picture.Output     = std::vector<UINT8>((UINTN)Width * Height * 4, 0x5A);
  Picture.CopySource = std::vector<UINT8>(Picture.Output.size(), 0xA5);
  Picture.Width      = Width;
  Picture.Height     = Height;
  BMP_TRANSLATION_REPORT Report;
  if (BmpValidateFile(Picture.File.data(), Picture.File.size(), &Report) != BmpCheckPassed) {
    Fail("the benchmark's picture is refused");
  }
  const UINT8 *ColorMap = Picture.File.data() + sizeof(BMP_IMAGE_HEADER);
  for (UINT32 Index = 0; Index < Report.ColorMapEntries; Index++) {
    std::memcpy(&Picture.Colors[Index], ColorMap + 4 * Index, 4);
  }
  Picture.Limit = {Picture.File.data() + Report.Header.bfOffBits, Report.RowStride, Width, Height, BitCount,
                   Picture.Colors, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Picture.Output.data())};
  return &Picture;
}

VOID FlushPicture(PICTURE *Picture) {
  FlushFromCaches(Picture->File.data(), Picture->File.size());
  FlushFromCaches(Picture->Output.data(), Picture->Output.size());
  FlushFromCaches(Picture->CopySource.data(), Picture->CopySource.size());
  BlockCacheFlush();
}

VOID Measure(benchmark::State &State, const SUBJECT *Subject, PICTURE *Picture, bool Cold) {
  Subject->Run(Picture, Subject->Path);  // first call: recycled blocks now exist and are touched
  for (auto _ : State) {
    if (Cold) {
      FlushPicture(Picture);
    }
    auto Start = std::chrono::steady_clock::now();
    Subject->Run(Picture, Subject->Path);
    auto End = std::chrono::steady_clock::now();
    State.SetIterationTime(std::chrono::duration<double>(End - Start).count());
  }
  State.counters["pixels"] = (double)Picture->Width * Picture->Height;
}

VOID RegisterAll(VOID) {
  for (const SUBJECT &Subject : kSubjects) {
    if (!BmpConversionPathSupported(Subject.Path)) {
      continue;
    }
    for (const SIZE_DEPTHS &Size : kPictures) {
      for (UINT16 BitCount : Size.Depths) {
        if (Subject.IsLimit && !LimitKernelRuns(BitCount)) {
          continue;
        }
        for (const char *StateName : kStates) {
          std::string Name = std::string(Subject.Name) + "/" + std::to_string(Size.Width) + "x" +
                             std::to_string(Size.Height) + "/" + std::to_string(BitCount) + "/" + StateName;
          const SUBJECT *Which = &Subject;
          const UINT32 Width = Size.Width, Height = Size.Height;
          const bool Cold = std::strcmp(StateName, "cold") == 0;
          benchmark::internal::Benchmark *Registered =
              benchmark::RegisterBenchmark(Name.c_str(), [=](benchmark::State &State) {
                Measure(State, Which, PictureFor(Width, Height, BitCount), Cold);
              })->UseManualTime()->Unit(benchmark::kMicrosecond);
          if (Cold) {
            // The untimed flush before each call takes milliseconds, more than
            // the call: a time-based count of calls would take hours.
            Registered->Iterations(kColdCalls);
          }
        }
      }
    }
  }
}

// The stand-in pool, recycling its blocks: the routine's own allocation then
// costs what a firmware pool costs, not a page fault per page.
EFI_STATUS EFIAPI RecyclingAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  *Buffer = BlockCacheAllocate(Size);
  return *Buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI RecyclingFreePool(VOID *Buffer) {
  BlockCacheFree(Buffer);
  return EFI_SUCCESS;
}

// The processor by its brand string (CPUID 0x80000002-4), the vector
// extensions it and the system enable, and the path the routine takes.
VOID DescribeProcessor(VOID) {
  UINT32 Brand[12] = {};
  for (UINT32 Leaf = 0; Leaf < 3; Leaf++) {
    __get_cpuid(0x80000002 + Leaf, &Brand[4 * Leaf], &Brand[4 * Leaf + 1], &Brand[4 * Leaf + 2], &Brand[4 * Leaf + 3]);
  }
  std::string Name(reinterpret_cast<const char *>(Brand), sizeof(Brand));
  Name = Name.c_str();
  const size_t First = Name.find_first_not_of(' ');
  Name = First == std::string::npos ? "x86" : Name.substr(First);
  // A virtual machine's brand string may name only the maker and line: the
  // family and model (CPUID leaf 1, with their extended fields) say which.
  UINT32 Eax = 0, Ebx, Ecx, Edx;
  __get_cpuid(1, &Eax, &Ebx, &Ecx, &Edx);
  UINT32 Family = (Eax >> 8) & 0xF, Model = (Eax >> 4) & 0xF;
  if (Family == 0xF) {
    Family += (Eax >> 20) & 0xFF;
  }
  if (Family >= 0xF || Family == 6) {
    Model |= ((Eax >> 16) & 0xF) << 4;
  }
  Name += ", family " + std::to_string(Family) + " model " + std::to_string(Model) + " stepping " +
          std::to_string(Eax & 0xF);
  benchmark::AddCustomContext("processor", Name);

  __builtin_cpu_init();
  std::string Extensions;
  const struct { const char *Name; bool Present; } kExtensions[] = {
      {"sse2", (bool)__builtin_cpu_supports("sse2")},         {"ssse3", (bool)__builtin_cpu_supports("ssse3")},
      {"avx2", (bool)__builtin_cpu_supports("avx2")},         {"avx512f", (bool)__builtin_cpu_supports("avx512f")},
      {"avx512bw", (bool)__builtin_cpu_supports("avx512bw")}, {"avx512vbmi", (bool)__builtin_cpu_supports("avx512vbmi")},
  };
  for (const auto &Extension : kExtensions) {
    if (Extension.Present) {
      Extensions += Extensions.empty() ? "" : " ";
      Extensions += Extension.Name;
    }
  }
  benchmark::AddCustomContext("vector extensions", Extensions);

  BMP_CONVERSION_PATH Widest = BmpConversionPortable;
  for (UINT32 Path = BmpConversionPortable; Path < BmpConversionPathCount; Path++) {
    if (BmpConversionPathSupported((BMP_CONVERSION_PATH)Path)) {
      Widest = (BMP_CONVERSION_PATH)Path;
    }
  }
  benchmark::AddCustomContext("routine's path", BmpConversionPathName(Widest));
}

}  // namespace

int main(int argc, char **argv) {
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  Firmware.BootServices.Table.AllocatePool = RecyclingAllocatePool;
  Firmware.BootServices.Table.FreePool     = RecyclingFreePool;

  RegisterAll();
  DescribeProcessor();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  HostFirmwareUninstall(&Firmware);
  return 0;
}
