// Host files by their host path (UTF-8, "/" separated), for the packer:
// what an input is, reading it in pieces, and the archive's output files
// written under fresh names and renamed into place. Errors come back as
// the system's own reason ("Permission denied", "No space left on device").
#ifndef ZOK_PLATFORM_HOST_PATHS_H
#define ZOK_PLATFORM_HOST_PATHS_H

#include <cstddef>
#include <cstdint>
#include <string>

enum class HostFileKind : uint8_t { kRegular, kDirectory, kLink, kFifo, kSocket, kDevice, kOther };

struct HostFileInfo {
  HostFileKind kind = HostFileKind::kOther;
  uint64_t size = 0;       // bytes, regular files
  int64_t modified = 0;    // seconds since 1970-01-01 00:00 UTC
  uint64_t device = 0;     // with `inode`, the file's identity
  uint64_t inode = 0;
};

// What `path` is; with `followLink` the target of a symbolic link. False
// with the reason when it cannot be told.
bool HostFileInfoOf(const std::string& path, bool followLink, HostFileInfo* info, std::string* reason);

// The local calendar time of `seconds`: year, month 1-12, day, hour,
// minute, second; false when the host cannot say.
struct HostCalendarTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool HostLocalTime(int64_t seconds, HostCalendarTime* out);
// The seconds of a local calendar time (the inverse of HostLocalTime).
int64_t HostSecondsOfLocalTime(const HostCalendarTime& time);
int64_t HostNow();
// The name of the user running the program ("" when unknown).
std::string HostUserName();

// Whether a name component is a DOS device name (NUL, CON, AUX, PRN,
// CLOCK$, COM1-COM4, LPT1-LPT3, with any extension).
bool HostIsDosDeviceName(const std::string& component);
// The DOS upper case of CP437 bytes.
std::string HostDosUpper(const std::string& dosName);

// An open file: -1 when none.
struct HostFile {
  int descriptor = -1;
};

// Opens a regular file for reading. A name that is not a regular file by
// the time it is opened (a FIFO put in its place) fails, without waiting.
bool HostOpenRead(const std::string& path, HostFile* file, std::string* reason);
// Reads up to `bytes`; 0 at the end; -1 with the reason.
int64_t HostRead(HostFile* file, void* dest, size_t bytes, std::string* reason);
// The current size of an open file.
bool HostSizeOf(HostFile* file, uint64_t* size, std::string* reason);
// Creates `path`, which must not exist, for reading and writing.
bool HostCreateNew(const std::string& path, HostFile* file, std::string* reason);
// Opens an existing file for reading and writing.
bool HostOpenUpdate(const std::string& path, HostFile* file, std::string* reason);
// Opens an existing file (a device, a pipe) for writing at its start.
bool HostOpenWrite(const std::string& path, HostFile* file, std::string* reason);
// Writes all `bytes` at the current position.
bool HostWrite(HostFile* file, const void* src, size_t bytes, std::string* reason);
bool HostSeek(HostFile* file, uint64_t offset, std::string* reason);
bool HostTruncate(HostFile* file, uint64_t size, std::string* reason);
// Reads `bytes` at `offset` exactly; false on an error or a short file.
bool HostReadAt(HostFile* file, uint64_t offset, void* dest, size_t bytes, std::string* reason);
bool HostClose(HostFile* file, std::string* reason);
bool HostRenameFile(const std::string& from, const std::string& to, std::string* reason);
// For tests of what a failure part way through a run of renames leaves:
// `hook` is called before each rename with the number of renames made
// since it was set (0 first); when it returns false the rename fails with
// "Input/output error". Null (the default) for none.
void HostSetRenameHook(bool (*hook)(int number));
// Removes a file; safe in a signal handler.
void HostRemoveFile(const char* path);

// Calls `handler` (from the signal handler: it may only remove files) when
// the program is interrupted or terminated (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT), then ends the program as that signal would.
void HostOnTermination(void (*handler)());
// Holds the termination signals back from the calling thread until
// HostReleaseTermination: one that comes meanwhile takes effect then. For
// a step that must not be cut in two; the program's other threads, if
// any, must have them held as well.
void HostHoldTermination();
void HostReleaseTermination();
// Ignores SIGPIPE, so that writing to a closed pipe fails with a reason.
void HostIgnoreBrokenPipe();

#endif
