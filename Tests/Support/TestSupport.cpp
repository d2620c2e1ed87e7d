#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include <sanitizer/asan_interface.h>  // no-ops without AddressSanitizer

#if defined(__SANITIZE_ADDRESS__)  // GCC
#define ORVANE_TESTS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)  // clang
#define ORVANE_TESTS_ADDRESS_SANITIZER __has_feature(address_sanitizer)
#else
#define ORVANE_TESTS_ADDRESS_SANITIZER 0
#endif

#include "BmpBuilder.h"
#include "ConversionPaths.h"
#include "ExactBlock.h"
#include "RandomBytes.h"

namespace {

UINTN PaddedLength(const std::vector<UINT8> &Row, bool Pad) {
  return Pad ? (Row.size() + 3) / 4 * 4 : Row.size();
}

}  // namespace

VOID PutLe16(std::vector<UINT8> &Bytes, UINTN Offset, UINT16 Value) {
  Bytes.at(Offset)     = (UINT8)Value;
  Bytes.at(Offset + 1) = (UINT8)(Value >> 8);
}

VOID PutLe32(std::vector<UINT8> &Bytes, UINTN Offset, UINT32 Value) {
  PutLe16(Bytes, Offset, (UINT16)Value);
  PutLe16(Bytes, Offset + 2, (UINT16)(Value >> 16));
}

std::vector<UINT8> BuildBmp(const TEST_BMP &Bmp) {
  std::vector<UINT8> Bytes(54, 0);
  Bytes.insert(Bytes.end(), Bmp.ColorMap.begin(), Bmp.ColorMap.end());
  Bytes.insert(Bytes.end(), Bmp.Gap.begin(), Bmp.Gap.end());
  const UINTN PixelStart = Bytes.size();
  for (const std::vector<UINT8> &Row : Bmp.Rows) {
    Bytes.insert(Bytes.end(), Row.begin(), Row.end());
    Bytes.resize(Bytes.size() - Row.size() + PaddedLength(Row, Bmp.PadRows), TEST_BMP_PAD_BYTE);
  }
  Bytes.insert(Bytes.end(), Bmp.Trailing.begin(), Bmp.Trailing.end());

  Bytes[0] = Bmp.Signature[0];
  Bytes[1] = Bmp.Signature[1];
  PutLe32(Bytes, 2, Bmp.bfSize.value_or((UINT32)Bytes.size()));
  PutLe32(Bytes, 10, Bmp.bfOffBits.value_or((UINT32)PixelStart));
  PutLe32(Bytes, 14, Bmp.InfoHeaderSize);
  PutLe32(Bytes, 18, Bmp.Width);
  PutLe32(Bytes, 22, Bmp.Height);
  PutLe16(Bytes, 26, 1);  // biPlanes
  PutLe16(Bytes, 28, Bmp.BitCount);
  PutLe32(Bytes, 30, Bmp.Compression);
  PutLe32(Bytes, 46, Bmp.ClrUsed);
  return Bytes;
}

std::vector<UINT8> RandomBytes(UINTN Count, UINT32 Seed) {
  std::vector<UINT8> Bytes(Count);
  for (UINT8 &Byte : Bytes) {
    Seed = Seed * 1664525u + 1013904223u;  // a linear congruential step; the top byte is the best mixed
    Byte = (UINT8)(Seed >> 24);
  }
  return Bytes;
}

std::vector<UINT8> TestColorMap(UINT32 Count) {
  std::vector<UINT8> Map;
  for (UINT32 I = 0; I < Count; I++) {
    Map.insert(Map.end(), {(UINT8)I, (UINT8)(255 - I), (UINT8)(I ^ 0x5A), 0x77});
  }
  return Map;
}

VOID EXACT_BLOCK_RELEASE::operator()(UINT8 *Bytes) const {
  UINT8 *Block = Bytes - Lead;
  if (Mapped != 0) {
    munmap(Block, Mapped);
    return;
  }
  ASAN_UNPOISON_MEMORY_REGION(Block, Lead);
  std::free(Block);
}

EXACT_BLOCK ExactBlockFrom(const UINT8 *Data, UINTN Size) {
#if ORVANE_TESTS_ADDRESS_SANITIZER
  // Nothing on either side: malloc's own alignment, so an over-read is seen at once.
  UINT8 *Block = static_cast<UINT8 *>(std::malloc(Size));
  if (Block == nullptr) {
    std::abort();
  }
  EXACT_BLOCK Exact{std::unique_ptr<UINT8[], EXACT_BLOCK_RELEASE>(Block, EXACT_BLOCK_RELEASE{}), Size};
#else
  // The data's last byte is the last one before a page without access.
  const UINTN Page   = (UINTN)sysconf(_SC_PAGESIZE);
  const UINTN Mapped = (Size + Page - 1) / Page * Page + Page;
  VOID *Mapping = mmap(nullptr, Mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Mapping == MAP_FAILED || mprotect(static_cast<UINT8 *>(Mapping) + Mapped - Page, Page, PROT_NONE) != 0) {
    std::abort();
  }
  const UINTN Lead  = Mapped - Page - Size;
  UINT8      *Block = static_cast<UINT8 *>(Mapping) + Lead;
  EXACT_BLOCK Exact{std::unique_ptr<UINT8[], EXACT_BLOCK_RELEASE>(Block, EXACT_BLOCK_RELEASE{Lead, Mapped}), Size};
#endif
  if (Size != 0) {
    std::memcpy(Block, Data, Size);
  }
  return Exact;
}

EXACT_BLOCK ExactBlockFrom(const std::vector<UINT8> &Data) { return ExactBlockFrom(Data.data(), Data.size()); }

EXACT_BLOCK ExactBlockAt(const std::vector<UINT8> &Data, UINTN AddressRemainder) {
  const UINTN Lead = AddressRemainder % 64;
  VOID *Block = nullptr;
  if (posix_memalign(&Block, 64, Lead + Data.size()) != 0 || Block == nullptr) {
    std::abort();
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Block) + Lead;
  if (!Data.empty()) {
    std::memcpy(Bytes, Data.data(), Data.size());
  }
  ASAN_POISON_MEMORY_REGION(Block, Lead);
  return EXACT_BLOCK{std::unique_ptr<UINT8[], EXACT_BLOCK_RELEASE>(Bytes, EXACT_BLOCK_RELEASE{Lead, 0}), Data.size()};
}

std::vector<BMP_CONVERSION_PATH> SupportedConversionPaths() {
  std::vector<BMP_CONVERSION_PATH> Paths;
  for (int Path = BmpConversionAuto; Path < BmpConversionPathCount; Path++) {
    if (BmpConversionPathSupported((BMP_CONVERSION_PATH)Path)) {
      Paths.push_back((BMP_CONVERSION_PATH)Path);
    }
  }
  return Paths;
}
