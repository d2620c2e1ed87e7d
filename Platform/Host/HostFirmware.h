// A stand-in firmware for host builds: the same tables as real firmware,
// filled with services that record what they were asked so tests can assert
// on it. Install one, run the code under test, read the record, uninstall.
#ifndef ORVANE_HOST_FIRMWARE_H_
#define ORVANE_HOST_FIRMWARE_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Uefi.h"

// Fill of every new pool block: non-zero so a test sees any byte left unwritten.
#define HOST_POOL_FILL 0xA5

typedef struct {
  EFI_MEMORY_TYPE PoolType;
  UINTN           Size;
} HOST_POOL_BLOCK;

typedef struct {
  std::map<VOID *, HOST_POOL_BLOCK> Live;  // blocks not yet freed
  UINTN   Allocations;                     // successful AllocatePool calls
  UINTN   Frees;                           // successful FreePool calls
  UINTN   BadFrees;                        // FreePool of a pointer the pool never gave
  UINTN   LiveBytes;
  UINTN   PeakBytes;                       // largest LiveBytes seen
  UINTN   FailAfter;                       // 0: never fail; N: the Nth next allocation fails
  UINTN   FailSize;                        // 0: never fail; N: every allocation of N bytes fails
  BOOLEAN SkipFill;                        // leave new blocks as malloc gives them (host tools: a
                                           // picture-sized block then costs no memory until written)
} HOST_POOL;

struct HOST_FIRMWARE;

// The boot services table with a way back to its stand-in: services such as
// AllocatePool get no This pointer, and the stand-in keeps no globals of its own.
typedef struct {
  EFI_BOOT_SERVICES Table;  // first, so gBS points at the whole structure
  HOST_FIRMWARE    *Firmware;
} HOST_BOOT_SERVICES;

// A protocol instance that LocateProtocol and OpenProtocol find.
typedef struct {
  EFI_HANDLE Handle;
  EFI_GUID   Guid;
  VOID      *Interface;
} HOST_PROTOCOL;

// A console: every OutputString is appended to Text, exactly as written.
typedef struct {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;  // first: This leads back here
  SIMPLE_TEXT_OUTPUT_MODE         Mode;
  std::u16string                  Text;
  UINTN                           Calls;
} HOST_CONSOLE;

typedef struct {
  EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation;
  UINTN SourceX, SourceY, DestinationX, DestinationY, Width, Height, Delta;
  EFI_STATUS Status;  // what Blt returned
} HOST_BLT_CALL;

// A Graphics Output Protocol over an in-memory framebuffer. Blt checks the
// rectangle as OVMF does (zero sizes and rectangles that pass the screen's
// edge give EFI_INVALID_PARAMETER) and copies Blue, Green and Red; a video
// framebuffer keeps no alpha, so the framebuffer's Reserved bytes stay.
typedef struct {
  EFI_GRAPHICS_OUTPUT_PROTOCOL               Protocol;  // first: This leads back here
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE          Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION       Info;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Frame;  // rows of Info.HorizontalResolution pixels
  std::vector<HOST_BLT_CALL>                 Calls;
  EFI_STATUS                                 FailStatus;  // not EFI_SUCCESS: every Blt gives it, drawing nothing
} HOST_GRAPHICS_OUTPUT;

// A file of the shell stand-in. Size is the length the shell reports; when it
// is more than Data holds, reads end early (a short read, or a huge file).
typedef struct {
  std::vector<UINT8> Data;
  UINT64             Size;
  BOOLEAN            Directory;
} HOST_FILE;

typedef struct {
  HOST_FILE *File;
  UINT64     Position;
} HOST_OPEN_FILE;

// The shell protocol's file functions over a map of files. Paths resolve as
// the shell resolves them: "fs0:\a.bmp" by mapped name, "\a.bmp" from the
// current volume's root, anything else from CurrentDirectory; case is ignored.
typedef struct {
  EFI_SHELL_PROTOCOL               Protocol;
  std::map<std::u16string, HOST_FILE> Files;  // full paths in upper case, e.g. u"FS0:\\PICS\\A.BMP"
  std::u16string                   CurrentDirectory;  // e.g. u"FS0:\\PICS\\"
  std::set<HOST_OPEN_FILE *>       Open;              // handles not yet closed
  std::vector<std::u16string>      Opened;            // paths asked for, as given
  UINTN                            ReadLimit;         // 0: none; N: at most N bytes per ReadFile
  BOOLEAN                          FailPosition;      // GetFilePosition fails with EFI_DEVICE_ERROR
  // Execute records each command line and whether its arguments were the
  // caller's image handle and no environment, then gives ExecuteStatus and,
  // when that is a success, ExecuteStatusCode as the command's status.
  std::vector<std::u16string>      Executed;
  UINTN                            ExecuteUnexpectedArguments;
  EFI_STATUS                       ExecuteStatus;
  EFI_STATUS                       ExecuteStatusCode;
} HOST_SHELL;

// The shell parameters protocol for the image handle.
typedef struct {
  EFI_SHELL_PARAMETERS_PROTOCOL Protocol;
  std::vector<std::u16string>   Arguments;
  std::vector<CHAR16 *>         Argv;
} HOST_SHELL_PARAMETERS;

// Images: the shell's GetDevicePathFromFilePath gives a pool block standing
// for the path; LoadImage of it, or of a file's path on the start-up volume
// (HostBootInstall; EFI_NOT_FOUND when the file is not there), gives a new
// image handle with a loaded image protocol (or LoadStatus);
// StartImage runs Body with the arguments of the shell parameters protocol
// on that handle and gives Body's status; the application is then unloaded.
typedef struct {
  EFI_STATUS                                                   LoadStatus;
  std::function<EFI_STATUS(const std::vector<std::u16string> &)> Body;
  std::map<VOID *, std::u16string>                             DevicePaths;  // blocks given -> path
  std::vector<std::u16string>                                  Loaded;       // paths loaded, in order
  std::vector<std::vector<std::u16string>>                     Started;      // arguments of each start
  std::deque<UINT8>                                            Handles;      // one per image loaded
  std::set<EFI_HANDLE>                                         Live;         // loaded, not yet unloaded
  UINTN                                                        BadCalls;     // a parent other than
                                                                             // gImageHandle, an unknown path
  std::deque<EFI_LOADED_IMAGE_PROTOCOL>                        LoadedImages;  // one per image loaded
  std::vector<std::vector<UINT8>>                              StartedOptions;  // each start's load options
} HOST_IMAGES;

// Started without a shell: the loaded image protocol on gImageHandle with
// load options and a file path, the volume it came from (a device handle
// with the simple file system and device path protocols, over Files), the
// console's keys and the timer that a wait asks for.
typedef struct {
  EFI_LOADED_IMAGE_PROTOCOL        Image;
  std::vector<UINT8>               Options;   // Image.LoadOptions points here
  std::vector<UINT8>               FilePath;  // Image.FilePath: path name nodes, an end node
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL  FileSystem;
  std::vector<UINT8>               DevicePath;  // the device's: one node and an end node
  UINT8                            Device;      // its address is the device handle
  std::map<std::u16string, HOST_FILE> Files;    // paths from the root in upper case, e.g. u"\\EFI\\A.BMP"
  std::vector<std::u16string>      Opened;      // paths asked for, as given
  std::set<VOID *>                 Open;        // files and roots not yet closed
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL   ConIn;
  std::deque<EFI_INPUT_KEY>        Keys;        // waiting keys; a wait ends at once when there is one
  UINTN                            KeyResets;
  UINTN                            KeysRead;
  std::vector<UINT64>              Waits;       // each wait's timer, in 100 ns
  std::vector<UINTN>               Watchdogs;   // each SetWatchdogTimer's timeout
  std::map<EFI_EVENT, UINT64>      Timers;      // live timer events and their 100 ns
  std::deque<UINT8>                Events;      // one per event made
} HOST_BOOT;

typedef struct HOST_FIRMWARE {
  EFI_SYSTEM_TABLE           SystemTable;
  HOST_BOOT_SERVICES         BootServices;
  HOST_POOL                  Pool;
  HOST_CONSOLE               ConOut;
  HOST_CONSOLE               StdErr;
  std::vector<HOST_PROTOCOL> Protocols;
  std::vector<std::pair<EFI_GUID, EFI_STATUS>> LocateFailures;  // LocateProtocol of the GUID gives the status
  HOST_GRAPHICS_OUTPUT       GraphicsOutput;  // a protocol once HostGraphicsOutputInstall ran
  HOST_SHELL                 Shell;           // a protocol once HostShellInstall ran
  HOST_SHELL_PARAMETERS      Parameters;      // on gImageHandle once HostShellSetArguments ran
  HOST_IMAGES                Images;
  HOST_BOOT                  Boot;            // a protocol once HostBootInstall ran
} HOST_FIRMWARE;

// Points gST, gBS and gImageHandle at Firmware's tables; the pool starts empty.
VOID HostFirmwareInstall(HOST_FIRMWARE *Firmware);
// Releases whatever the pool still holds and clears the global tables.
VOID HostFirmwareUninstall(HOST_FIRMWARE *Firmware);
// The stand-in behind gBS (null when none is installed).
HOST_FIRMWARE *HostFirmwareCurrent(VOID);

// Makes the Nth next allocation fail with EFI_OUT_OF_RESOURCES (1: the next one).
VOID HostPoolFailAllocation(HOST_FIRMWARE *Firmware, UINTN N);
// Makes every allocation of exactly Size bytes fail with EFI_OUT_OF_RESOURCES.
VOID HostPoolFailAllocationOfSize(HOST_FIRMWARE *Firmware, UINTN Size);

// Installs Interface under Guid on Handle, for LocateProtocol (first one
// wins) and OpenProtocol.
VOID HostFirmwareAddProtocol(HOST_FIRMWARE *Firmware, EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface);
BOOLEAN HostSameGuid(const EFI_GUID &A, const EFI_GUID &B);
// Makes LocateProtocol of Guid fail with Status, installed or not.
VOID HostFirmwareFailLocate(HOST_FIRMWARE *Firmware, const EFI_GUID &Guid, EFI_STATUS Status);

// A Width x Height screen filled with Fill, its GOP installed.
VOID HostGraphicsOutputInstall(HOST_FIRMWARE *Firmware, UINT32 Width, UINT32 Height,
                               EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fill);

// LoadImage, StartImage, UnloadImage, Install- and UninstallProtocolInterface
// (HostFirmwareInstall sets them up).
VOID HostImagesInstall(HOST_FIRMWARE *Firmware);
// The shell's GetDevicePathFromFilePath: a pool block recorded for Path.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI HostGetDevicePathFromFilePath(const CHAR16 *Path);

// The shell protocol, with CurrentDirectory such as u"FS0:\\".
VOID HostShellInstall(HOST_FIRMWARE *Firmware, const std::u16string &CurrentDirectory);
// A file at Path (full, e.g. u"fs0:\\pics\\a.bmp") holding Data, its Size the
// data's length; the result lets a test change Size or make it a directory.
HOST_FILE *HostShellAddFile(HOST_FIRMWARE *Firmware, const std::u16string &Path, const std::vector<UINT8> &Data);
// Installs the shell parameters protocol on gImageHandle with these arguments
// (the first is the application's name).
VOID HostShellSetArguments(HOST_FIRMWARE *Firmware, const std::vector<std::u16string> &Arguments);

// Outside a shell: the loaded image protocol on gImageHandle, loaded from
// ImagePath (e.g. u"\\EFI\\BOOT\\BOOTX64.EFI"; empty: no path name node) with
// Options as its load options (none when empty), on a volume with no files.
// Also sets up ConIn, events, timers and the watchdog.
VOID HostBootInstall(HOST_FIRMWARE *Firmware, const std::u16string &ImagePath, const std::vector<UINT8> &Options);
// Closes what the code under test left open on the volume (HostFirmwareUninstall calls it).
VOID HostBootUninstall(HOST_FIRMWARE *Firmware);
// A file on that volume at Path (from its root, e.g. u"\\EFI\\A.BMP").
HOST_FILE *HostVolumeAddFile(HOST_FIRMWARE *Firmware, const std::u16string &Path, const std::vector<UINT8> &Data);
// Text with ASCII letters in upper case, as the stand-in's file names are kept.
std::u16string HostUpperCase(std::u16string Text);
// Data as the file at Path (kept in upper case) in Files.
HOST_FILE *HostFileStore(std::map<std::u16string, HOST_FILE> *Files, const std::u16string &Path,
                         const std::vector<UINT8> &Data);
// Copies at most Wanted of File's stored bytes from *Position into Buffer,
// moves *Position past them and gives their count (0 at or past the end).
UINTN HostFileCopy(const HOST_FILE *File, UINT64 *Position, UINTN Wanted, VOID *Buffer);
// Info for File; a null File is the root directory.
VOID HostFileDescribe(const HOST_FILE *File, EFI_FILE_INFO *Info);
// Text as load options: its UCS-2 bytes and a null unit.
std::vector<UINT8> HostTextOptions(const std::u16string &Text);

#endif  // ORVANE_HOST_FIRMWARE_H_
