/*
 * Reads comma-separated lines into rows of equal length; a file that cannot be opened gives no
 * rows.
 */
#include "CsvTable.h"

#include <fstream>
#include <sstream>

std::vector<std::vector<std::string>> ReadCsvRows(const std::string &Path, UINTN Fields) {
  std::vector<std::vector<std::string>> Rows;
  std::ifstream Stream(Path);
  std::string Line;
  while (std::getline(Stream, Line)) {
    if (Line.empty() || Line[0] == '#') {
      continue;
    }
    std::istringstream Text(Line);
    std::vector<std::string> Row(Fields);
    for (UINTN Field = 0; Field < Fields; Field++) {
      // With 3 fields, "a,b,c,d" gives "a", "b" and "c,d"; a short line leaves the rest empty.
      std::getline(Text, Row[Field], Field + 1 < Fields ? ',' : '\n');
    }
    Rows.push_back(Row);
  }
  return Rows;
}
