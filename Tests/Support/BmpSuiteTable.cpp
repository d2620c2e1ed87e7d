/*
 * Turns the text fields that ReadCsvRows splits into typed rows, and derives the names under which
 * tests show them.
 */
#include "BmpSuiteTable.h"

#include <cctype>
#include <sstream>

#include "CsvTable.h"

std::vector<BMP_SUITE_ROW> ReadBmpSuiteTable(const std::string &Path) {
  std::vector<BMP_SUITE_ROW> Rows;
  // file, outcome, references, source, tolerance, then the note: the rest of the line.
  for (const std::vector<std::string> &Fields : ReadCsvRows(Path, 6)) {
    BMP_SUITE_ROW Row;
    Row.File      = Fields[0];
    Row.Outcome   = Fields[1];
    Row.Source    = Fields[3];
    // std::stoul throws on an empty or non-numeric field, so a line cut short before the tolerance
    // ends the whole read.
    Row.Tolerance = (UINT32)std::stoul(Fields[4]);
    Row.Note      = Fields[5];
    std::istringstream Names(Fields[2]);
    // A lone "-" leaves References empty; "pillow+rle" gives two entries in that order.
    for (std::string Name; Fields[2] != "-" && std::getline(Names, Name, '+');) {
      Row.References.push_back(Name);
    }
    Rows.push_back(Row);
  }
  return Rows;
}

bool IsLiveReference(const std::string &Reference) {
  return Reference == "pillow" || Reference == "magick" || Reference == "magick16";
}

std::string BmpSuiteTestName(const BMP_SUITE_ROW &Row) {
  // The folder stays in the name: "g/pal8.bmp" becomes "g_pal8".
  std::string Name = Row.File.substr(0, Row.File.rfind('.'));
  for (char &Character : Name) {
    Character = std::isalnum((unsigned char)Character) ? Character : '_';
  }
  return Name;
}

void PrintTo(const BMP_SUITE_ROW &Row, std::ostream *Stream) { *Stream << Row.File; }
