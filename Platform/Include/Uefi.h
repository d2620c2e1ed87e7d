// UEFI definitions used by Orvane, written from the UEFI specification.
// One header for every target: the firmware images (x86-64 and AArch64 PE32+,
// IA32 PE32) and the host build, where a stand-in firmware fills the same
// tables. UINTN and pointers are the native width; every size and offset that
// depends on it is asserted for both widths (UEFI_WIDTH below).
// Only the entries the system calls are typed; the rest are untyped slots
// that keep every offset right.
#ifndef ORVANE_UEFI_H_
#define ORVANE_UEFI_H_

// Built on long long rather than long for 64 bits, because long is 32 bits wide in the firmware's
// ABI but 64 on common 64-bit hosts. The assertions below stop a build where a width differs.
typedef unsigned char      UINT8;
typedef signed char        INT8;
typedef unsigned short     UINT16;
typedef short              INT16;
typedef unsigned int       UINT32;
typedef int                INT32;
typedef unsigned long long UINT64;
typedef long long          INT64;
#if __SIZEOF_POINTER__ == 8
// Here UINTN and UINT64 are one type, so a UINTN * passes for a UINT64 * without a word from the
// compiler. On IA32 they differ in size and the same call does not compile; GetFileSize, for one,
// needs a real UINT64.
typedef UINT64             UINTN;
typedef INT64              INTN;
// Takes the 64-bit number first. A build checks only the number for its own width, so a change to
// a structure is proven only once both widths have been compiled.
#define UEFI_WIDTH(Bytes64, Bytes32) (Bytes64)
#elif __SIZEOF_POINTER__ == 4
// UINTN ends at 4 GiB - 1 here. File sizes and positions are UINT64 on both widths, so test the
// range before narrowing one to a buffer size.
typedef UINT32             UINTN;
typedef INT32              INTN;
#define UEFI_WIDTH(Bytes64, Bytes32) (Bytes32)
#else
#error "UEFI has 64-bit and 32-bit targets only"
#endif
// One byte, not C++ bool: storing 256 in it gives 0, where bool would give true. Test it for
// non-zero rather than comparing it with TRUE.
typedef unsigned char      BOOLEAN;
typedef char               CHAR8;
// char16_t is the type of u"" literals, so they match without a cast and the host's std::u16string
// can hold the text. It is a type of its own, not the same as UINT16 or wchar_t.
typedef char16_t           CHAR16;
typedef void               VOID;

// A plain integer of native width, so the compiler does not object when a status is mixed up with
// a size or a count.
typedef UINTN  EFI_STATUS;
// Handles and events are untyped pointers: any object's address converts to one, and passing the
// wrong one is not caught at compile time.
typedef VOID  *EFI_HANDLE;
typedef VOID  *EFI_EVENT;
// Stays 64 bits wide on IA32 too, so it cannot be replaced by a pointer type without shifting the
// fields after it.
typedef UINT64 EFI_PHYSICAL_ADDRESS;

#define TRUE  ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

// Firmware calls use the Microsoft x64 convention on x86-64 (cdecl on IA32,
// the standard procedure call standard on AArch64: each target's default).
// The x86-64 firmware target has it by default; the host build states it so
// both sides of every table entry agree.
#if defined(__x86_64__) && !defined(_WIN32)
#define EFIAPI __attribute__((ms_abi))
#else
#define EFIAPI
#endif

static_assert(sizeof(UINT8) == 1 && sizeof(UINT16) == 2 && sizeof(UINT32) == 4 && sizeof(UINT64) == 8, "fixed widths");
// MAX_BIT and EFI_ERROR rely on this, as they take the top bit from the size of UINTN.
static_assert(sizeof(UINTN) == sizeof(VOID *) && sizeof(UINTN) == UEFI_WIDTH(8, 4), "UINTN is the native width");
// UEFI aligns every datum naturally, a 64-bit one on 8 bytes on IA32 too (as
// the i686 Windows target does; i686 System V would align it on 4).
static_assert(alignof(UINT64) == 8, "64-bit data are naturally aligned");
static_assert(sizeof(CHAR16) == 2, "UCS-2 characters");

// ---------------------------------------------------------------------------
// Status codes. The top bit marks an error; warnings are small positive values.
#define MAX_BIT             ((UINTN)1 << (sizeof(UINTN) * 8 - 1))
// The error bit moves with the width: EFI_NOT_FOUND, code 14, is 0x800000000000000E on 64-bit
// targets and 0x8000000E on IA32. Keeping a status in a UINT32 therefore loses the error mark on
// 64-bit targets.
#define ENCODE_ERROR(Code)  ((EFI_STATUS)(MAX_BIT | (Code)))
// Leaves the top bit clear, so warning 1 and error 1 share a number and differ only in that bit.
#define ENCODE_WARNING(Code) ((EFI_STATUS)(Code))
// Reads the top bit as the sign. Zero and warnings give false, so a caller for whom a warning is
// not good enough must compare with EFI_SUCCESS. The inner cast brings the argument to native
// width first, so an int of -1 counts as an error on both widths.
#define EFI_ERROR(Status)   (((INTN)(EFI_STATUS)(Status)) < 0)

#define EFI_SUCCESS               ((EFI_STATUS)0)
#define EFI_LOAD_ERROR            ENCODE_ERROR(1)
#define EFI_INVALID_PARAMETER     ENCODE_ERROR(2)
#define EFI_UNSUPPORTED           ENCODE_ERROR(3)
#define EFI_BAD_BUFFER_SIZE       ENCODE_ERROR(4)
#define EFI_BUFFER_TOO_SMALL      ENCODE_ERROR(5)
#define EFI_NOT_READY             ENCODE_ERROR(6)
#define EFI_DEVICE_ERROR          ENCODE_ERROR(7)
#define EFI_WRITE_PROTECTED       ENCODE_ERROR(8)
#define EFI_OUT_OF_RESOURCES      ENCODE_ERROR(9)
#define EFI_VOLUME_CORRUPTED      ENCODE_ERROR(10)
#define EFI_VOLUME_FULL           ENCODE_ERROR(11)
#define EFI_NO_MEDIA              ENCODE_ERROR(12)
#define EFI_MEDIA_CHANGED         ENCODE_ERROR(13)
#define EFI_NOT_FOUND             ENCODE_ERROR(14)
#define EFI_ACCESS_DENIED         ENCODE_ERROR(15)
#define EFI_NO_RESPONSE           ENCODE_ERROR(16)
#define EFI_NO_MAPPING            ENCODE_ERROR(17)
#define EFI_TIMEOUT               ENCODE_ERROR(18)
#define EFI_NOT_STARTED           ENCODE_ERROR(19)
#define EFI_ALREADY_STARTED       ENCODE_ERROR(20)
#define EFI_ABORTED               ENCODE_ERROR(21)
#define EFI_ICMP_ERROR            ENCODE_ERROR(22)
#define EFI_TFTP_ERROR            ENCODE_ERROR(23)
#define EFI_PROTOCOL_ERROR        ENCODE_ERROR(24)
#define EFI_INCOMPATIBLE_VERSION  ENCODE_ERROR(25)
#define EFI_SECURITY_VIOLATION    ENCODE_ERROR(26)
#define EFI_CRC_ERROR             ENCODE_ERROR(27)
#define EFI_END_OF_MEDIA          ENCODE_ERROR(28)
// The numbers jump from 28 to 31 here, so a code cannot be worked out from its place in the list.
#define EFI_END_OF_FILE           ENCODE_ERROR(31)
#define EFI_INVALID_LANGUAGE      ENCODE_ERROR(32)
#define EFI_COMPROMISED_DATA      ENCODE_ERROR(33)
#define EFI_IP_ADDRESS_CONFLICT   ENCODE_ERROR(34)
#define EFI_HTTP_ERROR            ENCODE_ERROR(35)

#define EFI_WARN_UNKNOWN_GLYPH    ENCODE_WARNING(1)
#define EFI_WARN_DELETE_FAILURE   ENCODE_WARNING(2)
#define EFI_WARN_WRITE_FAILURE    ENCODE_WARNING(3)
#define EFI_WARN_BUFFER_TOO_SMALL ENCODE_WARNING(4)
#define EFI_WARN_STALE_DATA       ENCODE_WARNING(5)
#define EFI_WARN_FILE_SYSTEM      ENCODE_WARNING(6)
#define EFI_WARN_RESET_REQUIRED   ENCODE_WARNING(7)

// ---------------------------------------------------------------------------
typedef struct {
  // The GUID macros below are brace lists in this field order. They can only initialise a
  // variable, which is why callers make a named EFI_GUID before passing its address.
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8  Data4[8];
} EFI_GUID;
// 4 + 2 + 2 + 8 bytes leave no padding, so two GUIDs can be compared as 16 raw bytes.
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID");

// Starts the boot services and system tables. It has only fixed-width fields, so it takes 24 bytes
// on both widths, and the first pointer after it follows without a gap.
typedef struct {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;
static_assert(sizeof(EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER");

// An entry of a table that the system never calls.
typedef VOID *EFI_UNUSED_ENTRY;

// The values count up from 0 and are passed to the firmware as numbers: EfiLoaderData is 2 and
// EfiBootServicesData is 4. Adding or removing a name in the middle would silently change the type
// asked for by the ones after it.
typedef enum {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiMaxMemoryType
} EFI_MEMORY_TYPE;
static_assert(sizeof(EFI_MEMORY_TYPE) == 4, "enums are 32-bit in UEFI");

// ---------------------------------------------------------------------------
// Simple Text Output Protocol
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

// String is not const, so a literal needs a cast or a writable copy. It carries no length: the
// text ends at its null character.
typedef EFI_STATUS(EFIAPI *EFI_TEXT_STRING)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);

// Five 32-bit fields and one byte make 21 bytes, padded to 24.
typedef struct {
  INT32   MaxMode;
  INT32   Mode;
  INT32   Attribute;
  INT32   CursorColumn;
  INT32   CursorRow;
  BOOLEAN CursorVisible;
} SIMPLE_TEXT_OUTPUT_MODE;

// Declared as a tagged struct, unlike the plain tables, because its function types name it before
// it is complete. To call a further entry, give its slot a function type in place; a function
// pointer is as wide as the untyped slot, so the offsets stay.
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  EFI_UNUSED_ENTRY         Reset;
  EFI_TEXT_STRING          OutputString;
  EFI_UNUSED_ENTRY         TestString;
  EFI_UNUSED_ENTRY         QueryMode;
  EFI_UNUSED_ENTRY         SetMode;
  EFI_UNUSED_ENTRY         SetAttribute;
  EFI_UNUSED_ENTRY         ClearScreen;
  EFI_UNUSED_ENTRY         SetCursorPosition;
  EFI_UNUSED_ENTRY         EnableCursor;
  SIMPLE_TEXT_OUTPUT_MODE *Mode;
};
static_assert(__builtin_offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString) == UEFI_WIDTH(8, 4), "OutputString");
// Ten pointer-sized entries: 10 * 8 = 80 or 10 * 4 = 40. A slot lost or added by mistake changes
// the sum.
static_assert(sizeof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL) == UEFI_WIDTH(80, 40), "EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL");

// ---------------------------------------------------------------------------
// Simple Text Input Protocol: keys from the console.
typedef struct {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
} EFI_INPUT_KEY;
static_assert(sizeof(EFI_INPUT_KEY) == 4, "EFI_INPUT_KEY");

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_INPUT_RESET)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
// EFI_NOT_READY when no key is waiting.
typedef EFI_STATUS(EFIAPI *EFI_INPUT_READ_KEY)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key);

// WaitForKey is an event to be waited on, not a function. It can go into the array for
// WaitForEvent beside a timer event; reading the key afterwards is a separate call to
// ReadKeyStroke.
struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
  EFI_INPUT_RESET    Reset;
  EFI_INPUT_READ_KEY ReadKeyStroke;
  EFI_EVENT          WaitForKey;  // signalled while a key is waiting
};
static_assert(__builtin_offsetof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, WaitForKey) == UEFI_WIDTH(16, 8), "WaitForKey");
static_assert(sizeof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL) == UEFI_WIDTH(24, 12), "EFI_SIMPLE_TEXT_INPUT_PROTOCOL");

// ---------------------------------------------------------------------------
// Boot Services
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_POOL)(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
// Takes only a block that AllocatePool gave. Pool blocks returned by the shell functions below end
// here too.
typedef EFI_STATUS(EFIAPI *EFI_FREE_POOL)(VOID *Buffer);
// Finds the first interface of a protocol on whatever handle has it, while HandleProtocol and
// OpenProtocol ask one given handle. Protocol is not const, so a constant GUID has to be copied or
// cast.
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_PROTOCOL)(EFI_GUID *Protocol, VOID *Registration, VOID **Interface);

typedef UINTN EFI_TPL;
#define TPL_APPLICATION 4
#define EVT_TIMER       0x80000000
typedef VOID(EFIAPI *EFI_EVENT_NOTIFY)(EFI_EVENT Event, VOID *Context);
// An event made with EVT_TIMER alone and then waited for needs no notify function. The timer does
// not run until SetTimer is called on it.
typedef EFI_STATUS(EFIAPI *EFI_CREATE_EVENT)(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                             VOID *NotifyContext, EFI_EVENT *Event);
// Passed as the numbers 0, 1 and 2. One second is 10,000,000 of SetTimer's units, so compute the
// time in 64 bits: 430 seconds already overflow a UINT32.
typedef enum { TimerCancel, TimerPeriodic, TimerRelative } EFI_TIMER_DELAY;
static_assert(sizeof(EFI_TIMER_DELAY) == 4, "EFI_TIMER_DELAY");
// TriggerTime in units of 100 ns.
typedef EFI_STATUS(EFIAPI *EFI_SET_TIMER)(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
// *Index: which of the NumberOfEvents events was signalled.
typedef EFI_STATUS(EFIAPI *EFI_WAIT_FOR_EVENT)(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);
// Whoever created the event closes it, on the failure paths after CreateEvent as well.
typedef EFI_STATUS(EFIAPI *EFI_CLOSE_EVENT)(EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI *EFI_HANDLE_PROTOCOL)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
// Timeout in seconds; 0 turns the watchdog off.
typedef EFI_STATUS(EFIAPI *EFI_SET_WATCHDOG_TIMER)(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                                   CHAR16 *WatchdogData);

// Only fetches the interface and takes no hold on it, so no matching CloseProtocol is needed; that
// slot is untyped below.
#define EFI_OPEN_PROTOCOL_GET_PROTOCOL 0x00000002
typedef EFI_STATUS(EFIAPI *EFI_OPEN_PROTOCOL)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface,
                                              EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                                              UINT32 Attributes);

// A device path: nodes of Length bytes each (Length[0] the low byte), the
// last one of Type 0x7F.
typedef struct {
  // All fields are bytes, so a node may start at any address. The length counts the 4-byte header:
  // Length {0x2C, 0x01} is 0x2C + 0x01 * 256 = 300 bytes to the next node. A walk must refuse a
  // length below 4, since with 0 it would stay on the same node for ever.
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];
} EFI_DEVICE_PATH_PROTOCOL;
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "EFI_DEVICE_PATH_PROTOCOL");
#define EFI_DEVICE_PATH_PROTOCOL_GUID \
  { 0x09576e91, 0x6d3f, 0x11d2, { 0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } }
#define MEDIA_DEVICE_PATH        0x04
// Equal in value to MEDIA_DEVICE_PATH but compared with SubType, not Type; both must match. The
// text starts 4 bytes into the node and may be unaligned, so copy it out bytewise.
#define MEDIA_FILEPATH_DP        0x04  // a path name: a null-terminated UCS-2 string after the header
#define END_DEVICE_PATH_TYPE     0x7F
// A SubType. With END_DEVICE_PATH_TYPE it closes the whole path; another SubType with that Type
// may end only one of several joined paths.
#define END_ENTIRE_DEVICE_PATH   0xFF

typedef enum { EFI_NATIVE_INTERFACE } EFI_INTERFACE_TYPE;
static_assert(sizeof(EFI_INTERFACE_TYPE) == 4, "EFI_INTERFACE_TYPE");
// Handle is passed by address: a null handle in it asks for a new one, which is written back.
// Uninstalling takes the handle by value, with the same interface pointer that was installed.
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE *Handle, EFI_GUID *Protocol,
                                                           EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
typedef EFI_STATUS(EFIAPI *EFI_UNINSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                                             VOID *Interface);
// Loads (and, under Secure Boot, verifies) an image from DevicePath, or from
// SourceBuffer when that is not null.
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_LOAD)(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                           EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer,
                                           UINTN SourceSize, EFI_HANDLE *ImageHandle);
// Returns the image's exit status in full.
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_START)(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
// Releases an image that was loaded but will not be started. LoadImage can give a handle even when
// it returns EFI_SECURITY_VIOLATION, and that image needs unloading as well.
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_UNLOAD)(EFI_HANDLE ImageHandle);

// The firmware fills this table by position, so the order of the entries is the interface and
// their names matter only to the source. Entries must not be moved or dropped; when one gets its
// type, add an offset assertion for it below.
typedef struct {
  EFI_TABLE_HEADER    Hdr;
  EFI_UNUSED_ENTRY    RaiseTPL;
  EFI_UNUSED_ENTRY    RestoreTPL;
  EFI_UNUSED_ENTRY    AllocatePages;
  EFI_UNUSED_ENTRY    FreePages;
  EFI_UNUSED_ENTRY    GetMemoryMap;
  // The header's 24 bytes and five slots come first: 24 + 5 * 8 = 64, or 24 + 5 * 4 = 44 on IA32.
  EFI_ALLOCATE_POOL   AllocatePool;
  EFI_FREE_POOL       FreePool;
  EFI_CREATE_EVENT    CreateEvent;
  EFI_SET_TIMER       SetTimer;
  EFI_WAIT_FOR_EVENT  WaitForEvent;
  EFI_UNUSED_ENTRY    SignalEvent;
  EFI_CLOSE_EVENT     CloseEvent;
  EFI_UNUSED_ENTRY    CheckEvent;
  EFI_INSTALL_PROTOCOL_INTERFACE InstallProtocolInterface;
  EFI_UNUSED_ENTRY    ReinstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL HandleProtocol;
  // Has no use but must stay, as it holds the place that keeps the later entries at their offsets.
  VOID               *Reserved;
  EFI_UNUSED_ENTRY    RegisterProtocolNotify;
  EFI_UNUSED_ENTRY    LocateHandle;
  EFI_UNUSED_ENTRY    LocateDevicePath;
  EFI_UNUSED_ENTRY    InstallConfigurationTable;
  EFI_IMAGE_LOAD      LoadImage;
  EFI_IMAGE_START     StartImage;
  EFI_UNUSED_ENTRY    Exit;
  EFI_IMAGE_UNLOAD    UnloadImage;
  EFI_UNUSED_ENTRY    ExitBootServices;
  EFI_UNUSED_ENTRY    GetNextMonotonicCount;
  EFI_UNUSED_ENTRY    Stall;
  EFI_SET_WATCHDOG_TIMER SetWatchdogTimer;
  EFI_UNUSED_ENTRY    ConnectController;
  EFI_UNUSED_ENTRY    DisconnectController;
  EFI_OPEN_PROTOCOL   OpenProtocol;
  EFI_UNUSED_ENTRY    CloseProtocol;
  EFI_UNUSED_ENTRY    OpenProtocolInformation;
  EFI_UNUSED_ENTRY    ProtocolsPerHandle;
  EFI_UNUSED_ENTRY    LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL LocateProtocol;
  EFI_UNUSED_ENTRY    InstallMultipleProtocolInterfaces;
  EFI_UNUSED_ENTRY    UninstallMultipleProtocolInterfaces;
  EFI_UNUSED_ENTRY    CalculateCrc32;
  EFI_UNUSED_ENTRY    CopyMem;
  EFI_UNUSED_ENTRY    SetMem;
  EFI_UNUSED_ENTRY    CreateEventEx;
} EFI_BOOT_SERVICES;
// These checks turn a misplaced slot into a build error. Without them the program would compile
// and then jump through some other service's pointer at run time.
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, AllocatePool) == UEFI_WIDTH(64, 44), "AllocatePool");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, FreePool) == UEFI_WIDTH(72, 48), "FreePool");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, CreateEvent) == UEFI_WIDTH(80, 52), "CreateEvent");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, SetTimer) == UEFI_WIDTH(88, 56), "SetTimer");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, WaitForEvent) == UEFI_WIDTH(96, 60), "WaitForEvent");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, CloseEvent) == UEFI_WIDTH(112, 68), "CloseEvent");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, HandleProtocol) == UEFI_WIDTH(152, 88), "HandleProtocol");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, SetWatchdogTimer) == UEFI_WIDTH(256, 140), "SetWatchdogTimer");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, InstallProtocolInterface) == UEFI_WIDTH(128, 76), "InstallProtocolInterface");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, UninstallProtocolInterface) == UEFI_WIDTH(144, 84), "UninstallProtocolInterface");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, LoadImage) == UEFI_WIDTH(200, 112), "LoadImage");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, StartImage) == UEFI_WIDTH(208, 116), "StartImage");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, UnloadImage) == UEFI_WIDTH(224, 124), "UnloadImage");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, OpenProtocol) == UEFI_WIDTH(280, 152), "OpenProtocol");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, LocateProtocol) == UEFI_WIDTH(320, 172), "LocateProtocol");
// Covers the slots after the last checked offset: 24 bytes of header and 44 entries give 24 + 44 *
// 8 = 376, or 24 + 44 * 4 = 200.
static_assert(sizeof(EFI_BOOT_SERVICES) == UEFI_WIDTH(376, 200), "EFI_BOOT_SERVICES");

// ---------------------------------------------------------------------------
// System Table
typedef struct {
  EFI_TABLE_HEADER                 Hdr;
  CHAR16                          *FirmwareVendor;
  // On 64-bit targets four bytes of padding follow, so ConsoleInHandle starts at 40. On IA32 it
  // follows directly at 32.
  UINT32                           FirmwareRevision;
  EFI_HANDLE                       ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL  *ConIn;
  EFI_HANDLE                       ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE                       StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  // Left untyped because nothing is called through it; it only keeps BootServices in its place.
  VOID                            *RuntimeServices;
  EFI_BOOT_SERVICES               *BootServices;
  UINTN                            NumberOfTableEntries;
  VOID                            *ConfigurationTable;
} EFI_SYSTEM_TABLE;
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, ConIn) == UEFI_WIDTH(48, 36), "ConIn");
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, ConOut) == UEFI_WIDTH(64, 44), "ConOut");
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, StdErr) == UEFI_WIDTH(80, 52), "StdErr");
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, BootServices) == UEFI_WIDTH(96, 60), "BootServices");
static_assert(sizeof(EFI_SYSTEM_TABLE) == UEFI_WIDTH(120, 72), "EFI_SYSTEM_TABLE");

// ---------------------------------------------------------------------------
// Graphics Output Protocol
#define EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID \
  { 0x9042a9de, 0x23dc, 0x4a38, { 0x96, 0xfb, 0x7a, 0xde, 0xd0, 0x80, 0x51, 0x6a } }

// Blue comes first in memory. Read as a little-endian 32-bit number, red 0x11, green 0x22 and blue
// 0x33 make 0x00112233. Blt buffers use this order whatever PixelFormat says about the frame
// buffer.
typedef struct {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
} EFI_GRAPHICS_OUTPUT_BLT_PIXEL;
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4, "EFI_GRAPHICS_OUTPUT_BLT_PIXEL");

typedef enum {
  EfiBltVideoFill,
  EfiBltVideoToBltBuffer,
  EfiBltBufferToVideo,
  EfiBltVideoToVideo,
  // A bound for range checks, not an operation to pass to Blt.
  EfiGraphicsOutputBltOperationMax
} EFI_GRAPHICS_OUTPUT_BLT_OPERATION;

// The first two names give the order of the bytes in memory. PixelBitMask leaves the layout to
// PixelInformation, and PixelBltOnly means there is no frame buffer to write to directly, so Blt
// is the only way to draw.
typedef enum {
  PixelRedGreenBlueReserved8BitPerColor,
  PixelBlueGreenRedReserved8BitPerColor,
  PixelBitMask,
  PixelBltOnly,
  PixelFormatMax
} EFI_GRAPHICS_PIXEL_FORMAT;

// Holds meaningful masks only when PixelFormat is PixelBitMask.
typedef struct {
  UINT32 RedMask;
  UINT32 GreenMask;
  UINT32 BlueMask;
  UINT32 ReservedMask;
} EFI_PIXEL_BITMASK;

typedef struct {
  UINT32                    Version;
  UINT32                    HorizontalResolution;
  UINT32                    VerticalResolution;
  EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
  EFI_PIXEL_BITMASK         PixelInformation;
  // The distance between rows in the frame buffer, which can exceed HorizontalResolution. With
  // 1366 visible pixels and 1376 per line, row 2 starts at pixel 2752, not 2732. It matters for
  // direct access; Blt takes coordinates instead.
  UINT32                    PixelsPerScanLine;
} EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36, "EFI_GRAPHICS_OUTPUT_MODE_INFORMATION");

typedef struct {
  UINT32                                MaxMode;
  UINT32                                Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info;
  UINTN                                 SizeOfInfo;
  EFI_PHYSICAL_ADDRESS                  FrameBufferBase;
  UINTN                                 FrameBufferSize;
} EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE;
// On IA32 the fields end at byte 28, and the 8-byte alignment of FrameBufferBase rounds the size
// up to 32.
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE) == UEFI_WIDTH(40, 32), "EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE");

struct EFI_GRAPHICS_OUTPUT_PROTOCOL;

// Delta is the length of a BltBuffer row in bytes, not pixels. To draw a 100-pixel-wide part of a
// 640-pixel-wide buffer, pass 640 * 4 = 2560; 0 is right only when the rows are exactly Width
// pixels long. Which pair of coordinates refers to the buffer depends on BltOperation.
typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT)(
    EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
    EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY, UINTN DestinationX,
    UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
  EFI_UNUSED_ENTRY                   QueryMode;
  EFI_UNUSED_ENTRY                   SetMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT   Blt;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE *Mode;
};
static_assert(__builtin_offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL, Blt) == UEFI_WIDTH(16, 8), "Blt");
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL) == UEFI_WIDTH(32, 16), "EFI_GRAPHICS_OUTPUT_PROTOCOL");

// ---------------------------------------------------------------------------
// Time and file information, as the shell's GetFileInfo returns them.
typedef struct {
  UINT16 Year;
  UINT8  Month;
  UINT8  Day;
  UINT8  Hour;
  UINT8  Minute;
  UINT8  Second;
  UINT8  Pad1;
  UINT32 Nanosecond;
  INT16  TimeZone;
  UINT8  Daylight;
  UINT8  Pad2;
} EFI_TIME;
static_assert(sizeof(EFI_TIME) == 16, "EFI_TIME");

// Passed to a file's GetInfo to ask for EFI_FILE_INFO. It differs from the device path GUID only
// in the last digit of its first number, so take care when copying either.
#define EFI_FILE_INFO_ID \
  { 0x09576e92, 0x6d3f, 0x11d2, { 0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } }
// HostOpenFileByName in the host shell compares the mode with this exact value, so any added bit
// makes the open of an existing file fail there.
#define EFI_FILE_MODE_READ 0x0000000000000001ULL
// One bit of EFI_FILE_INFO's Attribute. Test it with &, since other bits may be set beside it.
#define EFI_FILE_DIRECTORY 0x0000000000000010ULL

// Variable in length: the name runs on past the declared array. A.BMP needs 80 + 6 * 2 = 92 bytes
// with its terminator, while sizeof gives 88, so a buffer for GetInfo must be sized from what the
// firmware asks for.
typedef struct {
  UINT64   Size;  // of the whole structure, name included
  // The length of the contents in bytes. PhysicalSize is the space taken on the volume and usually
  // larger, so it is no guide to how much can be read.
  UINT64   FileSize;
  UINT64   PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64   Attribute;
  CHAR16   FileName[1];  // null-terminated, as long as Size says
} EFI_FILE_INFO;
// Three 8-byte sizes and three 16-byte times come to 72. No field depends on the native width, so
// these offsets need no UEFI_WIDTH.
static_assert(__builtin_offsetof(EFI_FILE_INFO, Attribute) == 72, "Attribute");
static_assert(__builtin_offsetof(EFI_FILE_INFO, FileName) == 80, "FileName");

// ---------------------------------------------------------------------------
// File Protocol and Simple File System Protocol: a volume's files, opened by
// path names from its root ("\EFI\BOOT\A.BMP").
struct EFI_FILE_PROTOCOL;
// The name is resolved from This, which may be the root or an opened folder. The result is a new
// handle with its own position, to be closed separately from This. Attributes matters only when a
// file is created.
typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN)(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                                          UINT64 OpenMode, UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FILE_CLOSE)(EFI_FILE_PROTOCOL *This);
// *BufferSize goes in as the room in Buffer and comes back as the bytes read. At the end of a file
// that is 0 with a success status, so a read loop must stop on the count as well as on an error.
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_POSITION)(EFI_FILE_PROTOCOL *This, UINT64 *Position);
// A position of all ones moves to the end of the file, as in the host shell's version, so
// GetPosition afterwards tells the length.
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_POSITION)(EFI_FILE_PROTOCOL *This, UINT64 Position);
// EFI_BUFFER_TOO_SMALL with the size needed in *BufferSize.
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_INFO)(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize,
                                              VOID *Buffer);

struct EFI_FILE_PROTOCOL {
  // Being 64 bits wide on both widths, this puts Open at 8 everywhere; the offsets part only after
  // the first pointer.
  UINT64                Revision;
  EFI_FILE_OPEN         Open;
  EFI_FILE_CLOSE        Close;
  EFI_UNUSED_ENTRY      Delete;
  EFI_FILE_READ         Read;
  EFI_UNUSED_ENTRY      Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  EFI_FILE_GET_INFO     GetInfo;
  EFI_UNUSED_ENTRY      SetInfo;
  EFI_UNUSED_ENTRY      Flush;
};
static_assert(__builtin_offsetof(EFI_FILE_PROTOCOL, Open) == 8, "Open");
static_assert(__builtin_offsetof(EFI_FILE_PROTOCOL, Read) == UEFI_WIDTH(32, 20), "Read");
static_assert(__builtin_offsetof(EFI_FILE_PROTOCOL, GetInfo) == UEFI_WIDTH(64, 36), "GetInfo");
// Firmware with a later revision has more entries after these. Use the structure through the
// pointer it gives and do not take sizeof for its full length.
static_assert(sizeof(EFI_FILE_PROTOCOL) == UEFI_WIDTH(88, 48), "EFI_FILE_PROTOCOL 1.0 part");

#define EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID \
  { 0x964e5b22, 0x6459, 0x11d2, { 0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } }
struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;
// Each call gives a handle to the root folder, which the caller has to close like any other file.
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This,
                                                                       EFI_FILE_PROTOCOL **Root);
struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64                                      Revision;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};
static_assert(__builtin_offsetof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume) == 8, "OpenVolume");
// On IA32 8 + 4 bytes are padded to 16 by the alignment of Revision, so both widths agree.
static_assert(sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) == 16, "EFI_SIMPLE_FILE_SYSTEM_PROTOCOL");

// ---------------------------------------------------------------------------
// Loaded Image Protocol
#define EFI_LOADED_IMAGE_PROTOCOL_GUID \
  { 0x5b1b31a1, 0x9562, 0x11d2, { 0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } }

typedef struct {
  UINT32            Revision;
  EFI_HANDLE        ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  // The device the image was loaded from. Asking this handle for the simple file system protocol
  // leads to the files beside the image.
  EFI_HANDLE        DeviceHandle;
  VOID             *FilePath;  // a device path: the image's file on DeviceHandle
  VOID             *Reserved;
  // Counts bytes, not characters: ten characters and a terminator make 22. Nothing in the
  // structure promises text or a terminator, so this size must bound any reading of LoadOptions.
  UINT32            LoadOptionsSize;
  VOID             *LoadOptions;
  VOID             *ImageBase;
  // On IA32 ImageBase ends at 36, and four bytes of padding put this field at 40. An ABI that
  // aligned it on 4 would place it at 36, and the assertion on ImageCodeType would stop the build.
  UINT64            ImageSize;
  EFI_MEMORY_TYPE   ImageCodeType;
  EFI_MEMORY_TYPE   ImageDataType;
  EFI_UNUSED_ENTRY  Unload;
} EFI_LOADED_IMAGE_PROTOCOL;
static_assert(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == UEFI_WIDTH(24, 12), "DeviceHandle");
static_assert(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == UEFI_WIDTH(48, 24), "LoadOptionsSize");
static_assert(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageCodeType) == UEFI_WIDTH(80, 48), "ImageCodeType");
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == UEFI_WIDTH(96, 64), "EFI_LOADED_IMAGE_PROTOCOL");

// ---------------------------------------------------------------------------
// Shell Parameters Protocol: the shell installs it on the image handle of
// every application it starts.
#define EFI_SHELL_PARAMETERS_PROTOCOL_GUID \
  { 0x752f3136, 0x4e16, 0x4fdc, { 0xa2, 0x2a, 0xe5, 0xf4, 0x68, 0x12, 0xf4, 0xca } }

// Opaque to callers and meaningful only to the shell that gave it. The host shell hands out the
// address of its own HOST_OPEN_FILE, and a handle from the file protocol above cannot stand in for
// it.
typedef VOID *SHELL_FILE_HANDLE;

typedef struct {
  CHAR16          **Argv;  // Argv[0] is the application's name
  // Counts Argv[0] too, so an application started without arguments sees 1. Use it to bound Argv:
  // HostShellSetArguments puts no null pointer after the last word.
  UINTN             Argc;
  SHELL_FILE_HANDLE StdIn;
  SHELL_FILE_HANDLE StdOut;
  SHELL_FILE_HANDLE StdErr;
} EFI_SHELL_PARAMETERS_PROTOCOL;
static_assert(__builtin_offsetof(EFI_SHELL_PARAMETERS_PROTOCOL, Argc) == UEFI_WIDTH(8, 4), "Argc");
static_assert(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL) == UEFI_WIDTH(40, 20), "EFI_SHELL_PARAMETERS_PROTOCOL");

// The older shell's interface on the image handle, for shells that predate
// the shell parameters protocol.
#define SHELL_INTERFACE_PROTOCOL_GUID \
  { 0x47c7b223, 0xc42a, 0x11d2, { 0x8e, 0x57, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } }

// Carries Argv and Argc like the shell parameters protocol but at other offsets, so the two
// structures cannot be read through one another's type.
typedef struct {
  EFI_HANDLE                 ImageHandle;
  EFI_LOADED_IMAGE_PROTOCOL *Info;
  CHAR16                   **Argv;
  UINTN                      Argc;
  CHAR16                   **RedirArgv;
  UINTN                      RedirArgc;
  VOID                      *StdIn;
  VOID                      *StdOut;
  VOID                      *StdErr;
  VOID                      *ArgInfo;
  BOOLEAN                    EchoOn;
} EFI_SHELL_INTERFACE;
static_assert(__builtin_offsetof(EFI_SHELL_INTERFACE, Argv) == UEFI_WIDTH(16, 8), "Argv");
static_assert(__builtin_offsetof(EFI_SHELL_INTERFACE, Argc) == UEFI_WIDTH(24, 12), "Argc");
// The single byte of EchoOn is padded to pointer size, which gives 80 + 8 = 88 or 40 + 4 = 44.
static_assert(sizeof(EFI_SHELL_INTERFACE) == UEFI_WIDTH(88, 44), "EFI_SHELL_INTERFACE");

// ---------------------------------------------------------------------------
// Shell Protocol: its file functions resolve mapped names (fs0:) and paths
// relative to the shell's current directory.
#define EFI_SHELL_PROTOCOL_GUID \
  { 0x6302d008, 0x7f9b, 0x4f30, { 0x87, 0xac, 0x60, 0xc9, 0xfe, 0xf5, 0xda, 0x4e } }

// Runs CommandLine as the shell would (a new shell instance unless nesting is
// off); StatusCode gets the status the command ended with, in full.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_EXECUTE)(EFI_HANDLE *ParentImageHandle, CHAR16 *CommandLine,
                                              CHAR16 **Environment, EFI_STATUS *StatusCode);
// A pool block the caller frees; null when the path names no file system.
typedef EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *EFI_SHELL_GET_DEVICE_PATH_FROM_FILE_PATH)(const CHAR16 *Path);
// Has no status to return, so a null result is the only sign of failure.
typedef EFI_FILE_INFO *(EFIAPI *EFI_SHELL_GET_FILE_INFO)(SHELL_FILE_HANDLE FileHandle);  // pool block
// OpenMode takes the EFI_FILE_MODE bits defined above. The handle is valid only after success and
// goes back through CloseFile.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_FILE_BY_NAME)(const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle,
                                                        UINT64 OpenMode);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_CLOSE_FILE)(SHELL_FILE_HANDLE FileHandle);
// *ReadSize is the room in Buffer on the way in and the bytes read on the way out. Less than was
// asked for is not an error: the host shell can cut reads short to exercise this.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_READ_FILE)(SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_FILE_POSITION)(SHELL_FILE_HANDLE FileHandle, UINT64 *Position);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_FILE_POSITION)(SHELL_FILE_HANDLE FileHandle, UINT64 Position);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_FILE_SIZE)(SHELL_FILE_HANDLE FileHandle, UINT64 *Size);

// Filled by the shell, so the order is fixed just as in the boot services table. The host shell
// sets only the functions it offers, so an entry newly called from the application needs a
// counterpart in HostShellInstall.
typedef struct {
  EFI_SHELL_EXECUTE           Execute;
  EFI_UNUSED_ENTRY            GetEnv;
  EFI_UNUSED_ENTRY            SetEnv;
  EFI_UNUSED_ENTRY            GetAlias;
  EFI_UNUSED_ENTRY            SetAlias;
  EFI_UNUSED_ENTRY            GetHelpText;
  EFI_UNUSED_ENTRY            GetDevicePathFromMap;
  EFI_UNUSED_ENTRY            GetMapFromDevicePath;
  EFI_SHELL_GET_DEVICE_PATH_FROM_FILE_PATH GetDevicePathFromFilePath;
  EFI_UNUSED_ENTRY            GetFilePathFromDevicePath;
  EFI_UNUSED_ENTRY            SetMap;
  EFI_UNUSED_ENTRY            GetCurDir;
  EFI_UNUSED_ENTRY            SetCurDir;
  EFI_UNUSED_ENTRY            OpenFileList;
  EFI_UNUSED_ENTRY            FreeFileList;
  EFI_UNUSED_ENTRY            RemoveDupInFileList;
  EFI_UNUSED_ENTRY            BatchIsActive;
  EFI_UNUSED_ENTRY            IsRootShell;
  EFI_UNUSED_ENTRY            EnablePageBreak;
  EFI_UNUSED_ENTRY            DisablePageBreak;
  EFI_UNUSED_ENTRY            GetPageBreak;
  EFI_UNUSED_ENTRY            GetDeviceName;
  EFI_SHELL_GET_FILE_INFO     GetFileInfo;
  EFI_UNUSED_ENTRY            SetFileInfo;
  EFI_SHELL_OPEN_FILE_BY_NAME OpenFileByName;
  EFI_SHELL_CLOSE_FILE        CloseFile;
  EFI_UNUSED_ENTRY            CreateFile;
  EFI_SHELL_READ_FILE         ReadFile;
  EFI_UNUSED_ENTRY            WriteFile;
  EFI_UNUSED_ENTRY            DeleteFile;
  EFI_UNUSED_ENTRY            DeleteFileByName;
  EFI_SHELL_GET_FILE_POSITION GetFilePosition;
  EFI_SHELL_SET_FILE_POSITION SetFilePosition;
  EFI_UNUSED_ENTRY            FlushFile;
  EFI_UNUSED_ENTRY            FindFiles;
  EFI_UNUSED_ENTRY            FindFilesInDir;
  EFI_SHELL_GET_FILE_SIZE     GetFileSize;
  EFI_UNUSED_ENTRY            OpenRoot;
  EFI_UNUSED_ENTRY            OpenRootByHandle;
  // An event, not a function, but of pointer size like the 39 entries before it, which puts
  // MajorVersion at 40 * 8 = 320 or 40 * 4 = 160.
  EFI_EVENT                   ExecutionBreak;
  // From here on the fields are 32 bits wide on both widths, so the two version numbers add 8
  // bytes to either size.
  UINT32                      MajorVersion;
  UINT32                      MinorVersion;
} EFI_SHELL_PROTOCOL;
static_assert(__builtin_offsetof(EFI_SHELL_PROTOCOL, Execute) == 0, "Execute");
static_assert(__builtin_offsetof(EFI_SHELL_PROTOCOL, GetDevicePathFromFilePath) == UEFI_WIDTH(64, 32), "GetDevicePathFromFilePath");
static_assert(__builtin_offsetof(EFI_SHELL_PROTOCOL, GetFileInfo) == UEFI_WIDTH(176, 88), "GetFileInfo");
static_assert(__builtin_offsetof(EFI_SHELL_PROTOCOL, OpenFileByName) == UEFI_WIDTH(192, 96), "OpenFileByName");
static_assert(__builtin_offsetof(EFI_SHELL_PROTOCOL, CloseFile) == UEFI_WIDTH(200, 100), "CloseFile");
static_assert(__builtin_offsetof(EFI_SHELL_PROTOCOL, ReadFile) == UEFI_WIDTH(216, 108), "ReadFile");
static_assert(__builtin_offsetof(EFI_SHELL_PROTOCOL, GetFilePosition) == UEFI_WIDTH(248, 124), "GetFilePosition");
static_assert(__builtin_offsetof(EFI_SHELL_PROTOCOL, SetFilePosition) == UEFI_WIDTH(256, 128), "SetFilePosition");
static_assert(__builtin_offsetof(EFI_SHELL_PROTOCOL, GetFileSize) == UEFI_WIDTH(288, 144), "GetFileSize");
static_assert(__builtin_offsetof(EFI_SHELL_PROTOCOL, MajorVersion) == UEFI_WIDTH(320, 160), "MajorVersion");
// Shells of a later version append entries after MinorVersion. Check the version before relying on
// any of those, and do not copy the structure by its size here.
static_assert(sizeof(EFI_SHELL_PROTOCOL) == UEFI_WIDTH(328, 168), "EFI_SHELL_PROTOCOL 2.0 part");

// ---------------------------------------------------------------------------
// The firmware's tables: set by the start-up code on firmware, by the
// stand-in firmware on the host. They are the only global state.
extern EFI_HANDLE         gImageHandle;
// Null in host builds until something points it at a table, so console output has to wait until
// that is done.
extern EFI_SYSTEM_TABLE  *gST;
// Allocation goes through whatever table this points at when the call is made. A block has to be
// freed while the table it came from, or one with the same pool, is still in place.
extern EFI_BOOT_SERVICES *gBS;

#endif  // ORVANE_UEFI_H_
