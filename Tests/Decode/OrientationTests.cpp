#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExactBlock.h"
#include "Orientation.h"

namespace {

typedef struct {
  UINT16 Tag, Type;
  UINT32 Count;
  UINT16 Value;  // in the first two bytes of the value field
} IFD_ENTRY;

// An APP1 payload: "Exif\0\0", a TIFF header in the byte order asked for,
// and IFD0 at DirectoryOffset with Entries (Claimed entries said, when not 0).
std::vector<UINT8> ExifBlock(BOOLEAN BigEndian, const std::vector<IFD_ENTRY> &Entries, UINT32 DirectoryOffset = 8,
                             UINT16 Claimed = 0) {
  std::vector<UINT8> Block = {'E', 'x', 'i', 'f', 0, 0};
  auto Put = [&](UINT32 Value, int Bytes) {
    for (int Index = 0; Index < Bytes; Index++) {
      int Shift = 8 * (BigEndian ? Bytes - 1 - Index : Index);
      Block.push_back((UINT8)(Value >> Shift));
    }
  };
  Block.push_back(BigEndian ? 'M' : 'I');
  Block.push_back(BigEndian ? 'M' : 'I');
  Put(42, 2);
  Put(DirectoryOffset, 4);
  Put(Claimed != 0 ? Claimed : (UINT32)Entries.size(), 2);
  for (const IFD_ENTRY &Entry : Entries) {
    Put(Entry.Tag, 2);
    Put(Entry.Type, 2);
    Put(Entry.Count, 4);
    Put(Entry.Value, 2);
    Put(0, 2);
  }
  return Block;
}

const IFD_ENTRY Make      = {0x010F, 2, 6, 0};  // a text tag before it, as cameras write
const IFD_ENTRY Upright   = {0x0112, 3, 1, 1};
const IFD_ENTRY Clockwise = {0x0112, 3, 1, 6};

typedef struct {
  const char        *Name;
  std::vector<UINT8> Block;
  UINT16             Orientation;
} ORIENTATION_CASE;

// Every read is bounded: each block sits in a heap block of exactly its size.
TEST(ExifOrientation, ReadsTheTagOrFallsBackToUpright) {
  std::vector<UINT8> NotExif = ExifBlock(FALSE, {Clockwise});
  NotExif[0] = 'e';
  std::vector<UINT8> BadOrder = ExifBlock(FALSE, {Clockwise});
  BadOrder[6] = 'M';  // "MI"
  std::vector<UINT8> CutInEntry = ExifBlock(TRUE, {Make, Clockwise});
  CutInEntry.resize(CutInEntry.size() - 5);
  std::vector<UINT8> HeaderOnly = ExifBlock(FALSE, {});
  HeaderOnly.resize(6 + 8);  // the TIFF header and no directory
  const ORIENTATION_CASE Cases[] = {
      {"LittleEndian", ExifBlock(FALSE, {Make, Clockwise}), 6},
      {"BigEndian", ExifBlock(TRUE, {Make, {0x0112, 3, 1, 8}}), 8},
      {"EachValue3", ExifBlock(TRUE, {{0x0112, 3, 1, 3}}), 3},
      {"Upright", ExifBlock(FALSE, {Upright}), 1},
      {"ValueZero", ExifBlock(FALSE, {{0x0112, 3, 1, 0}}), 1},
      {"ValueNine", ExifBlock(FALSE, {{0x0112, 3, 1, 9}}), 1},
      {"TypeLong", ExifBlock(FALSE, {{0x0112, 4, 1, 6}}), 1},
      {"CountTwo", ExifBlock(FALSE, {{0x0112, 3, 2, 6}}), 1},
      {"NoTag", ExifBlock(FALSE, {Make}), 1},
      {"NotExif", NotExif, 1},
      {"BadByteOrder", BadOrder, 1},
      {"DirectoryPastTheEnd", ExifBlock(FALSE, {Clockwise}, 0xFFFFFFF0), 1},
      {"MoreEntriesClaimed", ExifBlock(FALSE, {Make}, 8, 0xFFFF), 1},
      {"CutInsideAnEntry", CutInEntry, 1},
      {"HeaderOnly", HeaderOnly, 1},
  };
  for (const ORIENTATION_CASE &Case : Cases) {
    EXACT_BLOCK Exact = ExactBlockFrom(Case.Block);
    EXPECT_EQ(ExifOrientation(Exact.Bytes.get(), Exact.Size), Case.Orientation) << Case.Name;
  }
}

}  // namespace
