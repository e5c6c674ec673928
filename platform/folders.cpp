// Folders held by handle, and DOS names walked from the current directory's
// handle (see folders.h).
//
// Every folder on a walk is opened with O_DIRECTORY | O_NOFOLLOW relative
// to the one before, so what the walk ends in is the folder it went
// through, whatever is renamed or swapped meanwhile. Changes (unlinkat,
// renameat2 without replacing, mkdirat) are made on the handle of the
// folder reached. Attributes kept in extended attributes are read through
// /proc/self/fd/N/name, which names the entry by the folder's handle.
// The calls on one name inside a held folder (create, replace, delete,
// look-up) are at the end.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens `name` (a host name, one component) inside the folder `dirFd`,
// never through a symbolic link (below, with the calls on one name).
int OpenBeneath(int dirFd, const std::string& name, int flags, mode_t mode);

struct HeldFolder {
  bool used = false;
  int fd = -1;
  uint8_t drive = 0;
  std::vector<std::string> components;  // host names below the drive root
  std::string name;                      // in its parent; "" for a current folder
  dev_t dev = 0;
  ino_t ino = 0;
};

struct FolderState {
  HeldFolder slots[kFolderSlots];
};
FolderState folderState;

HeldFolder* Held(DosFolder f) {
  if (f.slot < 0 || f.slot >= kFolderSlots || !folderState.slots[f.slot].used) return nullptr;
  return &folderState.slots[f.slot];
}

DosFolder Hold(int fd, uint8_t drive, std::vector<std::string> components, std::string name, DosError* err) {
  for (int i = 0; i < kFolderSlots; ++i) {
    HeldFolder& h = folderState.slots[i];
    if (h.used) continue;
    struct stat st;
    if (fstat(fd, &st) != 0) break;
    h = HeldFolder{true, fd, drive, std::move(components), std::move(name), st.st_dev, st.st_ino};
    return DosFolder{i};
  }
  close(fd);
  SetError(err, DosError::kTooManyOpenFiles);
  return DosFolder{};
}

std::string UpperOf(const std::string& dos) {
  std::string upper;
  for (char c : dos) upper.push_back(static_cast<char>(DosUpper(static_cast<uint8_t>(c))));
  return upper;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The host name in the folder `dirFd` for the DOS component `dosName`: its
// exact UTF-8 form when that exists, else the first (in byte order) entry
// whose DOS form matches ignoring case. Empty when none.
std::string FindEntryAt(int dirFd, const std::string& dosName) {
  const std::string exact = DosNameToHost(dosName.data(), dosName.size());
  struct stat st;
  if (fstatat(dirFd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exact;
  const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return "";
  DIR* d = fdopendir(listFd);
  if (d == nullptr) {
    close(listFd);
    return "";
  }
  const std::string wanted = UpperOf(dosName);
  std::string best;
  std::string dos;
  while (dirent* e = readdir(d)) {
    const std::string host = e->d_name;
    if (host == "." || host == ".." || !HostNameToDos(host, &dos) || UpperOf(dos) != wanted) continue;
    if (best.empty() || host < best) best = host;
  }
  closedir(d);
  return best;
}

// The path that names entry `host` of the folder `dirFd` through its handle.
std::string PathAt(int dirFd, const std::string& host) {
  return "/proc/self/fd/" + std::to_string(dirFd) + (host.empty() ? "" : "/" + host);
}

// True when the process's working directory lies inside the current
// drive's folder, so that the handle "." stands for the drive's current
// directory.
bool WorkingDirectoryIsCurrent(uint8_t drive) {
  char cwd[kHostPathMax];
  if (getcwd(cwd, sizeof cwd) == nullptr) return false;
  const std::string& root = DriveRoot(drive);
  const std::string here = cwd;
  return root == "/" || here == root || here.compare(0, root.size() + 1, root + "/") == 0;
}

// A name walked to the folder that holds its last component.
struct WalkedName {
  int dirFd = -1;                       // the folder reached (the caller closes it)
  uint8_t drive = 0;
  std::vector<std::string> components;  // the folder's host names below the drive root
  std::string last;                     // the last component (DOS bytes); "" for the folder itself
  bool fromHere = false;                // walked from the current directory's handle
};

// Walks the folders of `dosName` (see folders.h). Fails with kPathNotFound
// when the drive does not exist or a folder on the way is missing, not a
// folder, or a link.
bool WalkToParent(const char* dosName, WalkedName* out, DosError* err) {
  const size_t length = std::strlen(dosName);
  if (length == 0) return SetError(err, DosError::kFileNotFound);
  const uint8_t currentDrive = DosCurrentDrive();
  uint8_t drive = currentDrive;
  size_t p = 0;
  if (length >= 2 && dosName[1] == ':') {
    const uint8_t letter = DosUpper(static_cast<uint8_t>(dosName[0]));
    if (letter < 'A' || letter > 'Z') return SetError(err, DosError::kPathNotFound);
    drive = static_cast<uint8_t>(letter - 'A');
    p = 2;
  }
  const std::string& root = DriveRoot(drive);
  if (root.empty()) return SetError(err, DosError::kPathNotFound);
  const bool absolute = p < length && IsSeparator(dosName[p]);
  std::vector<std::string> parts;
  while (p < length) {
    size_t end = p;
    while (end < length && !IsSeparator(dosName[end])) ++end;
    if (end > p) parts.emplace_back(dosName + p, end - p);
    p = end + 1;
  }
  std::string last;
  if (!parts.empty()) {
    last = parts.back();
    parts.pop_back();
  }

  // Where the walk starts: the current directory's handle for a relative
  // name and for an absolute one through the current directory, else the
  // drive's root (or another drive's current directory) by its path.
  const std::vector<std::string>& current = DriveCurrentDirectory(drive);
  size_t skip = 0;
  bool fromHere = false;
  if (drive == currentDrive && WorkingDirectoryIsCurrent(drive)) {
    if (!absolute) {
      fromHere = true;
    } else if (parts.size() >= current.size()) {
      fromHere = true;
      std::string dos;
      for (size_t i = 0; i < current.size() && fromHere; ++i) {
        fromHere = HostNameToDos(current[i], &dos) && UpperOf(dos) == UpperOf(parts[i]);
      }
      if (fromHere) skip = current.size();
    }
  }
  std::vector<std::string> components;
  int fd = -1;
  if (fromHere) {
    fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    components = current;
  } else {
    if (!absolute) components = current;
    fd = open(JoinHostPath(root, components).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return SetError(err, DosError::kPathNotFound);

  // Below the current directory a link is never followed: that is where a
  // folder can be swapped under the program's feet. A name from a drive's
  // root (a PATH directory, COMSPEC) is the user's own setting and is
  // walked as the host resolves it.
  const int flags = fromHere ? kDirectoryFlags : kDirectoryFlags & ~O_NOFOLLOW;
  auto step = [&](const std::string& part) {
    if (part == ".") return true;
    if (part == "..") {
      if (components.empty()) return true;  // the root has no parent on a drive
      const int up = openat(fd, "..", flags);
      if (up < 0) return false;
      close(fd);
      fd = up;
      components.pop_back();
      return true;
    }
    const std::string host = FindEntryAt(fd, part);
    if (host.empty()) return false;
    const int next = openat(fd, host.c_str(), flags);
    if (next < 0) return false;
    close(fd);
    fd = next;
    components.push_back(host);
    return true;
  };
  for (size_t i = skip; i < parts.size(); ++i) {
    if (!step(parts[i])) {
      close(fd);
      return SetError(err, DosError::kPathNotFound);
    }
  }
  if (last == "." || last == "..") {
    if (!step(last)) {
      close(fd);
      return SetError(err, DosError::kPathNotFound);
    }
    last.clear();
  }
  out->dirFd = fd;
  out->drive = drive;
  out->components = std::move(components);
  out->last = std::move(last);
  out->fromHere = fromHere;
  return true;
}

// The entries of `dirFd` as a directory search for ordinary files sees them.
struct FileEntry {
  std::string host;
  std::string dos;
  std::string key;  // DOS upper case, for sorting
  uint16_t attributes = 0;
};

std::vector<FileEntry> OrdinaryFiles(int dirFd, const std::string& mask) {
  std::vector<FileEntry> files;
  const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return files;
  DIR* d = fdopendir(listFd);
  if (d == nullptr) {
    close(listFd);
    return files;
  }
  std::string dos;
  while (dirent* e = readdir(d)) {
    const std::string host = e->d_name;
    if (host == "." || host == "..") continue;
    if (!HostNameToDos(host, &dos) || dos.size() > 79 || !MatchDosPattern(mask, dos)) continue;
    // A link to a file shows as the file; a link to a folder, a dangling
    // link and anything but a plain file is no ordinary file.
    struct stat st;
    if (fstatat(dirFd, host.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    const uint16_t attributes = DosAttributesOf(PathAt(dirFd, host).c_str(), st.st_mode);
    if ((attributes & (kAttrHidden | kAttrSystem)) != 0) continue;
    files.push_back(FileEntry{host, dos, UpperOf(dos), attributes});
  }
  closedir(d);
  std::sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) {
    return a.key != b.key ? a.key < b.key : a.dos < b.dos;
  });
  return files;
}

// The folder part of `pattern` ("sub\", "C:" or empty).
std::string FolderPart(const char* pattern) {
  const std::string text = pattern;
  const size_t cut = text.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
}

bool IsDevice(const std::string& component) {
  return DeviceOfComponent(component.data(), component.size()) != DosDevice::kNone;
}

// Renames without replacing; file systems without that flag get a check
// first.
int RenameNoReplace(int fromFd, const char* from, int toFd, const char* to) {
  if (renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st;
  if (fstatat(toFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(fromFd, from, toFd, to);
}

}  // namespace

// ---- Folders held open ------------------------------------------------------------

DosFolder DosOpenCurrentFolder(DosError* err) {
  CheckBreak();
  const uint8_t drive = DosCurrentDrive();
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetError(err, DosErrorOfErrno(errno));
    return DosFolder{};
  }
  return Hold(fd, drive, DriveCurrentDirectory(drive), "", err);
}

DosFolder DosOpenSubfolder(DosFolder parent, const char* name, DosError* err) {
  CheckBreak();
  const HeldFolder* p = Held(parent);
  if (p == nullptr) {
    SetError(err, DosError::kInvalidHandle);
    return DosFolder{};
  }
  const std::string dos = name;
  if (dos.empty() || dos == "." || dos == ".." || dos.find_first_of("\\/:") != std::string::npos || IsDevice(dos)) {
    SetError(err, DosError::kPathNotFound);
    return DosFolder{};
  }
  // The folder's index answers a lookup in another case without reading
  // the folder each time (a walk per member of a large extraction).
  const std::string host = FindHostEntryAt(p->fd, dos);
  const int fd = host.empty() ? -1 : OpenBeneath(p->fd, host, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) {
    SetError(err, DosError::kPathNotFound);
    return DosFolder{};
  }
  std::vector<std::string> components = p->components;
  components.push_back(host);
  return Hold(fd, p->drive, std::move(components), host, err);
}

DosFolder DosMakeHiddenFolder(DosFolder parent, DosError* err) {
  CheckBreak();
  if (TakeInjectedFault(DosCall::kMakeDirectory, err)) return DosFolder{};
  const HeldFolder* p = Held(parent);
  if (p == nullptr) {
    SetError(err, DosError::kInvalidHandle);
    return DosFolder{};
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint8_t random[6] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      for (uint8_t& r : random) r = static_cast<uint8_t>(attempt * 37 + getpid() + (&r - random) * 11);
    }
    std::string name = ".zok-kept-";
    for (uint8_t r : random) name.push_back(static_cast<char>('a' + r % 26));
    if (mkdirat(p->fd, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      SetError(err, DosErrorOfErrno(errno));
      return DosFolder{};
    }
    const int fd = openat(p->fd, name.c_str(), kDirectoryFlags);
    struct stat st;
    // Made here just now: it must be a folder of ours, and empty.
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_uid != geteuid() || st.st_nlink != 2) {
      if (fd >= 0) close(fd);
      SetError(err, DosError::kAccessDenied);
      return DosFolder{};
    }
    StoreAttributes(fd, kAttrHidden);
    std::vector<std::string> components = p->components;
    components.push_back(name);
    return Hold(fd, p->drive, std::move(components), name, err);
  }
  SetError(err, DosError::kAccessDenied);
  return DosFolder{};
}

std::string DosFolderName(DosFolder f) {
  const HeldFolder* h = Held(f);
  return h != nullptr ? h->name : std::string();
}

bool DosEnterFolder(DosFolder f, DosError* err) {
  CheckBreak();
  const HeldFolder* h = Held(f);
  if (h == nullptr) return SetError(err, DosError::kInvalidHandle);
  if (h->drive != DosCurrentDrive()) return SetError(err, DosError::kPathNotFound);
  if (fchdir(h->fd) != 0) return SetError(err, DosError::kPathNotFound);
  DriveCurrentDirectory(h->drive) = h->components;
  return true;
}

bool DosRemoveEmptyFolder(DosFolder parent, DosFolder f, DosError* err) {
  CheckBreak();
  const HeldFolder* p = Held(parent);
  const HeldFolder* h = Held(f);
  if (p == nullptr || h == nullptr || h->name.empty()) return SetError(err, DosError::kInvalidHandle);
  struct stat st;
  if (fstatat(p->fd, h->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_dev != h->dev || st.st_ino != h->ino) {
    return SetError(err, DosError::kPathNotFound);
  }
  if (unlinkat(p->fd, h->name.c_str(), AT_REMOVEDIR) != 0) return SetError(err, DosError::kAccessDenied);
  return true;
}

bool DosFolderStillIn(DosFolder parent, DosFolder child) {
  const HeldFolder* p = Held(parent);
  const HeldFolder* h = Held(child);
  if (p == nullptr || h == nullptr || h->name.empty()) return false;
  struct stat st;
  return fstatat(p->fd, h->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
         st.st_dev == h->dev && st.st_ino == h->ino;
}

void DosCloseFolder(DosFolder f) {
  HeldFolder* h = Held(f);
  if (h == nullptr) return;
  close(h->fd);
  *h = HeldFolder{};
}

std::vector<std::string> DosFolderFiles(DosFolder f, const char* mask) {
  CheckBreak();
  std::vector<std::string> names;
  const HeldFolder* h = Held(f);
  if (h == nullptr) return names;
  for (const FileEntry& e : OrdinaryFiles(h->fd, mask)) names.push_back(e.host);
  return names;
}

bool DosMoveName(DosFolder from, const std::string& name, DosFolder to, DosError* err) {
  CheckBreak();
  const HeldFolder* a = Held(from);
  const HeldFolder* b = Held(to);
  if (a == nullptr || b == nullptr) return SetError(err, DosError::kInvalidHandle);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return SetError(err, DosError::kFileNotFound);
  }
  if (RenameNoReplace(a->fd, name.c_str(), b->fd, name.c_str()) != 0) return SetError(err, DosErrorOfErrno(errno));
  return true;
}

void ResetFoldersForTests() {
  for (HeldFolder& h : folderState.slots) {
    if (h.used) close(h.fd);
    h = HeldFolder{};
  }
}

// ---- DOS names at the current directory ----------------------------------------

int OpenFileAt(const char* dosName, int flags, DosError* err) {
  WalkedName w;
  if (!WalkToParent(dosName, &w, err)) return -1;
  if (w.last.empty() || IsDevice(w.last)) {
    close(w.dirFd);
    SetError(err, DosError::kAccessDenied);
    return -1;
  }
  const std::string host = FindEntryAt(w.dirFd, w.last);
  const int fd = host.empty() ? -1 : openat(w.dirFd, host.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  const int e = errno;
  close(w.dirFd);
  if (fd < 0) SetError(err, host.empty() ? DosError::kFileNotFound : DosErrorOfErrno(e));
  return fd;
}

bool DosFindFilesAt(const char* pattern, std::vector<std::string>* names, DosError* err) {
  CheckBreak();
  names->clear();
  WalkedName w;
  if (!WalkToParent(pattern, &w, err)) return false;
  const std::string folder = FolderPart(pattern);
  if (!w.last.empty()) {
    for (const FileEntry& e : OrdinaryFiles(w.dirFd, w.last)) names->push_back(folder + e.dos);
  }
  close(w.dirFd);
  return !names->empty() || SetError(err, DosError::kNoMoreFiles);
}

bool DosDeleteAt(const char* name, DosError* err) {
  CheckBreak();
  if (TakeInjectedFault(DosCall::kDelete, err)) return false;
  WalkedName w;
  if (!WalkToParent(name, &w, err)) return false;
  DosError e = DosError::kNone;
  const std::string host = w.last.empty() || IsDevice(w.last) ? "" : FindEntryAt(w.dirFd, w.last);
  struct stat st;
  if (w.last.empty() || IsDevice(w.last)) {
    e = DosError::kAccessDenied;
  } else if (host.empty() || fstatat(w.dirFd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    e = DosError::kFileNotFound;
  } else if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
    e = DosError::kAccessDenied;
  } else if (unlinkat(w.dirFd, host.c_str(), 0) != 0) {
    e = DosErrorOfErrno(errno);
  }
  close(w.dirFd);
  return e == DosError::kNone || SetError(err, e);
}

bool DosRenameAt(const char* from, const char* to, DosError* err) {
  CheckBreak();
  WalkedName a, b;
  if (!WalkToParent(from, &a, err)) return false;
  if (!WalkToParent(to, &b, err)) {
    close(a.dirFd);
    return false;
  }
  DosError e = DosError::kNone;
  const std::string source = a.last.empty() || IsDevice(a.last) ? "" : FindEntryAt(a.dirFd, a.last);
  if (a.last.empty() || b.last.empty() || IsDevice(a.last) || IsDevice(b.last)) {
    e = DosError::kAccessDenied;
  } else if (source.empty()) {
    e = DosError::kFileNotFound;
  } else if (a.drive != b.drive) {
    e = DosError::kNotSameDevice;
  } else if (!FindEntryAt(b.dirFd, b.last).empty()) {
    e = DosError::kAccessDenied;  // the host would replace it; DOS refuses
  } else {
    const std::string target = DosNameToHost(b.last.data(), b.last.size());
    if (RenameNoReplace(a.dirFd, source.c_str(), b.dirFd, target.c_str()) != 0) {
      e = errno == EEXIST ? DosError::kAccessDenied : DosErrorOfErrno(errno);
    }
  }
  close(a.dirFd);
  close(b.dirFd);
  return e == DosError::kNone || SetError(err, e);
}

bool DosRemoveDirectoryAt(const char* name, DosError* err) {
  CheckBreak();
  WalkedName w;
  if (!WalkToParent(name, &w, err)) return false;
  DosError e = DosError::kNone;
  const std::string host = w.last.empty() || IsDevice(w.last) ? "" : FindEntryAt(w.dirFd, w.last);
  struct stat st, here;
  if (w.last.empty()) {
    e = DosError::kAccessDenied;  // a root, ".", "..": never the folder walked through
  } else if (host.empty() || fstatat(w.dirFd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
             !S_ISDIR(st.st_mode)) {
    e = DosError::kPathNotFound;
  } else if (stat(".", &here) == 0 && here.st_dev == st.st_dev && here.st_ino == st.st_ino) {
    e = DosError::kAccessDenied;  // the current directory cannot go
  } else if (unlinkat(w.dirFd, host.c_str(), AT_REMOVEDIR) != 0) {
    e = DosError::kAccessDenied;
  }
  close(w.dirFd);
  return e == DosError::kNone || SetError(err, e);
}

bool DosChangeDirectoryAt(const char* path, DosError* err) {
  CheckBreak();
  WalkedName w;
  if (!WalkToParent(path, &w, err)) return false;
  int fd = w.dirFd;
  if (!w.last.empty()) {
    const std::string host = IsDevice(w.last) ? "" : FindEntryAt(w.dirFd, w.last);
    const int flags = w.fromHere ? kDirectoryFlags : kDirectoryFlags & ~O_NOFOLLOW;
    fd = host.empty() ? -1 : openat(w.dirFd, host.c_str(), flags);
    close(w.dirFd);
    if (fd < 0) return SetError(err, DosError::kPathNotFound);
    w.components.push_back(host);
  }
  bool ok = true;
  if (w.drive == DosCurrentDrive()) ok = fchdir(fd) == 0;
  close(fd);
  if (!ok) return SetError(err, DosError::kPathNotFound);
  DriveCurrentDirectory(w.drive) = w.components;
  return true;
}

bool DosGetAttributesAt(const char* name, uint16_t* attributes, DosError* err) {
  CheckBreak();
  WalkedName w;
  if (!WalkToParent(name, &w, err)) return false;
  const std::string host = w.last.empty() || IsDevice(w.last) ? "" : FindEntryAt(w.dirFd, w.last);
  struct stat st;
  const bool found = !host.empty() && fstatat(w.dirFd, host.c_str(), &st, 0) == 0;
  if (found) *attributes = DosAttributesOf(PathAt(w.dirFd, host).c_str(), st.st_mode);
  close(w.dirFd);
  return found || SetError(err, DosError::kFileNotFound);
}

bool DosReadFileAt(const char* name, uint32_t limit, std::string* contents, DosError* err) {
  CheckBreak();
  contents->clear();
  const int fd = OpenFileAt(name, O_RDONLY | O_NONBLOCK, err);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return SetError(err, DosError::kAccessDenied);
  }
  char buffer[4096];
  while (contents->size() < limit) {
    const size_t want = std::min<size_t>(sizeof buffer, limit - contents->size());
    const ssize_t got = read(fd, buffer, want);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    contents->append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return true;
}

// ---- Names inside a folder held open ----------------------------------------------
//
// Each name is reached from the folder's descriptor as one component
// (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS where the host has
// it, else openat with O_NOFOLLOW), and the lookup ignoring case uses the
// folder's index (names.cpp), which the changes made here keep in step.

namespace {

struct HandleFolderState {
  bool noOpenat2 = false;  // the host refused openat2: openat from then on
};
HandleFolderState handleFolderState;

int FolderFd(DosFolder f) {
  const HeldFolder* h = Held(f);
  return h != nullptr ? h->fd : -1;
}

// One component: not empty, no separator, drive colon or dot entry.
bool IsComponent(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "\\/:") == nullptr;
}

int OpenBeneath(int dirFd, const std::string& name, int flags, mode_t mode) {
  flags |= O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
#ifdef SYS_openat2
  if (!handleFolderState.noOpenat2) {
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
    handleFolderState.noOpenat2 = errno != EPERM;
  }
#endif
  for (;;) {
    const int fd = openat(dirFd, name.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// The host name of the new file `name` in `dirFd`; kFileExists when some
// form of it is there already.
bool NewHostName(int dirFd, const char* name, std::string* host, DosError* err) {
  // The exact form taken is left to the create-only-if-new call.
  if (HostNameTakenAt(dirFd, name)) return SetError(err, DosError::kFileExists);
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
  NoteHostFileAddedAt(dirFd, host);
  struct stat now;
  const bool known = fstat(fd, &now) == 0;
  if (like != nullptr) {
    // The owner first: a change of owner clears the set-id bits, which a
    // replacement never takes over anyway.
    if ((!known || now.st_uid != like->st_uid || now.st_gid != like->st_gid) &&
        fchown(fd, like->st_uid, like->st_gid) != 0) {
      // Not the owner's to give: the file stays the caller's.
    }
    const mode_t mode = ModeWithReadOnly(like->st_mode & 01777, readOnly);
    if (!known || (now.st_mode & 07777) != mode) fchmod(fd, mode);
  } else if (known && ModeWithReadOnly(now.st_mode, readOnly) != (now.st_mode & 07777)) {
    fchmod(fd, ModeWithReadOnly(now.st_mode, readOnly));
  }
  StoreNewFileAttributes(fd, attributes);
  // Owner and mode may have changed since; the handle needs only what the
  // file is (a regular file) and which it is.
  return AddHostHandleOf(fd, known ? &now : nullptr, true, DosShare::kCompatible, err);
}

}  // namespace

DosFolder DosOpenFolder(const char* path, DosError* err) {
  CheckBreak();
  ResolvedName r;
  if (!ResolveDosName(path[0] != '\0' ? path : ".", &r, err)) return DosFolder{};
  if (r.device != DosDevice::kNone || !r.exists) {
    SetError(err, DosError::kPathNotFound);
    return DosFolder{};
  }
  const int fd = open(r.hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetError(err, errno == EMFILE || errno == ENFILE ? DosError::kTooManyOpenFiles : DosError::kPathNotFound);
    return DosFolder{};
  }
  return Hold(fd, r.drive, r.components, r.components.empty() ? "" : r.components.back(), err);
}

bool DosMakeFolderIn(DosFolder folder, const char* name, DosError* err) {
  CheckBreak();
  if (TakeInjectedFault(DosCall::kMakeDirectory, err)) return false;
  const int dirFd = FolderFd(folder);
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

bool DosFindIn(DosFolder folder, const char* name, DosEntryInfo* info, DosError* err) {
  CheckBreak();
  *info = DosEntryInfo{};
  const int dirFd = FolderFd(folder);
  if (dirFd < 0) return SetError(err, DosError::kInvalidHandle);
  if (!IsComponent(name) || DeviceOfComponent(name, std::strlen(name)) != DosDevice::kNone) {
    return SetError(err, DosError::kFileNotFound);
  }
  struct stat st;
  const std::string host = FindHostEntryAt(dirFd, name, &st);
  if (host.empty()) return SetError(err, DosError::kFileNotFound);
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
  const int dirFd = FolderFd(folder);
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
  const int dirFd = FolderFd(folder);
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
  struct stat st;
  const std::string old = FindHostEntryAt(dirFd, name, &st);
  if (old.empty()) {
    SetError(err, DosError::kFileNotFound);
    return kNoHandle;
  }
  // Anything MayReplace allows (a pipe, say) has its name taken over.
  if (!MayReplace(st, err)) return kNoHandle;
  std::string host;
  if (!NewHostName(dirFd, newName, &host, err)) return kNoHandle;
  return CreateAt(dirFd, host, attributes, &st, err);
}

bool DosReplaceIn(DosFolder folder, const char* newName, const char* name, DosError* err) {
  CheckBreak();
  const int dirFd = FolderFd(folder);
  if (dirFd < 0) return SetError(err, DosError::kInvalidHandle);
  if (!IsComponent(name) || !IsComponent(newName)) return SetError(err, DosError::kAccessDenied);
  struct stat st;
  const std::string from = FindHostEntryAt(dirFd, newName, &st);
  if (from.empty()) return SetError(err, DosError::kFileNotFound);
  if (!S_ISREG(st.st_mode)) return SetError(err, DosError::kAccessDenied);
  std::string to = FindHostEntryAt(dirFd, name, &st);
  const bool existed = !to.empty();
  if (existed) {
    if (NeverReplaced(st.st_mode)) return SetError(err, DosError::kAccessDenied);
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
  const int dirFd = FolderFd(folder);
  if (dirFd < 0) return SetError(err, DosError::kInvalidHandle);
  if (!IsComponent(name) || DeviceOfComponent(name, std::strlen(name)) != DosDevice::kNone) {
    return SetError(err, DosError::kAccessDenied);
  }
  struct stat st;
  const std::string host = FindHostEntryAt(dirFd, name, &st);
  if (host.empty()) return SetError(err, DosError::kFileNotFound);
  if (S_ISDIR(st.st_mode)) return SetError(err, DosError::kAccessDenied);
  if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) return SetError(err, DosError::kAccessDenied);
  if (unlinkat(dirFd, host.c_str(), 0) != 0) return SetError(err, DosErrorOfErrno(errno));
  NoteHostNameRemovedAt(dirFd, host);
  return true;
}
