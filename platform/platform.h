// The host services that dezok and launch use, in the shape DOS gives them.
//
// Everything outside platform/ reaches the operating system only through
// this header (and its siblings video.h, ems.h, process.h). Names are DOS
// names: "\" and "/" both separate directories, a leading "X:" names a
// drive, lookups ignore case, and names are code page 437 bytes (the host's
// UTF-8 names are translated both ways). The device names NUL, CON, AUX,
// PRN, CLOCK$, COM1-COM4 and LPT1-LPT3, with any extension and in any
// directory, are character devices: NUL and CON reach the host's null
// device and terminal, the others accept and drop output. Errors come back
// as DOS error codes; functions that can fail take a `DosError*` (may be
// null) and return -1 or false.
//
// Standard output and standard error on a terminal are shown as a DOS
// screen shows the bytes: UTF-8 glyphs of code page 437, control bytes other
// than BEL, BS, TAB, CR and LF drawn as glyphs, so no byte starts a terminal
// control sequence (DosWriteGlyphs draws those five as glyphs too). Files
// and pipes get the bytes unchanged.
//
// The emulated machine (free conventional memory, DOS version, country date
// order, drives and which are removable, expanded memory) has fixed defaults
// like a typical DOS PC; tests change them through ZOK_* environment
// settings that only platform/ reads (see machine.h).
#ifndef ZOK_PLATFORM_PLATFORM_H
#define ZOK_PLATFORM_PLATFORM_H

#include <cstdint>

// DOS error codes as function 59h would report them.
enum class DosError : uint16_t {
  kNone = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInsufficientMemory = 8,
  kBadFormat = 11,
  kInvalidDrive = 15,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kWriteProtect = 19,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kFileExists = 80,
};

// DOS file attributes.
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrHidden = 0x02;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrVolume = 0x08;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kAttrArchive = 0x20;

// A DOS file handle: 0 standard input, 1 standard output, 2 standard error;
// -1 is no handle.
using DosHandle = int16_t;
constexpr DosHandle kNoHandle = -1;
constexpr DosHandle kStdIn = 0;
constexpr DosHandle kStdOut = 1;
constexpr DosHandle kStdErr = 2;

enum class DosAccess : uint8_t { kRead, kWrite, kReadWrite };
// Sharing modes of function 3Dh. kDenyWrite lets others read, not write.
enum class DosShare : uint8_t { kCompatible, kDenyAll, kDenyWrite, kDenyRead, kDenyNone };
enum class DosSeekFrom : uint8_t { kStart, kCurrent, kEnd };

// ---- Files -----------------------------------------------------------------
// All files are untranslated (bytes pass unchanged), except standard output
// while it is in text mode (the default): there each line feed is written as
// carriage return and line feed. DosSetBinary switches a handle.

DosHandle DosOpen(const char* name, DosAccess access, DosShare share, DosError* err);
// Create or truncate (3Ch), read and write. Fails with kAccessDenied on a
// read-only file (also when running as root), a directory, or a name that
// is a symbolic link of the host (nothing is written through a link).
// Both creates give the file `attributes`; a file created read-only stays
// writable through the handle that created it. The directory and volume
// bits are refused (kAccessDenied), so a caller can retry without them.
DosHandle DosCreate(const char* name, uint16_t attributes, DosError* err);
// Create only if new (5Bh). Fails with kFileExists when the name exists in
// any case, also as a directory or a dangling link; kPathNotFound when a
// directory on the way is missing.
DosHandle DosCreateNew(const char* name, uint16_t attributes, DosError* err);
// Returns the bytes moved (fewer at end of file, or on a full disk for a
// write), or -1.
int32_t DosRead(DosHandle h, void* dest, uint32_t bytes, DosError* err);
int32_t DosWrite(DosHandle h, const void* src, uint32_t bytes, DosError* err);
// DosWrite for outside text inside a message (a name): on a terminal every
// byte is drawn as its glyph, BEL, BS, TAB, CR and LF too, so that a name
// can neither move the cursor nor hide what was shown before it. Files,
// pipes and other handles get the bytes as DosWrite gives them.
int32_t DosWriteGlyphs(DosHandle h, const void* src, uint32_t bytes, DosError* err);
// Returns the new position from the start of the file, or -1. From the
// start the offset counts as unsigned 32-bit, as function 42h takes it.
int64_t DosSeek(DosHandle h, int32_t offset, DosSeekFrom from, DosError* err);
bool DosClose(DosHandle h, DosError* err);
bool DosDelete(const char* name, DosError* err);
bool DosRename(const char* from, const char* to, DosError* err);
// File length without moving the position; -1 on failure.
int64_t DosFileLength(DosHandle h, DosError* err);
bool DosGetAttributes(const char* name, uint16_t* attributes, DosError* err);
bool DosSetAttributes(const char* name, uint16_t attributes, DosError* err);
// DOS date and time (date in the high 16 bits, local time) through a
// handle. A date set is kept when the file is closed.
bool DosGetFileTime(DosHandle h, uint32_t* dosDateTime, DosError* err);
bool DosSetFileTime(DosHandle h, uint32_t dosDateTime, DosError* err);
// True when two open handles reach the same host file (the same file under
// any name: case, "..", another drive letter, a link); false for devices and
// handles that are not open.
bool DosSameFile(DosHandle a, DosHandle b);
// True when the handle is a character device (console, NUL, ...).
bool DosIsCharacterDevice(DosHandle h);
void DosSetBinary(DosHandle h, bool binary);

// ---- Drives and directories --------------------------------------------------

// Drive numbers here are 0 = A. Returns 1 for a removable medium, 0 for a
// fixed one, -1 when DOS cannot answer (no such drive).
int DosDriveIsRemovable(uint8_t drive);
uint8_t DosCurrentDrive();
// Makes `drive` the current drive; false when it does not exist.
bool DosSetCurrentDrive(uint8_t drive);
// The current directory of `drive` without drive and leading "\", as
// function 47h gives it, into a buffer of at least 80 bytes.
bool DosCurrentDirectory(uint8_t drive, char* dest, DosError* err);
bool DosChangeDirectory(const char* path, DosError* err);
bool DosMakeDirectory(const char* path, DosError* err);
bool DosRemoveDirectory(const char* path, DosError* err);

// Directory search (4Eh/4Fh). Entries come back sorted by name so that runs
// are repeatable; hidden, system and directory entries only when asked for
// in `attributes`; "." and ".." first, for directory searches below a
// drive's root. The pattern matches name and extension apart: "*.*" takes
// every name, "*" names without extension, "?" one character or none at
// the end of either part; case is ignored. A symbolic link to a directory
// is never reported (a recursive search cannot loop), one to a file shows
// as the file; host names with no code page 437 form, or longer than 79
// bytes, are left out. Fails with kNoMoreFiles when nothing (more) matches,
// kPathNotFound when the directory does not exist. Up to 128 searches run
// side by side (a further one reuses the slot used longest ago).
struct DosFindData {
  uint16_t attributes = 0;
  uint32_t dateTime = 0;  // DOS date and time, local
  uint32_t size = 0;      // bytes
  char name[80] = {};     // the entry's name (code page 437), no path
  int32_t searchId = -1;  // the platform's search slot
};
bool DosFindFirst(const char* pattern, uint16_t attributes, DosFindData* found, DosError* err);
bool DosFindNext(DosFindData* found, DosError* err);

// ---- Memory ------------------------------------------------------------------

// The largest free block of conventional memory, in bytes (the emulated
// machine's figure, not the host's).
uint32_t DosLargestFreeBlock();
// Reserves `bytes` of the emulated conventional memory; null when more than
// the largest free block is asked for. Contents are zero.
uint8_t* DosReserveMemory(uint32_t bytes);
void DosReleaseMemory(uint8_t* block);

// ---- Keyboard ---------------------------------------------------------------

// One key without echo and without the break check (function 07h). An
// extended key arrives as 0 and then its code. On a terminal the key is read
// raw; otherwise it is the next byte of standard input, and end of input
// reads as Esc (27).
uint8_t DosReadKey();
// Reads a line from standard input without echo when it is the console,
// up to `capacity - 1` bytes (more are dropped), without the line end;
// zero-terminated. On the console Backspace removes the last character and
// Ctrl-C is the user break. Returns its length; end of input gives what was
// read so far, and end of input before any byte returns -1 and leaves
// `dest` as it was.
int DosReadLineNoEcho(char* dest, int capacity);
// The same, but on the console each character typed is shown as it is
// accepted, Backspace takes it off the screen again and Enter moves to the
// next line (a line typed at a DOS prompt). Redirected input is not shown.
int DosReadLine(char* dest, int capacity);
bool DosStdInIsConsole();

// ---- The system --------------------------------------------------------------

// DOS version, major in the high byte, minor in the low (default 6.22).
uint16_t DosVersion();
// Date order of the country information: 0 month-day-year, 1 day-month-year,
// 2 year-month-day.
uint8_t DosCountryDateOrder();
// The user-break handler (Control-Break, Ctrl-C, the host's interrupt
// signal). While one is set, the host's end signals (SIGTERM, SIGHUP,
// SIGQUIT: a closed terminal, a killed job) count as a user break too;
// without one they end the process the host's way. The handler must not
// return.
void DosSetBreakHandler(void (*handler)());
// Ends the process with `status` (low 8 bits), restoring the terminal.
[[noreturn]] void DosExit(int status);

// ---- Tests only ------------------------------------------------------------

// The kinds of call that fault injection counts. Reads, writes, seeks and
// closes count on file handles (5 and up) only; the EMS kinds count the
// expanded-memory services of ems.h.
enum class DosCall : uint8_t {
  kOpen, kCreate, kCreateNew, kRead, kWrite, kSeek, kClose, kDelete, kMakeDirectory, kSetFileTime,
  kEmsAllocate, kEmsMap, kEmsFree,
};
// Fails the nth (1-based, counted from this call on) call of `call` with
// `err`, once or from then on. Also settable for a whole program through
// ZOK_FAIL (see machine.h), counted from the start.
void FailDosCallForTests(DosCall call, int nth, DosError err, bool persistent);
// Makes the nth read (1-based, counted from this call on) return at most
// `bytes` bytes (-1: half of those asked), once or from then on.
void ShortenDosReadForTests(int nth, int32_t bytes, bool persistent);
// Forgets injected faults, open searches and the machine's cached settings.
void ResetPlatformForTests();
// In-process runs (fuzzing, replay): DosExit restores the terminal and then
// calls `hook` with the status instead of ending the process; the hook must
// not return (it unwinds to the runner). Null restores the normal exit.
void SetExitHookForTests(void (*hook)(int status));

#endif
