// Host files by host path, for the packer.
#include "platform/host_paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host.h"

namespace {

// Wraps the POSIX calls for files, time and signals, turning a failed file call into false or -1
// plus the system's error text. An open or create call stores a descriptor in HostFile, the read,
// write, seek and truncate calls work on it, and HostClose sets it back to -1. Failures are worded
// by Fail from errno, so nothing that may change errno can come between the failed call and it; a
// null reason is accepted. Termination signals pass through OnSignal, which runs the handler
// stored by HostOnTermination, while HostHoldTermination postpones them for the calling thread.
bool Fail(std::string* reason) {
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

HostFileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return HostFileKind::kRegular;
  if (S_ISDIR(mode)) return HostFileKind::kDirectory;
  if (S_ISLNK(mode)) return HostFileKind::kLink;
  if (S_ISFIFO(mode)) return HostFileKind::kFifo;
  if (S_ISSOCK(mode)) return HostFileKind::kSocket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return HostFileKind::kDevice;
  return HostFileKind::kOther;
}

struct TerminationState {
  void (*handler)() = nullptr;
};
TerminationState termination;

bool (*renameHook)(int) = nullptr;
// Grows with each HostRenameFile call while a hook is set, even when that rename then fails.
int renamesSinceHook = 0;

// The set held and released by HostHoldTermination and HostReleaseTermination; it must list the
// same signals that HostOnTermination installs OnSignal for.
sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

void OnSignal(int signal) {
  if (termination.handler != nullptr) termination.handler();
  // The default action, so that the parent sees the signal.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // The signal is blocked while its own handler runs, so this one stays pending and takes effect,
  // with the default action, once OnSignal returns.
  raise(signal);
}

}  // namespace

// Only lstat can report a link itself, so kLink comes back only when followLink is false. On
// failure info is left untouched.
bool HostFileInfoOf(const std::string& path, bool followLink, HostFileInfo* info, std::string* reason) {
  struct stat st {};
  if ((followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return Fail(reason);
  info->kind = KindOf(st.st_mode);
  info->size = info->kind == HostFileKind::kRegular ? static_cast<uint64_t>(st.st_size) : 0;
  info->modified = static_cast<int64_t>(st.st_mtim.tv_sec);
  info->device = static_cast<uint64_t>(st.st_dev);
  info->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool HostLocalTime(int64_t seconds, HostCalendarTime* out) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  // localtime_r fills the caller's own struct, not a shared static one. Its year counts from 1900
  // and its month from 0, so 124 and 0 become 2024 and 1.
  if (localtime_r(&t, &local) == nullptr) return false;
  *out = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  return true;
}

int64_t HostSecondsOfLocalTime(const HostCalendarTime& time) {
  struct tm local {};
  local.tm_year = time.year - 1900;
  local.tm_mon = time.month - 1;
  local.tm_mday = time.day;
  local.tm_hour = time.hour;
  local.tm_min = time.minute;
  local.tm_sec = time.second;
  // A negative value makes mktime work out whether daylight saving time applies; 0 would put
  // summer times off by the shift. A time that mktime cannot represent gives -1.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

int64_t HostNow() { return static_cast<int64_t>(time(nullptr)); }

std::string HostUserName() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // The strings of entry lie in buffer, so the name must be copied into the returned string before
  // this function ends. A record too big for the buffer counts as unknown.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr) {
    return found->pw_name;
  }
  return "";
}

bool HostOpenRead(const std::string& path, HostFile* file, std::string* reason) {
  // Not blocking, so that a FIFO does not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(reason);
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so a file swapped in between cannot
  // slip past it.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) errno = EISDIR;
    else if (!S_ISREG(st.st_mode)) errno = ENXIO;
    // close may overwrite errno, which Fail still needs for the reason.
    const int saved = errno;
    close(fd);
    errno = saved;
    return Fail(reason);
  }
  // O_NONBLOCK was wanted only for the open; later reads use the descriptor in ordinary blocking
  // mode.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file->descriptor = fd;
  return true;
}

// May return fewer bytes than asked before the end of the file, so a caller that needs them all
// must loop. A read interrupted by a signal is started again.
int64_t HostRead(HostFile* file, void* dest, size_t bytes, std::string* reason) {
  for (;;) {
    const ssize_t got = read(file->descriptor, dest, bytes);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    Fail(reason);
    return -1;
  }
}

bool HostSizeOf(HostFile* file, uint64_t* size, std::string* reason) {
  struct stat st {};
  if (fstat(file->descriptor, &st) != 0) return Fail(reason);
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool HostCreateNew(const std::string& path, HostFile* file, std::string* reason) {
  // O_EXCL makes the existence check and the creation one step, so an existing file is never
  // opened or cut short. The process's umask reduces the 0666 permissions.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(reason);
  file->descriptor = fd;
  return true;
}

bool HostOpenUpdate(const std::string& path, HostFile* file, std::string* reason) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Fail(reason);
  file->descriptor = fd;
  return true;
}

bool HostOpenWrite(const std::string& path, HostFile* file, std::string* reason) {
  // There is no O_CREAT, so a missing path fails, and no O_TRUNC, so old contents beyond the bytes
  // written remain.
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Fail(reason);
  file->descriptor = fd;
  return true;
}

// write may take only part of the data: if 600 of 1000 bytes go out, the next round sends the
// remaining 400 from p + 600. After a failure, some of the bytes may already be in the file.
bool HostWrite(HostFile* file, const void* src, size_t bytes, std::string* reason) {
  const char* p = static_cast<const char*>(src);
  while (bytes > 0) {
    const ssize_t put = write(file->descriptor, p, bytes);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Fail(reason);
    }
    // No progress without an error would loop forever, so it is reported as a full disk.
    if (put == 0) {
      errno = ENOSPC;
      return Fail(reason);
    }
    p += put;
    bytes -= static_cast<size_t>(put);
  }
  return true;
}

bool HostSeek(HostFile* file, uint64_t offset, std::string* reason) {
  if (lseek(file->descriptor, static_cast<off_t>(offset), SEEK_SET) < 0) return Fail(reason);
  return true;
}

bool HostTruncate(HostFile* file, uint64_t size, std::string* reason) {
  if (ftruncate(file->descriptor, static_cast<off_t>(size)) != 0) return Fail(reason);
  return true;
}

bool HostReadAt(HostFile* file, uint64_t offset, void* dest, size_t bytes, std::string* reason) {
  char* p = static_cast<char*>(dest);
  while (bytes > 0) {
    // pread leaves the file position alone, so this can be mixed with HostRead, HostWrite and
    // HostSeek without disturbing them.
    const ssize_t got = pread(file->descriptor, p, bytes, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(reason);
    }
    // End of file sets no errno, so the reason is given here and not by Fail.
    if (got == 0) {
      if (reason != nullptr) *reason = "unexpected end of file";
      return false;
    }
    p += got;
    offset += static_cast<uint64_t>(got);
    bytes -= static_cast<size_t>(got);
  }
  return true;
}

bool HostClose(HostFile* file, std::string* reason) {
  if (file->descriptor < 0) return true;
  const int fd = file->descriptor;
  // Cleared before close, so a second HostClose does nothing even if this one fails, and cannot
  // close a descriptor number that has since been reused.
  file->descriptor = -1;
  if (close(fd) != 0) return Fail(reason);
  return true;
}

bool HostRenameFile(const std::string& from, const std::string& to, std::string* reason) {
  // The hook decides before anything is touched: when it refuses, both names stay as they were.
  if (renameHook != nullptr && !renameHook(renamesSinceHook++)) {
    errno = EIO;
    return Fail(reason);
  }
  if (rename(from.c_str(), to.c_str()) != 0) return Fail(reason);
  return true;
}

// Takes a plain C string and drops the result, so it needs no allocation; unlink is among the
// calls POSIX permits in a signal handler.
void HostRemoveFile(const char* path) { unlink(path); }

void HostOnTermination(void (*handler)()) {
  // Stored before the signals are installed, so OnSignal finds it from the first signal on.
  termination.handler = handler;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Blocks all four while OnSignal runs, so a second, different signal cannot start the handler
  // again in the middle of its work.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&action.sa_mask, signal);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
}

void HostSetRenameHook(bool (*hook)(int number)) {
  renameHook = hook;
  renamesSinceHook = 0;
}

void HostHoldTermination() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void HostReleaseTermination() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void HostIgnoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  // With SIGPIPE ignored, the write fails with EPIPE and HostWrite returns false instead of the
  // process ending.
  sigaction(SIGPIPE, &action, nullptr);
}

bool HostIsDosDeviceName(const std::string& component) {
  return DeviceOfComponent(component.data(), component.size()) != DosDevice::kNone;
}

std::string HostDosUpper(const std::string& dosName) {
  std::string out = dosName;
  // The cast to uint8_t keeps bytes from 0x80 up from turning negative where char is signed.
  for (char& c : out) c = static_cast<char>(DosUpper(static_cast<uint8_t>(c)));
  return out;
}
