// Pieces of the platform layer shared by its own files (files, directories,
// terminal, processes, video, EMS). Nothing outside platform/ includes this.
//
// Host names are UTF-8; DOS names are code page 437 bytes. A DOS name is
// resolved against the emulated drives into a host path, component by
// component, ignoring case.
#ifndef ZOK_PLATFORM_HOST_H
#define ZOK_PLATFORM_HOST_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/platform.h"

// ---- Code page 437 ------------------------------------------------------------

// Cp437Glyph and AppendUtf8: platform/code_page.h.
// A DOS name's bytes as a host name: every byte as its CP437 glyph in UTF-8
// (ASCII printable characters stay themselves).
std::string DosNameToHost(const char* dosName, size_t length);
// A host name as DOS bytes; false when some character has no CP437 byte
// or the name is not valid UTF-8.
bool HostNameToDos(const std::string& hostName, std::string* dosName);
// The DOS upper case of a CP437 byte (ASCII letters and the accented
// letters that have a capital in the code page).
uint8_t DosUpper(uint8_t b);
// Terminal form of bytes written to the screen: UTF-8, with control bytes
// other than BEL, BS, TAB, LF and CR drawn as their glyphs.
std::string ScreenText(const uint8_t* bytes, size_t length);
// The same with every control byte (BEL, BS, TAB, LF and CR too) and DEL
// drawn as its glyph.
std::string GlyphText(const uint8_t* bytes, size_t length);
// Shows typed text on the console as the screen draws it (and in the screen
// model), when standard output is the terminal; otherwise nothing.
void EchoTypedText(const char* text, size_t length);

// ---- Names ----------------------------------------------------------------------

enum class DosDevice : uint8_t { kNone, kNul, kCon, kDrop };

struct ResolvedName {
  std::string hostPath;                 // absolute host path
  uint8_t drive = 0;                    // 0 = A
  std::vector<std::string> components;  // host names below the drive root
  bool exists = false;                  // the last component exists (lstat)
  DosDevice device = DosDevice::kNone;  // a DOS device name
};

// Resolves a DOS name. Fails with kPathNotFound when a directory on the way
// is missing or the drive does not exist, kFileNotFound for an empty name.
// A missing last component is not an error: `exists` is false and the
// name is the DOS one converted to UTF-8.
bool ResolveDosName(const char* dosName, ResolvedName* out, DosError* err);
// Host path of `drive`'s root ("" when the drive does not exist).
const std::string& DriveRoot(uint8_t drive);
// The drive's current directory, as host names below its root.
std::vector<std::string>& DriveCurrentDirectory(uint8_t drive);
// Keep the case-insensitive lookup's index of a directory in step with a
// change the layer made itself (a name created, or removed).
void NoteHostNameAdded(const std::string& hostPath);
void NoteHostNameRemoved(const std::string& hostPath);
// The same lookup and notes inside the folder open as `dirFd`: the host
// name for the DOS component `dosName` (the exact UTF-8 form when it
// exists, else the first entry in byte order whose DOS form matches
// ignoring case; "" when none), and a name the layer made or removed there.
// With `found`, the entry's status (not following a link) goes there.
std::string FindHostEntryAt(int dirFd, const std::string& dosName, struct stat* found = nullptr);
void NoteHostNameAddedAt(int dirFd, const std::string& hostName);
// A file (never a folder) the layer made in `dirFd`: NoteHostNameAddedAt
// without looking at what the name is.
void NoteHostFileAddedAt(int dirFd, const std::string& hostName);
// Whether some entry of the DOS name `dosName` (in any case) is in the
// folder open as `dirFd`, as its index knows (the exact form looked up when
// there is none). The index may be a tick behind another program's change:
// a name it misses is to be created only if new.
bool HostNameTakenAt(int dirFd, const std::string& dosName);
void NoteHostNameRemovedAt(int dirFd, const std::string& hostName);
// Host path made of a drive root and components.
std::string JoinHostPath(const std::string& root, const std::vector<std::string>& components);
// Sets up the drives from the machine settings (again after a reset).
void InitDrives();
// DOS device name test for one component (NUL, CON, AUX, PRN, CLOCK$,
// COM1-COM4, LPT1-LPT3, with any extension).
DosDevice DeviceOfComponent(const char* component, size_t length);
// A DOS name (no folder part) against a search pattern: name and extension
// apart, "*" any run, "?" one character or none at the end of a part, case
// ignored ("*.*" takes every name, "*" those without an extension).
bool MatchDosPattern(const std::string& pattern, const std::string& name);
// Opens the file `dosName` with the host's open `flags` (O_CLOEXEC added),
// its folders walked from the current directory's handle as folders.h
// describes; -1 with `err` set when a folder on the way is missing or a
// link, the name is a device or the file cannot be opened.
int OpenFileAt(const char* dosName, int flags, DosError* err);

// ---- Errors ------------------------------------------------------------------

// The DOS error for a host errno.
DosError DosErrorOfErrno(int e);
inline bool SetError(DosError* err, DosError e) {
  if (err != nullptr) *err = e;
  return false;
}

// ---- Attributes and dates -------------------------------------------------------

// True when a host mode stands for a DOS read-only file (no owner write).
bool IsReadOnlyMode(mode_t mode);
// True for what is never written over or replaced by name: a link (it may
// point anywhere), a folder, a read-only file.
bool NeverReplaced(mode_t mode);
// `mode` with the owner's write permission taken away (read-only) or given.
mode_t ModeWithReadOnly(mode_t mode, bool readOnly);
// The DOS attributes of a host file of `mode` at `path`, or open as `fd`.
uint16_t DosAttributesOf(const char* path, mode_t mode);
uint16_t DosAttributesOfFd(int fd, mode_t mode);
// Stores hidden, system and archive (read-only is the mode's business).
void StoreAttributes(int fd, uint16_t attributes);
void StoreAttributes(const char* path, uint16_t attributes);
// StoreAttributes for a file just created (none stored yet): nothing is
// written when the attributes are those a file without any reads as.
void StoreNewFileAttributes(int fd, uint16_t attributes);
// DOS date and time (local) of a host time, and back; -1 when the DOS value
// names no time.
uint32_t DosDateTimeOf(time_t t);
time_t TimeOfDosDateTime(uint32_t dosDateTime);

// ---- Handles -----------------------------------------------------------------

// The host descriptor behind a DOS handle, -1 for none (closed, or a device
// that drops its output).
int HostFdOfHandle(DosHandle h);
// A new DOS handle for host descriptor `fd` (closed when no handle is
// free), or a handle for a DOS device.
DosHandle AddHostHandle(int fd, bool canWrite, DosShare share, DosError* err);
// The same for a descriptor whose fstat the caller has at hand.
DosHandle AddHostHandleOf(int fd, const struct stat* st, bool canWrite, DosShare share, DosError* err);
// Another descriptor was put behind handle `h`, or its descriptor was
// copied to another handle (the two then move one file position): what it
// is is learnt again, and its position is asked of the host from then on.
void NoteHandleShared(DosHandle h);
DosHandle OpenDevice(DosDevice device, DosError* err);
// Whether this program's own open handles let the file `st` describes be
// opened (for writing when `wantWrite`) with `share`.
bool SharingAllows(const struct stat& st, bool wantWrite, DosShare share);
// Whether the existing file `st` describes may be written over or have its
// name taken over: never a link (it may point anywhere), a read-only file or
// a folder (access denied), nor a file this program's handles keep from
// writing (sharing violation); `err` says which.
bool MayReplace(const struct stat& st, DosError* err);

// ---- The user break ------------------------------------------------------------

// Installs the interrupt handler and makes descriptors 0-2 safe; runs once,
// before main, and again harmlessly.
void StartPlatform();
// Acts on a noted user break: calls the program's break handler, or ends the
// process the host's way when none is set. Called at the start of every
// platform call and when a wait is interrupted.
void CheckBreak();
// True when a break is noted and not yet acted on.
bool BreakPending();
// Read end of the pipe that the interrupt handler writes to, so that a wait
// with poll() wakes at once: poll it beside the descriptor waited on.
int BreakWakeFd();
// Waits until `fd` is readable or a break arrives; acts on the break. Returns
// false on a host error other than interruption.
bool WaitReadable(int fd);

// ---- The terminal --------------------------------------------------------------

// Puts the terminal back as it was before a raw key read or a line read
// without echo. Safe in a signal handler.
void RestoreTerminal();
// Moves terminal input that the key reader read ahead (bytes after a key)
// into `dest`, at most `capacity` bytes; returns how many.
size_t TakeTypedAhead(uint8_t* dest, size_t capacity);
// Sends a terminal control sequence (e.g. clear screen) to standard output
// unchanged when it is a terminal; DosWrite would draw its Esc as a glyph.
// Does nothing when standard output is a file or a pipe.
void WriteTerminalControl(const char* sequence);

// ---- Resets of each part, for ResetPlatformForTests -------------------------

void ResetHandlesForTests();   // closes handles 5 and up
void ResetSearchesForTests();
void ResetKeyboardForTests();  // forgets keys read ahead
void ResetDrivesForTests();    // drives are set up again on next use
void ResetFoldersForTests();   // closes the folders held open

#endif
