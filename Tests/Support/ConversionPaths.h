// The conversion paths this processor runs, Auto first: tests and tools loop
// over them so that a new path is covered without changing them.
#ifndef ORVANE_TESTS_CONVERSION_PATHS_H_
#define ORVANE_TESTS_CONVERSION_PATHS_H_

#include <vector>

#include "BitmapTranslationInternal.h"

std::vector<BMP_CONVERSION_PATH> SupportedConversionPaths();

#endif  // ORVANE_TESTS_CONVERSION_PATHS_H_
