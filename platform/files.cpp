// DOS file handles over host descriptors: open, create, read, write, seek,
// close, delete, rename, and the date of an open file.
//
// Handles 0-2 are the host's standard descriptors, 3 (AUX) and 4 (PRN)
// drop their output; files get handles from 5 up. Read-only files (see
// file_attributes.cpp) are refused here for writing, replacing and
// deleting, since a process running as root ignores permissions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace {

constexpr int kHandleCount = 64;     // DOS handles 0..63
constexpr DosHandle kFirstFile = 5;  // the first handle given to a file

enum class HandleKind : uint8_t {
  kFree,   // not open
  kHost,   // a host descriptor (the standard ones, files, NUL, CON)
  kDrop,   // a device that accepts and drops output (AUX, PRN, COMx, ...)
};

// What a host descriptor is, learnt when it gets its handle and again when
// the process services put another descriptor behind the handle
// (NoteHandleShared), so that reads, writes, seeks and dates need not ask
// the host each time.
struct Handle {
  HandleKind kind = HandleKind::kFree;
  int fd = -1;              // host descriptor for kHost
  bool regular = false;     // fd is a regular file: reads are not waited on
  bool character = false;   // fd is a character device (console, null device)
  bool terminal = false;    // fd is a terminal
  bool binary = true;       // false: LF written as CR LF
  bool canWrite = false;
  DosShare share = DosShare::kCompatible;
  dev_t dev = 0;            // identity of the file, for sharing checks
  ino_t ino = 0;
  // The file position of a regular file whose descriptor only this handle
  // moves (handles 5 and up, opened here, never duplicated); -1 unknown.
  // A seek to where the file already is needs no host call.
  int64_t position = -1;
  bool ownsOffset = false;
  bool timeSet = false;     // a date set through the handle, kept at close
  bool writtenAfterTime = false;  // written since: the date is set again at close
  timespec mtime = {};
};

struct FileState {
  bool ready = false;
  Handle handles[kHandleCount];
};
FileState fileState;

// Reads what the descriptor of `e` is from `st` (its fstat), or asks the
// host when `st` is null.
void LearnKind(Handle& e, const struct stat* st) {
  struct stat own;
  if (st == nullptr) st = fstat(e.fd, &own) == 0 ? &own : nullptr;
  e.regular = st != nullptr && S_ISREG(st->st_mode);
  e.character = st != nullptr && S_ISCHR(st->st_mode);
  e.terminal = e.character && isatty(e.fd) == 1;
  e.dev = e.regular ? st->st_dev : 0;
  e.ino = e.regular ? st->st_ino : 0;
}

void EnsureHandles() {
  if (fileState.ready) return;
  StartPlatform();
  fileState.ready = true;
  for (int h = 0; h < 3; ++h) {
    fileState.handles[h].kind = HandleKind::kHost;
    fileState.handles[h].fd = h;
    LearnKind(fileState.handles[h], nullptr);
    // The standard descriptors may be shared with other programs: their
    // identity takes no part in sharing checks, and their position is
    // always asked.
    fileState.handles[h].dev = 0;
    fileState.handles[h].ino = 0;
    fileState.handles[h].canWrite = h != 0;
  }
  fileState.handles[kStdOut].binary = false;
  for (int h = 3; h < kFirstFile; ++h) {
    fileState.handles[h].kind = HandleKind::kDrop;
  }
}

Handle* HandleOf(DosHandle h) {
  EnsureHandles();
  if (h < 0 || h >= kHandleCount || fileState.handles[h].kind == HandleKind::kFree) return nullptr;
  return &fileState.handles[h];
}

DosHandle FreeHandle() {
  EnsureHandles();
  for (DosHandle h = kFirstFile; h < kHandleCount; ++h) {
    if (fileState.handles[h].kind == HandleKind::kFree) return h;
  }
  return kNoHandle;
}

}  // namespace

// Sharing between this program's own handles (other programs do not share
// the table). A handle that denies writing blocks later writers and is
// refused while a writer is open; deny-all blocks everything.
bool SharingAllows(const struct stat& st, bool wantWrite, DosShare share) {
  for (const Handle& h : fileState.handles) {
    if (h.kind != HandleKind::kHost || h.dev != st.st_dev || h.ino != st.st_ino) continue;
    if (h.share == DosShare::kDenyAll || share == DosShare::kDenyAll) return false;
    if (h.share == DosShare::kDenyWrite && wantWrite) return false;
    if (share == DosShare::kDenyWrite && h.canWrite) return false;
  }
  return true;
}

bool MayReplace(const struct stat& st, DosError* err) {
  if (NeverReplaced(st.st_mode)) return SetError(err, DosError::kAccessDenied);
  if (!SharingAllows(st, true, DosShare::kCompatible)) return SetError(err, DosError::kSharingViolation);
  return true;
}

DosHandle AddHostHandle(int fd, bool canWrite, DosShare share, DosError* err) {
  return AddHostHandleOf(fd, nullptr, canWrite, share, err);
}

DosHandle AddHostHandleOf(int fd, const struct stat* st, bool canWrite, DosShare share, DosError* err) {
  const DosHandle h = FreeHandle();
  if (h == kNoHandle) {
    close(fd);
    SetError(err, DosError::kTooManyOpenFiles);
    return kNoHandle;
  }
  Handle& e = fileState.handles[h];
  e = Handle{};
  e.kind = HandleKind::kHost;
  e.fd = fd;
  e.canWrite = canWrite;
  e.share = share;
  LearnKind(e, st);
  // A descriptor just opened or created starts at the beginning.
  e.ownsOffset = e.regular;
  e.position = e.regular ? 0 : -1;
  return h;
}

void NoteHandleShared(DosHandle h) {
  Handle* e = HandleOf(h);
  if (e == nullptr || e->kind != HandleKind::kHost) return;
  const bool standard = h < kFirstFile;
  LearnKind(*e, nullptr);
  if (standard) e->dev = e->ino = 0;
  e->ownsOffset = false;
  e->position = -1;
}

DosHandle OpenDevice(DosDevice device, DosError* err) {
  if (device == DosDevice::kDrop) {
    const DosHandle h = FreeHandle();
    if (h == kNoHandle) {
      SetError(err, DosError::kTooManyOpenFiles);
      return kNoHandle;
    }
    fileState.handles[h] = Handle{};
    fileState.handles[h].kind = HandleKind::kDrop;
    return h;
  }
  int fd = -1;
  if (device == DosDevice::kCon) fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    SetError(err, DosErrorOfErrno(errno));
    return kNoHandle;
  }
  return AddHostHandle(fd, true, DosShare::kDenyNone, err);
}

namespace {

// Writes all of `bytes`, returning how many went out (fewer on a full disk
// or a closed pipe), or -1 with the error.
int64_t WriteAll(int fd, const char* bytes, size_t size, DosError* err) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, bytes + done, size - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) {
      CheckBreak();
      continue;
    }
    if (put < 0 && errno != ENOSPC && errno != EPIPE && errno != EFBIG && done == 0) {
      SetError(err, DosErrorOfErrno(errno));
      return -1;
    }
    break;
  }
  return static_cast<int64_t>(done);
}

// Standard output and standard error: in text mode every LF becomes CR LF,
// and on a terminal the bytes are drawn as a DOS screen shows them. Written
// in slices so that a short write reports the source bytes that went out.
// With `glyphs`, a terminal gets every byte drawn as its glyph, and no line
// feed is translated there.
int32_t WriteTranslated(const Handle& e, const uint8_t* src, uint32_t bytes, bool glyphs, DosError* err) {
  const bool terminal = e.terminal;
  if (e.binary && !terminal) return static_cast<int32_t>(WriteAll(e.fd, reinterpret_cast<const char*>(src), bytes, err));
  constexpr uint32_t kSlice = 4096;
  uint32_t done = 0;
  std::string out;
  while (done < bytes) {
    const uint32_t n = bytes - done < kSlice ? bytes - done : kSlice;
    out.clear();
    for (uint32_t i = 0; i < n; ++i) {
      if (!e.binary && src[done + i] == '\n' && !(terminal && glyphs)) out.push_back('\r');
      out.push_back(static_cast<char>(src[done + i]));
    }
    if (terminal && glyphs) {
      EchoConsoleGlyphs(out.data(), static_cast<uint32_t>(out.size()));
      out = GlyphText(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    } else if (terminal) {
      // The screen model follows what the console shows, so that a comment
      // drawn later continues where this text ends.
      EchoConsoleOutput(out.data(), out.size());
      out = ScreenText(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    }
    const int64_t put = WriteAll(e.fd, out.data(), out.size(), err);
    if (put < 0) return done > 0 ? static_cast<int32_t>(done) : -1;
    if (static_cast<size_t>(put) < out.size()) break;
    done += n;
  }
  return static_cast<int32_t>(done);
}

__attribute__((constructor)) void StartBeforeMain() { StartPlatform(); }

}  // namespace

void EchoTypedText(const char* text, size_t length) {
  if (isatty(1) != 1) return;
  EchoConsoleOutput(text, static_cast<uint32_t>(length));
  const std::string out = ScreenText(reinterpret_cast<const uint8_t*>(text), length);
  WriteAll(1, out.data(), out.size(), nullptr);
}

DosError DosErrorOfErrno(int e) {
  switch (e) {
    case ENOENT: return DosError::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return DosError::kPathNotFound;
    case EMFILE:
    case ENFILE: return DosError::kTooManyOpenFiles;
    case EBADF: return DosError::kInvalidHandle;
    case ENOMEM: return DosError::kInsufficientMemory;
    case EROFS: return DosError::kWriteProtect;
    case EEXIST: return DosError::kFileExists;
    case EIO: return DosError::kGeneralFailure;
    default: return DosError::kAccessDenied;
  }
}

int HostFdOfHandle(DosHandle h) {
  const Handle* e = HandleOf(h);
  return e != nullptr && e->kind == HandleKind::kHost ? e->fd : -1;
}

void ResetHandlesForTests() {
  if (!fileState.ready) return;
  for (DosHandle h = kFirstFile; h < kHandleCount; ++h) {
    Handle& e = fileState.handles[h];
    if (e.kind == HandleKind::kHost) close(e.fd);
    e = Handle{};
  }
  fileState.ready = false;
}

DosHandle DosOpen(const char* name, DosAccess access, DosShare share, DosError* err) {
  CheckBreak();
  EnsureHandles();
  if (TakeInjectedFault(DosCall::kOpen, err)) return kNoHandle;
  ResolvedName r;
  if (!ResolveDosName(name, &r, err)) return kNoHandle;
  if (r.device != DosDevice::kNone) return OpenDevice(r.device, err);
  struct stat st;
  if (!r.exists || stat(r.hostPath.c_str(), &st) != 0) {
    SetError(err, DosError::kFileNotFound);
    return kNoHandle;
  }
  const bool wantWrite = access != DosAccess::kRead;
  if (S_ISDIR(st.st_mode) || (wantWrite && IsReadOnlyMode(st.st_mode))) {
    SetError(err, DosError::kAccessDenied);
    return kNoHandle;
  }
  if (!SharingAllows(st, wantWrite, share)) {
    SetError(err, DosError::kSharingViolation);
    return kNoHandle;
  }
  const int flags = access == DosAccess::kRead ? O_RDONLY : access == DosAccess::kWrite ? O_WRONLY : O_RDWR;
  const int fd = open(r.hostPath.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    SetError(err, DosErrorOfErrno(errno));
    return kNoHandle;
  }
  // Files opened for reading (archives, volumes, list files) are read from
  // start to end: the host may read further ahead.
  if (!wantWrite && S_ISREG(st.st_mode)) (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return AddHostHandle(fd, wantWrite, share, err);
}

namespace {

// Create (truncate) or create only if new, with DOS attributes.
DosHandle CreateFile(const char* name, uint16_t attributes, bool onlyIfNew, DosError* err) {
  CheckBreak();
  EnsureHandles();
  if (TakeInjectedFault(onlyIfNew ? DosCall::kCreateNew : DosCall::kCreate, err)) return kNoHandle;
  // A file cannot be made a directory or a volume label.
  if ((attributes & (kAttrDirectory | kAttrVolume)) != 0) {
    SetError(err, DosError::kAccessDenied);
    return kNoHandle;
  }
  ResolvedName r;
  if (!ResolveDosName(name, &r, err)) return kNoHandle;
  if (r.device != DosDevice::kNone) return OpenDevice(r.device, err);
  struct stat st;
  const bool existed = lstat(r.hostPath.c_str(), &st) == 0;
  if (existed && onlyIfNew) {
    // Also a dangling link: the name is taken.
    SetError(err, DosError::kFileExists);
    return kNoHandle;
  }
  if (existed) {
    if (!MayReplace(st, err)) return kNoHandle;
  }
  const bool readOnly = (attributes & kAttrReadOnly) != 0;
  const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (onlyIfNew ? O_EXCL : O_TRUNC);
  // The descriptor opened here stays writable even for a read-only file.
  const int fd = open(r.hostPath.c_str(), flags, readOnly ? 0444 : 0666);
  if (fd < 0) {
    SetError(err, errno == ELOOP ? DosError::kAccessDenied : DosErrorOfErrno(errno));
    return kNoHandle;
  }
  if (!existed) NoteHostNameAdded(r.hostPath);
  struct stat now;
  if (fstat(fd, &now) == 0 && ModeWithReadOnly(now.st_mode, readOnly) != (now.st_mode & 07777)) {
    fchmod(fd, ModeWithReadOnly(now.st_mode, readOnly));
  }
  StoreAttributes(fd, attributes);
  return AddHostHandle(fd, true, DosShare::kCompatible, err);
}

}  // namespace

DosHandle DosCreate(const char* name, uint16_t attributes, DosError* err) {
  return CreateFile(name, attributes, false, err);
}

DosHandle DosCreateNew(const char* name, uint16_t attributes, DosError* err) {
  return CreateFile(name, attributes, true, err);
}

int32_t DosRead(DosHandle h, void* dest, uint32_t bytes, DosError* err) {
  CheckBreak();
  Handle* e = HandleOf(h);
  if (e == nullptr) {
    SetError(err, DosError::kInvalidHandle);
    return -1;
  }
  if (bytes > 0x7FFFFFFF) bytes = 0x7FFFFFFF;
  if (h >= kFirstFile) {
    if (TakeInjectedFault(DosCall::kRead, err, &bytes)) return -1;
  }
  if (e->kind == HandleKind::kDrop || bytes == 0) return 0;
  const bool regular = e->regular;
  uint8_t* out = static_cast<uint8_t*>(dest);
  // Keys typed after the last key read come first.
  if (h == kStdIn) {
    const size_t ahead = TakeTypedAhead(out, bytes);
    if (ahead > 0) return static_cast<int32_t>(ahead);
  }
  uint32_t done = 0;
  while (done < bytes) {
    // A pipe or a terminal is waited on so that a break ends the wait.
    if (!regular && !WaitReadable(e->fd)) break;
    const ssize_t got = read(e->fd, out + done, bytes - done);
    if (got > 0) {
      done += static_cast<uint32_t>(got);
      if (!regular) break;  // what a pipe or device has now
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) {
      // Interrupted: not restarted when a break is noted.
      e->position = -1;
      CheckBreak();
      continue;
    }
    if (errno == EAGAIN) continue;
    if (done > 0) break;
    e->position = -1;
    SetError(err, DosErrorOfErrno(errno));
    return -1;
  }
  if (e->position >= 0) e->position += done;
  return static_cast<int32_t>(done);
}

namespace {

int32_t WriteBytes(DosHandle h, const void* src, uint32_t bytes, bool glyphs, DosError* err) {
  CheckBreak();
  Handle* e = HandleOf(h);
  if (e == nullptr) {
    SetError(err, DosError::kInvalidHandle);
    return -1;
  }
  if (bytes > 0x7FFFFFFF) bytes = 0x7FFFFFFF;
  if (h >= kFirstFile && TakeInjectedFault(DosCall::kWrite, err)) return -1;
  if (e->kind == HandleKind::kDrop || bytes == 0) return static_cast<int32_t>(bytes);
  if (!e->canWrite) {
    SetError(err, DosError::kAccessDenied);
    return -1;
  }
  if (h == kStdOut || h == kStdErr) return WriteTranslated(*e, static_cast<const uint8_t*>(src), bytes, glyphs, err);
  if (e->timeSet) e->writtenAfterTime = true;
  const int64_t put = WriteAll(e->fd, static_cast<const char*>(src), bytes, err);
  if (put < 0) {
    e->position = -1;
  } else if (e->position >= 0) {
    e->position += put;
  }
  return static_cast<int32_t>(put);
}

}  // namespace

int32_t DosWrite(DosHandle h, const void* src, uint32_t bytes, DosError* err) {
  return WriteBytes(h, src, bytes, false, err);
}

int32_t DosWriteGlyphs(DosHandle h, const void* src, uint32_t bytes, DosError* err) {
  return WriteBytes(h, src, bytes, true, err);
}

int64_t DosSeek(DosHandle h, int32_t offset, DosSeekFrom from, DosError* err) {
  CheckBreak();
  Handle* e = HandleOf(h);
  if (e == nullptr) {
    SetError(err, DosError::kInvalidHandle);
    return -1;
  }
  if (h >= kFirstFile && TakeInjectedFault(DosCall::kSeek, err)) return -1;
  if (e->kind == HandleKind::kDrop || e->character) return 0;
  const int whence = from == DosSeekFrom::kStart ? SEEK_SET : from == DosSeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  // From the start, function 42h takes CX:DX as an unsigned 32-bit
  // position: one of 2 GiB or more lies past the end of any file (reads
  // there get nothing) and is no error. From the current position or the
  // end the offset is signed.
  const off_t distance = from == DosSeekFrom::kStart ? off_t{static_cast<uint32_t>(offset)} : off_t{offset};
  // Where the file already is: no host call. (A position reached by
  // reading or writing is always one the host would give back.)
  if (e->ownsOffset && e->position >= 0 &&
      ((from == DosSeekFrom::kStart && distance == e->position) || (from == DosSeekFrom::kCurrent && distance == 0))) {
    return e->position;
  }
  const off_t at = lseek(e->fd, distance, whence);
  if (at < 0) {
    e->position = -1;
    SetError(err, errno == EINVAL ? DosError::kInvalidFunction : DosErrorOfErrno(errno));
    return -1;
  }
  if (e->ownsOffset) e->position = at;
  return static_cast<int64_t>(at);
}

bool DosClose(DosHandle h, DosError* err) {
  CheckBreak();
  Handle* e = HandleOf(h);
  if (e == nullptr) return SetError(err, DosError::kInvalidHandle);
  if (h >= kFirstFile && TakeInjectedFault(DosCall::kClose, err)) return false;
  bool ok = true;
  if (e->kind == HandleKind::kHost) {
    // A write after the date was set moved it on: set it again.
    if (e->timeSet && e->writtenAfterTime) {
      const timespec times[2] = {{0, UTIME_OMIT}, e->mtime};
      futimens(e->fd, times);
    }
    ok = close(e->fd) == 0 || errno == EINTR;
    if (!ok) SetError(err, DosErrorOfErrno(errno));
  }
  *e = Handle{};
  return ok;
}

bool DosDelete(const char* name, DosError* err) {
  CheckBreak();
  if (TakeInjectedFault(DosCall::kDelete, err)) return false;
  ResolvedName r;
  if (!ResolveDosName(name, &r, err)) return false;
  if (r.device != DosDevice::kNone) return SetError(err, DosError::kAccessDenied);
  struct stat st;
  if (!r.exists || lstat(r.hostPath.c_str(), &st) != 0) return SetError(err, DosError::kFileNotFound);
  if (S_ISDIR(st.st_mode)) return SetError(err, DosError::kAccessDenied);
  if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) return SetError(err, DosError::kAccessDenied);
  if (unlink(r.hostPath.c_str()) != 0) return SetError(err, DosErrorOfErrno(errno));
  NoteHostNameRemoved(r.hostPath);
  return true;
}

bool DosRename(const char* from, const char* to, DosError* err) {
  CheckBreak();
  ResolvedName a, b;
  if (!ResolveDosName(from, &a, err)) return false;
  if (!ResolveDosName(to, &b, err)) return false;
  if (a.device != DosDevice::kNone || b.device != DosDevice::kNone) return SetError(err, DosError::kAccessDenied);
  if (!a.exists) return SetError(err, DosError::kFileNotFound);
  if (b.exists) return SetError(err, DosError::kAccessDenied);
  if (a.drive != b.drive) return SetError(err, DosError::kNotSameDevice);
  if (rename(a.hostPath.c_str(), b.hostPath.c_str()) != 0) return SetError(err, DosErrorOfErrno(errno));
  NoteHostNameRemoved(a.hostPath);
  NoteHostNameAdded(b.hostPath);
  return true;
}

int64_t DosFileLength(DosHandle h, DosError* err) {
  CheckBreak();
  Handle* e = HandleOf(h);
  if (e == nullptr) {
    SetError(err, DosError::kInvalidHandle);
    return -1;
  }
  if (e->kind == HandleKind::kDrop) return 0;
  struct stat st;
  if (fstat(e->fd, &st) != 0) {
    SetError(err, DosErrorOfErrno(errno));
    return -1;
  }
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

bool DosGetFileTime(DosHandle h, uint32_t* dosDateTime, DosError* err) {
  CheckBreak();
  Handle* e = HandleOf(h);
  if (e == nullptr) return SetError(err, DosError::kInvalidHandle);
  struct stat st;
  if (e->kind != HandleKind::kHost || fstat(e->fd, &st) != 0) {
    *dosDateTime = DosDateTimeOf(time(nullptr));
    return true;
  }
  *dosDateTime = DosDateTimeOf(e->timeSet ? e->mtime.tv_sec : st.st_mtime);
  return true;
}

bool DosSetFileTime(DosHandle h, uint32_t dosDateTime, DosError* err) {
  CheckBreak();
  Handle* e = HandleOf(h);
  if (e == nullptr) return SetError(err, DosError::kInvalidHandle);
  if (h >= kFirstFile && TakeInjectedFault(DosCall::kSetFileTime, err)) return false;
  if (e->kind != HandleKind::kHost || e->character) return true;
  const time_t t = TimeOfDosDateTime(dosDateTime);
  if (t == static_cast<time_t>(-1)) return SetError(err, DosError::kInvalidFunction);
  e->mtime = {t, 0};
  e->timeSet = true;
  e->writtenAfterTime = false;
  const timespec times[2] = {{0, UTIME_OMIT}, e->mtime};
  if (futimens(e->fd, times) != 0) return SetError(err, DosErrorOfErrno(errno));
  return true;
}

bool DosIsCharacterDevice(DosHandle h) {
  CheckBreak();
  const Handle* e = HandleOf(h);
  if (e == nullptr) return false;
  return e->kind == HandleKind::kDrop || e->character;
}

void WriteTerminalControl(const char* sequence) {
  const int fd = HostFdOfHandle(kStdOut);
  if (fd >= 0 && isatty(fd) == 1) WriteAll(fd, sequence, std::strlen(sequence), nullptr);
}

void DosSetBinary(DosHandle h, bool binary) {
  if (Handle* e = HandleOf(h)) e->binary = binary;
}
