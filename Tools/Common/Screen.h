// The screen Orvane draws on, as the host tools see it: sizes given as
// WIDTHxHEIGHT or read from the running machine's firmware framebuffer, and
// what the firmware's Blt does with a picture at the draw column.
#ifndef ORVANE_SCREEN_H_
#define ORVANE_SCREEN_H_

#include <string>

#include "DrawColumn.h"
#include "Uefi.h"

// The word --screen takes for the size of the machine the tool runs on.
#define SCREEN_THIS_MACHINE "this-machine"

// "WIDTHxHEIGHT", each 1 to 65535, digits only.
BOOLEAN ParseSize(const std::string &Text, UINT32 *Width, UINT32 *Height);

// Whether Text is a --screen value at all: an empty string, or the line
// saying it is not (a usage error).
std::string ScreenValueError(const std::string &Text);

// A --screen value: WIDTHxHEIGHT, or SCREEN_THIS_MACHINE for the firmware
// framebuffer Linux shows under SysfsRoot/class/graphics (efifb, or
// simpledrm's emulated framebuffer). Returns an empty string or the one line
// that tells why there is no size; From then says where a machine's size was
// read ("efifb (/sys/class/graphics/fb0)"), and is empty for a size given.
std::string ReadScreenSize(const std::string &Text, const std::string &SysfsRoot, UINT32 *Width, UINT32 *Height,
                           std::string *From);

// Where ReadScreenSize looks for the framebuffer: $ORVANE_SYSFS_ROOT when
// set (the tests' fake trees), else /sys.
std::string ScreenSysfsRoot();

// Whether the firmware's Blt of a Width x Height picture to the draw column,
// row 0, stays on a ScreenWidth x ScreenHeight screen; it refuses the whole
// drawing (EFI_INVALID_PARAMETER) when it does not.
BOOLEAN ScreenFits(UINT32 ScreenWidth, UINT32 ScreenHeight, UINT64 Width, UINT64 Height);

// "WIDTHxHEIGHT" of the smallest screen a Width x Height picture fits.
std::string SmallestScreenText(UINT64 Width, UINT64 Height);

#endif  // ORVANE_SCREEN_H_
