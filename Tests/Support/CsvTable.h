// The tests' comma-separated tables (the BMP Suite's expectations): one reader.
#ifndef ORVANE_TESTS_CSV_TABLE_H_
#define ORVANE_TESTS_CSV_TABLE_H_

#include <string>
#include <vector>

#include "Uefi.h"

// The rows of the table at Path, each split into Fields fields, the last of
// which takes the rest of the line, commas and all (a note or a reason). Empty
// lines and lines starting with '#' are comments.
std::vector<std::vector<std::string>> ReadCsvRows(const std::string &Path, UINTN Fields);

#endif  // ORVANE_TESTS_CSV_TABLE_H_
