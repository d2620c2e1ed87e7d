// The names orvane-prepare writes its bitmaps under: a name of the user's
// own, which must not claim another picture format, or, for several inputs,
// each input's own name in the output folder.
#ifndef ORVANE_OUTPUT_NAME_H_
#define ORVANE_OUTPUT_NAME_H_

#include <string>

// The picture format Path's extension names ("PNG" for "logo.png", any case),
// or null: ".bmp", ".dib" and every other name are fine for a bitmap.
const char *OutputNameClaimedFormat(const std::string &Path);

// Path with its extension (if any) replaced by ".bmp".
std::string OutputNameAsBitmap(const std::string &Path);

// The bitmap of Input in Folder: Input's file name, its extension made ".bmp".
std::string OutputNameInFolder(const std::string &Folder, const std::string &Input);

#endif  // ORVANE_OUTPUT_NAME_H_
