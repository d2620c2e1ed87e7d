#include "BmpSuiteTable.h"

#include <cctype>
#include <fstream>
#include <sstream>

std::vector<BMP_SUITE_ROW> ReadBmpSuiteTable(const std::string &Path) {
  std::vector<BMP_SUITE_ROW> Rows;
  std::ifstream Stream(Path);
  std::string Line, References, Tolerance;
  while (std::getline(Stream, Line)) {
    if (Line.empty() || Line[0] == '#') {
      continue;
    }
    std::istringstream Fields(Line);
    BMP_SUITE_ROW Row;
    std::getline(Fields, Row.File, ',');
    std::getline(Fields, Row.Outcome, ',');
    std::getline(Fields, References, ',');
    std::getline(Fields, Row.Source, ',');
    std::getline(Fields, Tolerance, ',');
    std::getline(Fields, Row.Note);  // the rest of the line
    Row.Tolerance = (UINT32)std::stoul(Tolerance);
    std::istringstream Names(References);
    for (std::string Name; References != "-" && std::getline(Names, Name, '+');) {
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
  std::string Name = Row.File.substr(0, Row.File.rfind('.'));
  for (char &Character : Name) {
    Character = std::isalnum((unsigned char)Character) ? Character : '_';
  }
  return Name;
}

void PrintTo(const BMP_SUITE_ROW &Row, std::ostream *Stream) { *Stream << Row.File; }
