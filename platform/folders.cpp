// Folder handles: folders held open as host descriptors, and the file
// calls that work on one name inside such a folder.
//
// Every name is reached from the folder's descriptor one component at a
// time (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS where the host
// has it, else openat with O_NOFOLLOW), so a folder swapped for a link after
// it was opened, or a link at the name itself, never carries a create, a
// replacement or a delete anywhere else.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/machine.h"

namespace {

constexpr int kFolderCount = 32;  // folders held open at a time

struct FolderState {
  bool ready = false;
  bool noOpenat2 = false;  // the host refused openat2: openat from then on
  int fds[kFolderCount] = {};
};
FolderState folderState;

void EnsureFolders() {
  if (folderState.ready) return;
  folderState.ready = true;
  for (int& fd : folderState.fds) fd = -1;
}

int FdOfFolder(DosFolder folder) {
  EnsureFolders();
  if (folder < 0 || folder >= kFolderCount) return -1;
  return folderState.fds[folder];
}

DosFolder AddFolder(int fd, DosError* err) {
  EnsureFolders();
  for (DosFolder f = 0; f < kFolderCount; ++f) {
    if (folderState.fds[f] < 0) {
      folderState.fds[f] = fd;
      return f;
    }
  }
  close(fd);
  SetError(err, DosError::kTooManyOpenFiles);
  return kNoFolder;
}

// One component: not empty, no separator, drive colon or dot entry.
bool IsComponent(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "\\/:") == nullptr;
}

// Opens `name` (a host name, one component) inside the folder `dirFd`,
// never through a symbolic link.
int OpenBeneath(int dirFd, const std::string& name, int flags, mode_t mode) {
  flags |= O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
#ifdef SYS_openat2
  if (!folderState.noOpenat2) {
    open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
      const long fd = syscall(SYS_openat2, dirFd, name.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EINTR) continue;
      if (errno == ENOSYS || errno == E2BIG || errno == EPERM) break;
      return -1;
    }
    folderState.noOpenat2 = errno != EPERM;
  }
#endif
  for (;;) {
    const int fd = openat(dirFd, name.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

bool LinkAt(int dirFd, const std::string& host) {
  struct stat st;
  return fstatat(dirFd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The host name of the new file `name` in `dirFd`; kFileExists when some
// form of it is there already.
bool NewHostName(int dirFd, const char* name, std::string* host, DosError* err) {
  if (!FindHostEntryAt(dirFd, name).empty()) return SetError(err, DosError::kFileExists);
  *host = DosNameToHost(name, std::strlen(name));
  return true;
}

// Creates `host` in `dirFd` only if new, with DOS `attributes` and, when
// `like` is given, that file's owner and permissions.
DosHandle CreateAt(int dirFd, const std::string& host, uint16_t attributes, const struct stat* like,
                   DosError* err) {
  const bool readOnly = (attributes & kAttrReadOnly) != 0;
  // The descriptor opened here stays writable even for a read-only file.
  const int fd = OpenBeneath(dirFd, host, O_RDWR | O_CREAT | O_EXCL, readOnly ? 0444 : 0666);
  if (fd < 0) {
    const int e = errno;
    SetError(err, e == EEXIST ? DosError::kFileExists : e == ELOOP ? DosError::kAccessDenied : DosErrorOfErrno(e));
    return kNoHandle;
  }
  NoteHostNameAddedAt(dirFd, host);
  struct stat now;
  if (like != nullptr) {
    // The owner first: a change of owner clears the set-id bits, which a
    // replacement never takes over anyway.
    if (fchown(fd, like->st_uid, like->st_gid) != 0) {
      // Not the owner's to give: the file stays the caller's.
    }
    fchmod(fd, ModeWithReadOnly(like->st_mode & 01777, readOnly));
  } else if (fstat(fd, &now) == 0 && ModeWithReadOnly(now.st_mode, readOnly) != (now.st_mode & 07777)) {
    fchmod(fd, ModeWithReadOnly(now.st_mode, readOnly));
  }
  StoreAttributes(fd, attributes);
  return AddHostHandle(fd, true, DosShare::kCompatible, err);
}

}  // namespace

void ResetFoldersForTests() {
  if (!folderState.ready) return;
  for (int& fd : folderState.fds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

DosFolder DosOpenFolder(const char* path, DosError* err) {
  CheckBreak();
  ResolvedName r;
  if (!ResolveDosName(path[0] != '\0' ? path : ".", &r, err)) return kNoFolder;
  if (r.device != DosDevice::kNone || !r.exists) {
    SetError(err, DosError::kPathNotFound);
    return kNoFolder;
  }
  const int fd = open(r.hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetError(err, errno == EMFILE || errno == ENFILE ? DosError::kTooManyOpenFiles : DosError::kPathNotFound);
    return kNoFolder;
  }
  return AddFolder(fd, err);
}

DosFolder DosOpenFolderIn(DosFolder folder, const char* name, DosError* err) {
  CheckBreak();
  const int dirFd = FdOfFolder(folder);
  if (dirFd < 0) {
    SetError(err, DosError::kInvalidHandle);
    return kNoFolder;
  }
  const std::string host = IsComponent(name) ? FindHostEntryAt(dirFd, name) : "";
  if (host.empty()) {
    SetError(err, DosError::kPathNotFound);
    return kNoFolder;
  }
  const int fd = OpenBeneath(dirFd, host, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) {
    const int e = errno;
    SetError(err, LinkAt(dirFd, host)                ? DosError::kAccessDenied
                  : e == EMFILE || e == ENFILE        ? DosError::kTooManyOpenFiles
                                                      : DosError::kPathNotFound);
    return kNoFolder;
  }
  return AddFolder(fd, err);
}

bool DosMakeFolderIn(DosFolder folder, const char* name, DosError* err) {
  CheckBreak();
  if (TakeInjectedFault(DosCall::kMakeDirectory, err)) return false;
  const int dirFd = FdOfFolder(folder);
  if (dirFd < 0) return SetError(err, DosError::kInvalidHandle);
  if (!IsComponent(name) || DeviceOfComponent(name, std::strlen(name)) != DosDevice::kNone) {
    return SetError(err, DosError::kAccessDenied);
  }
  std::string host;
  if (!NewHostName(dirFd, name, &host, nullptr)) return SetError(err, DosError::kAccessDenied);
  if (mkdirat(dirFd, host.c_str(), 0777) != 0) {
    return SetError(err, errno == EEXIST ? DosError::kAccessDenied : DosErrorOfErrno(errno));
  }
  NoteHostNameAddedAt(dirFd, host);
  return true;
}

void DosCloseFolder(DosFolder folder) {
  const int fd = FdOfFolder(folder);
  if (fd < 0) return;
  close(fd);
  folderState.fds[folder] = -1;
}

bool DosFindIn(DosFolder folder, const char* name, DosEntryInfo* info, DosError* err) {
  CheckBreak();
  *info = DosEntryInfo{};
  const int dirFd = FdOfFolder(folder);
  if (dirFd < 0) return SetError(err, DosError::kInvalidHandle);
  if (!IsComponent(name) || DeviceOfComponent(name, std::strlen(name)) != DosDevice::kNone) {
    return SetError(err, DosError::kFileNotFound);
  }
  const std::string host = FindHostEntryAt(dirFd, name);
  struct stat st;
  if (host.empty() || fstatat(dirFd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return SetError(err, DosError::kFileNotFound);
  }
  info->dateTime = DosDateTimeOf(st.st_mtime);
  if (S_ISLNK(st.st_mode)) {
    info->isLink = true;
    info->attributes = kAttrArchive;
    return true;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return SetError(err, DosError::kFileNotFound);
  const int fd = OpenBeneath(dirFd, host, O_RDONLY | O_NONBLOCK | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0), 0);
  if (fd >= 0) {
    info->attributes = DosAttributesOfFd(fd, st.st_mode);
    close(fd);
  } else {
    info->attributes = static_cast<uint16_t>((S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive) |
                                             (IsReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0));
  }
  return true;
}

DosHandle DosCreateNewIn(DosFolder folder, const char* name, uint16_t attributes, DosError* err) {
  CheckBreak();
  if (TakeInjectedFault(DosCall::kCreateNew, err)) return kNoHandle;
  const int dirFd = FdOfFolder(folder);
  if (dirFd < 0) {
    SetError(err, DosError::kInvalidHandle);
    return kNoHandle;
  }
  // A file cannot be made a directory or a volume label.
  if ((attributes & (kAttrDirectory | kAttrVolume)) != 0 || !IsComponent(name)) {
    SetError(err, DosError::kAccessDenied);
    return kNoHandle;
  }
  const DosDevice device = DeviceOfComponent(name, std::strlen(name));
  if (device != DosDevice::kNone) return OpenDevice(device, err);
  std::string host;
  if (!NewHostName(dirFd, name, &host, err)) return kNoHandle;
  return CreateAt(dirFd, host, attributes, nullptr, err);
}

DosHandle DosCreateReplacementIn(DosFolder folder, const char* name, const char* newName, uint16_t attributes,
                                 DosError* err) {
  CheckBreak();
  if (TakeInjectedFault(DosCall::kCreate, err)) return kNoHandle;
  const int dirFd = FdOfFolder(folder);
  if (dirFd < 0) {
    SetError(err, DosError::kInvalidHandle);
    return kNoHandle;
  }
  if ((attributes & (kAttrDirectory | kAttrVolume)) != 0 || !IsComponent(name) || !IsComponent(newName) ||
      DeviceOfComponent(name, std::strlen(name)) != DosDevice::kNone ||
      DeviceOfComponent(newName, std::strlen(newName)) != DosDevice::kNone) {
    SetError(err, DosError::kAccessDenied);
    return kNoHandle;
  }
  const std::string old = FindHostEntryAt(dirFd, name);
  struct stat st;
  if (old.empty() || fstatat(dirFd, old.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    SetError(err, DosError::kFileNotFound);
    return kNoHandle;
  }
  // Never in place of a link (it may point anywhere), a read-only file or
  // a folder; anything else (a pipe, say) has its name taken over.
  if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) || IsReadOnlyMode(st.st_mode)) {
    SetError(err, DosError::kAccessDenied);
    return kNoHandle;
  }
  if (!SharingAllows(st, true, DosShare::kCompatible)) {
    SetError(err, DosError::kSharingViolation);
    return kNoHandle;
  }
  std::string host;
  if (!NewHostName(dirFd, newName, &host, err)) return kNoHandle;
  return CreateAt(dirFd, host, attributes, &st, err);
}

bool DosReplaceIn(DosFolder folder, const char* newName, const char* name, DosError* err) {
  CheckBreak();
  const int dirFd = FdOfFolder(folder);
  if (dirFd < 0) return SetError(err, DosError::kInvalidHandle);
  if (!IsComponent(name) || !IsComponent(newName)) return SetError(err, DosError::kAccessDenied);
  const std::string from = FindHostEntryAt(dirFd, newName);
  struct stat st;
  if (from.empty() || fstatat(dirFd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return SetError(err, DosError::kFileNotFound);
  }
  if (!S_ISREG(st.st_mode)) return SetError(err, DosError::kAccessDenied);
  std::string to = FindHostEntryAt(dirFd, name);
  const bool existed = !to.empty();
  if (existed) {
    if (fstatat(dirFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) || IsReadOnlyMode(st.st_mode))) {
      return SetError(err, DosError::kAccessDenied);
    }
  } else {
    to = DosNameToHost(name, std::strlen(name));
  }
  if (renameat(dirFd, from.c_str(), dirFd, to.c_str()) != 0) return SetError(err, DosErrorOfErrno(errno));
  NoteHostNameRemovedAt(dirFd, from);
  if (!existed) NoteHostNameAddedAt(dirFd, to);
  return true;
}

bool DosDeleteIn(DosFolder folder, const char* name, DosError* err) {
  CheckBreak();
  if (TakeInjectedFault(DosCall::kDelete, err)) return false;
  const int dirFd = FdOfFolder(folder);
  if (dirFd < 0) return SetError(err, DosError::kInvalidHandle);
  if (!IsComponent(name) || DeviceOfComponent(name, std::strlen(name)) != DosDevice::kNone) {
    return SetError(err, DosError::kAccessDenied);
  }
  const std::string host = FindHostEntryAt(dirFd, name);
  struct stat st;
  if (host.empty() || fstatat(dirFd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return SetError(err, DosError::kFileNotFound);
  }
  if (S_ISDIR(st.st_mode)) return SetError(err, DosError::kAccessDenied);
  if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) return SetError(err, DosError::kAccessDenied);
  if (unlinkat(dirFd, host.c_str(), 0) != 0) return SetError(err, DosErrorOfErrno(errno));
  NoteHostNameRemovedAt(dirFd, host);
  return true;
}
