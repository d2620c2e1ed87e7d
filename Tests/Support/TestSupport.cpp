/*
 * Builds BMP files byte by byte, consistent or deliberately contradictory, and places them in
 * memory so that reading past their end is caught. The header helpers yield byte vectors,
 * BmpFileOf joins them behind a 14-byte file header, and BuildBmp then patches single fields so
 * that a header can disagree with its data. The exact-block functions copy such bytes into an
 * owned block whose deleter is told how the memory was obtained.
 */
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

// Rounds up to a multiple of 4 when Pad is set: 9 bytes become 12, and 12 stay 12.
UINTN PaddedLength(const std::vector<UINT8> &Row, bool Pad) {
  return Pad ? (Row.size() + 3) / 4 * 4 : Row.size();
}

}  // namespace

VOID PutLe16(std::vector<UINT8> &Bytes, UINTN Offset, UINT16 Value) {
  // at() throws on an offset outside the vector, so a misplaced patch fails the test instead of
  // writing past the end.
  Bytes.at(Offset)     = (UINT8)Value;
  Bytes.at(Offset + 1) = (UINT8)(Value >> 8);
}

VOID PutLe32(std::vector<UINT8> &Bytes, UINTN Offset, UINT32 Value) {
  PutLe16(Bytes, Offset, (UINT16)Value);
  PutLe16(Bytes, Offset + 2, (UINT16)(Value >> 16));
}

// Size is the bytes kept of each value, low byte first: 0x1234 at 2 gives 34 12. It must not
// exceed 4, as a 32-bit shift by 32 is undefined.
std::vector<UINT8> BmpLe(std::initializer_list<UINT32> Values, UINTN Size) {
  std::vector<UINT8> Bytes;
  for (UINT32 Value : Values) {
    for (UINTN Byte = 0; Byte < Size; Byte++) {
      Bytes.push_back((UINT8)(Value >> (8 * Byte)));
    }
  }
  return Bytes;
}

std::vector<UINT8> BmpInfoHeader(UINT32 Size, INT32 Width, INT32 Height, UINT16 BitCount, UINT32 Compression,
                                 UINT32 ClrUsed, UINT32 SizeImage, std::initializer_list<UINT32> Masks,
                                 UINT32 PelsPerMeter) {
  std::vector<UINT8> Header =
      Joined<UINT8>({BmpLe({Size, (UINT32)Width, (UINT32)Height}, 4), BmpLe({1, BitCount}, 2),
                     BmpLe({Compression, SizeImage, PelsPerMeter, PelsPerMeter, ClrUsed, 0}, 4), BmpLe(Masks, 4)});
  // The fields above take 40 bytes plus 4 per mask; a smaller Size cuts them off and a larger one
  // appends zeros.
  Header.resize(Size);
  return Header;
}

std::vector<UINT8> BmpCoreHeader(UINT16 Width, UINT16 Height, UINT16 BitCount) {
  return Joined<UINT8>({BmpLe({12}, 4), BmpLe({Width, Height, 1, BitCount}, 2)});
}

std::vector<UINT8> BmpColorEntries(std::initializer_list<UINT32> Colors, UINTN EntrySize) {
  std::vector<UINT8> Bytes;
  for (UINT32 Color : Colors) {
    Bytes.insert(Bytes.end(), {(UINT8)Color, (UINT8)(Color >> 8), (UINT8)(Color >> 16)});
    if (EntrySize == 4) {
      Bytes.push_back(0x77);
    }
  }
  return Bytes;
}

std::vector<UINT8> BmpFileOf(const std::vector<UINT8> &Info, const std::vector<UINT8> &Extra,
                             const std::vector<UINT8> &Pixels, const std::vector<UINT8> &Trailing, INT64 OffBits) {
  UINT32 Offset = OffBits >= 0 ? (UINT32)OffBits : (UINT32)(14 + Info.size() + Extra.size());
  UINT32 Size = (UINT32)(14 + Info.size() + Extra.size() + Pixels.size() + Trailing.size());
  return Joined<UINT8>(
      {{'B', 'M'}, BmpLe({Size}, 4), BmpLe({0, 0}, 2), BmpLe({Offset}, 4), Info, Extra, Pixels, Trailing});
}

std::vector<UINT8> BuildBmp(const TEST_BMP &Bmp) {
  // The 40-byte layout whatever biSize says; no resolution.
  std::vector<UINT8> Info = BmpInfoHeader(40, (INT32)Bmp.Width, (INT32)Bmp.Height, Bmp.BitCount, Bmp.Compression,
                                          Bmp.ClrUsed, 0, {}, 0);
  PutLe32(Info, 0, Bmp.InfoHeaderSize);
  std::vector<UINT8> Pixels;
  for (const std::vector<UINT8> &Row : Bmp.Rows) {
    Pixels.insert(Pixels.end(), Row.begin(), Row.end());
    Pixels.resize(Pixels.size() - Row.size() + PaddedLength(Row, Bmp.PadRows), TEST_BMP_PAD_BYTE);
  }
  std::vector<UINT8> Bytes = BmpFileOf(Info, Joined<UINT8>({Bmp.ColorMap, Bmp.Gap}), Pixels, Bmp.Trailing,
                                       Bmp.bfOffBits ? (INT64)*Bmp.bfOffBits : -1);
  Bytes[0] = Bmp.Signature[0];
  Bytes[1] = Bmp.Signature[1];
  if (Bmp.bfSize) {
    PutLe32(Bytes, 2, *Bmp.bfSize);
  }
  return Bytes;
}

std::vector<UINT8> RandomBytes(UINTN Count, UINT32 Seed) {
  std::vector<UINT8> Bytes(Count);
  for (UINT8 &Byte : Bytes) {
    // Unsigned arithmetic wraps modulo 2^32; Seed 0 steps to 0x3C6EF35F, so the first byte is
    // 0x3C.
    Seed = Seed * 1664525u + 1013904223u;  // a linear congruential step; the top byte is the best mixed
    Byte = (UINT8)(Seed >> 24);
  }
  return Bytes;
}

std::vector<UINT8> TestColorMap(UINT32 Count) {
  std::vector<UINT8> Map;
  for (UINT32 I = 0; I < Count; I++) {
    // Entries stay distinct up to a Count of 256, so a wrong index shows in the colour; entry 1 is
    // 01 FE 5B 77.
    Map.insert(Map.end(), {(UINT8)I, (UINT8)(255 - I), (UINT8)(I ^ 0x5A), 0x77});
  }
  return Map;
}

// Bytes points Lead past the start of the allocation, so the start is recovered first. A nonzero
// Mapped means pages from mmap, zero means heap memory.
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
  // Whole pages for the data plus one guard page: with 4096-byte pages, 58 bytes map 8192 and Lead
  // becomes 4038. Size 0 maps just the guard page.
  const UINTN Mapped = (Size + Page - 1) / Page * Page + Page;
  VOID *Mapping = mmap(nullptr, Mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Mapping == MAP_FAILED || mprotect(static_cast<UINT8 *>(Mapping) + Mapped - Page, Page, PROT_NONE) != 0) {
    std::abort();
  }
  const UINTN Lead  = Mapped - Page - Size;
  UINT8      *Block = static_cast<UINT8 *>(Mapping) + Lead;
  EXACT_BLOCK Exact{std::unique_ptr<UINT8[], EXACT_BLOCK_RELEASE>(Block, EXACT_BLOCK_RELEASE{Lead, Mapped}), Size};
#endif
  // An empty vector may hand over a null Data, which memcpy must not get even for 0 bytes.
  if (Size != 0) {
    std::memcpy(Block, Data, Size);
  }
  return Exact;
}

EXACT_BLOCK ExactBlockFrom(const std::vector<UINT8> &Data) { return ExactBlockFrom(Data.data(), Data.size()); }

EXACT_BLOCK ExactBlockAt(const std::vector<UINT8> &Data, UINTN AddressRemainder) {
  // The block is 64-byte aligned, so Bytes lands at this remainder modulo 64; 70 counts as 6.
  const UINTN Lead = AddressRemainder % 64;
  VOID *Block = nullptr;
  if (posix_memalign(&Block, 64, Lead + Data.size()) != 0 || Block == nullptr) {
    std::abort();
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Block) + Lead;
  if (!Data.empty()) {
    std::memcpy(Bytes, Data.data(), Data.size());
  }
  // Lets AddressSanitizer watch the lead, which would otherwise count as ordinary allocated
  // memory; the deleter undoes this before freeing.
  ASAN_POISON_MEMORY_REGION(Block, Lead);
  return EXACT_BLOCK{std::unique_ptr<UINT8[], EXACT_BLOCK_RELEASE>(Bytes, EXACT_BLOCK_RELEASE{Lead, 0}), Data.size()};
}

std::vector<BMP_CONVERSION_PATH> SupportedConversionPaths() {
  std::vector<BMP_CONVERSION_PATH> Paths;
  // Relies on the path values being consecutive from BmpConversionAuto up to
  // BmpConversionPathCount, which is itself excluded.
  for (int Path = BmpConversionAuto; Path < BmpConversionPathCount; Path++) {
    if (BmpConversionPathSupported((BMP_CONVERSION_PATH)Path)) {
      Paths.push_back((BMP_CONVERSION_PATH)Path);
    }
  }
  return Paths;
}
