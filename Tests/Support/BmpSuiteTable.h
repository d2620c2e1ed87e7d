// Tests/BmpReader/bmpsuite.csv, which the BMP reader's suite and
// orvane-prepare's both follow: how the reader takes each BMP Suite file.
#ifndef ORVANE_TESTS_BMP_SUITE_TABLE_H_
#define ORVANE_TESTS_BMP_SUITE_TABLE_H_

#include <ostream>
#include <string>
#include <vector>

#include "Uefi.h"

typedef struct {
  std::string File;       // below Tests/Data/bmpsuite, "g/pal8.bmp"
  std::string Outcome;    // pixels, refused or embedded
  // The decodings the pixels must equal: live tools (pillow, magick,
  // magick16), the RLE model (rle), a tool's recorded decoding
  // (recorded-pillow, ...); none for "-".
  std::vector<std::string> References;
  std::string Source;     // -, a sibling file, or a transform of ReferenceDecoders.py
  UINT32      Tolerance;  // the largest difference allowed in a sample
  std::string Note;       // for a refused file, a part of the reader's line
} BMP_SUITE_ROW;

// The rows of the table at Path; lines starting with '#' are comments.
std::vector<BMP_SUITE_ROW> ReadBmpSuiteTable(const std::string &Path);

// Whether Reference is a tool run at test time, whose reading of an odd
// file a package update may change.
bool IsLiveReference(const std::string &Reference);

// The file without ".bmp", letters and digits only: a test's name.
std::string BmpSuiteTestName(const BMP_SUITE_ROW &Row);

// The file's name in test output, instead of the row's bytes.
void PrintTo(const BMP_SUITE_ROW &Row, std::ostream *Stream);

#endif  // ORVANE_TESTS_BMP_SUITE_TABLE_H_
