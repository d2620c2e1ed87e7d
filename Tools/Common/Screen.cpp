/*
 * Turns a --screen value into a width and height and tells whether a picture put at the draw
 * column fits them. ReadScreenSize sends the word SCREEN_THIS_MACHINE to a search of sysfs and
 * other text to ParseSize; both ways end in SplitSize and ParseSide, so a size the kernel reports
 * obeys the same bounds as a typed one. Errors come back as text, empty for success, and nothing
 * is kept between calls.
 */
#include "Screen.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Digits only, 1 to 65535: strtoul alone would also take blanks, signs and "0x".
BOOLEAN ParseSide(const std::string &Text, UINT32 *Side) {
  // Five digits at most keep strtoul far from overflow: "99999" gets through here and fails the
  // range check below. Leading zeros count, so "00080" is 80 but "000080" is refused.
  if (Text.empty() || Text.size() > 5 || !std::all_of(Text.begin(), Text.end(), [](char C) { return isdigit((unsigned char)C); })) {
    return FALSE;
  }
  const unsigned long Value = std::strtoul(Text.c_str(), nullptr, 10);
  if (Value == 0 || Value > 65535) {
    return FALSE;
  }
  *Side = (UINT32)Value;
  return TRUE;
}

// Splits at the first separator, so "1024x768x32" fails on its second half, "768x32". Width may
// already be set when Height fails; both hold a size only on TRUE.
BOOLEAN SplitSize(const std::string &Text, char Separator, UINT32 *Width, UINT32 *Height) {
  const size_t At = Text.find(Separator);
  return At != std::string::npos && ParseSide(Text.substr(0, At), Width) && ParseSide(Text.substr(At + 1), Height);
}

// The first line of a sysfs file, without its newline; false when unreadable.
BOOLEAN ReadLine(const std::filesystem::path &Path, std::string *Line) {
  std::ifstream In(Path);
  return std::getline(In, *Line) ? TRUE : FALSE;
}

// The driver of a framebuffer the firmware set up and Linux took over as it
// was (efifb, simpledrm's emulated framebuffer, simplefb), by the name it
// gives; null for others: a graphics card's driver (i915drmfb, amdgpudrmfb,
// ...) replaces them with modes of its own.
const char *FirmwareFramebufferDriver(const std::string &Name) {
  if (Name == "EFI VGA") {
    return "efifb";
  }
  if (Name.compare(0, 9, "simpledrm") == 0) {
    return "simpledrm";
  }
  return Name == "simple" ? "simplefb" : nullptr;
}

// The current mode: the first line of "modes" ("U:1024x768p-0"), or
// "virtual_size" ("1024,768") when that is missing.
BOOLEAN ReadFramebufferSize(const std::filesystem::path &Folder, UINT32 *Width, UINT32 *Height) {
  std::string Line;
  if (ReadLine(Folder / "modes", &Line)) {
    const size_t Colon = Line.find(':');
    // In "U:1024x768p-0" Colon is 1 and End is 10, the "p", which leaves "1024x768". With no such
    // character End is npos, and substr stops at the line's end.
    const size_t End = Line.find_first_not_of("0123456789x", Colon + 1);
    if (Colon != std::string::npos && SplitSize(Line.substr(Colon + 1, End - Colon - 1), 'x', Width, Height)) {
      return TRUE;
    }
  }
  // Also reached when "modes" is there but its first line holds no valid size.
  return ReadLine(Folder / "virtual_size", &Line) && SplitSize(Line, ',', Width, Height);
}

std::string ReadMachineScreen(const std::string &SysfsRoot, UINT32 *Width, UINT32 *Height, std::string *From) {
#if defined(__linux__)
  const std::filesystem::path Graphics = std::filesystem::path(SysfsRoot) / "class" / "graphics";
  std::vector<std::filesystem::path> Framebuffers;
  std::error_code Error;
  // With Error passed, a folder that cannot be opened gives an empty loop, not an exception, and
  // ends in the last message below.
  for (const auto &Entry : std::filesystem::directory_iterator(Graphics, Error)) {
    if (Entry.path().filename().string().compare(0, 2, "fb") == 0) {
      Framebuffers.push_back(Entry.path());
    }
  }
  // Directory order is unspecified; sorting makes the choice repeatable. It goes by text, so fb10
  // comes before fb2.
  std::sort(Framebuffers.begin(), Framebuffers.end());
  for (const auto &Folder : Framebuffers) {
    std::string Name;
    const char *Driver = nullptr;
    if (!ReadLine(Folder / "name", &Name) || (Driver = FirmwareFramebufferDriver(Name)) == nullptr) {
      continue;
    }
    // The first firmware framebuffer decides: without a size it ends the search, and later ones
    // are not tried.
    if (!ReadFramebufferSize(Folder, Width, Height)) {
      return "the firmware framebuffer " + Folder.string() + " (" + Name + ") gives no size in modes or virtual_size";
    }
    *From = std::string(Driver) + " (" + Folder.string() + ")";
    return "";
  }
  return "no firmware framebuffer (efifb or simpledrm) in " + Graphics.string() +
         ": the machine did not start through UEFI, or a graphics driver has replaced it; give the screen as "
         "WIDTHxHEIGHT (the boot's log may still have it: journalctl -k -b | grep 'efifb: mode is')";
#else
  (void)SysfsRoot;
  (void)Width;
  (void)Height;
  (void)From;
  return "--screen " SCREEN_THIS_MACHINE " reads the firmware framebuffer that Linux shows; on this system give the "
         "screen as WIDTHxHEIGHT";
#endif
}

}  // namespace

BOOLEAN ParseSize(const std::string &Text, UINT32 *Width, UINT32 *Height) {
  return SplitSize(Text, 'x', Width, Height);
}

std::string ScreenValueError(const std::string &Text) {
  UINT32 Width, Height;
  if (Text == SCREEN_THIS_MACHINE || ParseSize(Text, &Width, &Height)) {
    return "";
  }
  return "--screen wants WIDTHxHEIGHT, each 1 to 65535, or " SCREEN_THIS_MACHINE ": \"" + Text + "\" is not a size";
}

std::string ReadScreenSize(const std::string &Text, const std::string &SysfsRoot, UINT32 *Width, UINT32 *Height,
                           std::string *From) {
  // Cleared first, so it stays empty for a typed size and for every failure.
  From->clear();
  if (Text == SCREEN_THIS_MACHINE) {
    return ReadMachineScreen(SysfsRoot, Width, Height, From);
  }
  const std::string Error = ScreenValueError(Text);
  // The first parse only checked; this one fills Width and Height.
  return Error.empty() && ParseSize(Text, Width, Height) ? "" : Error;
}

std::string ScreenSysfsRoot() {
  const char *Root = std::getenv("ORVANE_SYSFS_ROOT");
  // A variable set but empty counts as unset, else the search would start from a relative path.
  return Root != nullptr && *Root != '\0' ? Root : "/sys";
}

BOOLEAN ScreenFits(UINT32 ScreenWidth, UINT32 ScreenHeight, UINT64 Width, UINT64 Height) {
  // A picture that ends exactly at the screen's edge fits.
  return Width + ORVANE_DRAW_COLUMN <= ScreenWidth && Height <= ScreenHeight;
}

// Keep the sum the same as in ScreenFits, or the size named here would not pass it.
std::string SmallestScreenText(UINT64 Width, UINT64 Height) {
  return std::to_string(Width + ORVANE_DRAW_COLUMN) + "x" + std::to_string(Height);
}
