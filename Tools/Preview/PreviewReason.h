// The words orvane-preview prints about a translation: the status as the
// firmware's %r shows it and, for a refusal, why, with the file's numbers.
// Everything here reads the routine's own report; no rule is checked twice.
#ifndef ORVANE_PREVIEW_REASON_H_
#define ORVANE_PREVIEW_REASON_H_

#include <string>

#include "BitmapTranslationInternal.h"

// The status's UEFI name ("Unsupported"), or its low 32 bits as eight
// upper-case hexadecimal digits, as %r prints a value it has no name for.
std::string PreviewStatusName(EFI_STATUS Status);

// Why the check in Report refused the file, in plain words with the values
// read from it, and how such a picture is usually re-saved.
std::string PreviewReason(const BMP_TRANSLATION_REPORT &Report);

// What orvane-prepare makes of a file: Refusal is empty when it converts the
// file, else the line its decoding gives. Input: the file as the user named it.
typedef struct {
  std::string Input;
  std::string Refusal;
} PREVIEW_PREPARE;

// "Success WIDTHxHEIGHT" with the size the routine gave, or "<status name>:
// <reason>", for a file the routine does not support followed by the advice
// about orvane-prepare.
std::string PreviewFirstLine(EFI_STATUS Status, const BMP_TRANSLATION_REPORT &Report, UINTN Width, UINTN Height,
                             const PREVIEW_PREPARE &Prepare);

// The line for a Width x Height picture that the firmware's Blt refuses on a
// ScreenWidth x ScreenHeight screen: "Invalid Parameter: ", the smallest
// screen it needs, and the orvane-prepare command that makes it fit. Input:
// the file as the user named it.
std::string PreviewScreenLine(UINTN Width, UINTN Height, UINT32 ScreenWidth, UINT32 ScreenHeight,
                              const std::string &Input);

#endif  // ORVANE_PREVIEW_REASON_H_
