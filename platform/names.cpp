// DOS names over host paths: the emulated drives, their current
// directories, device names and the case-insensitive lookup of each
// component.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"

namespace {

struct DriveState {
  bool ready = false;
  std::string root[kDriveCount];                    // host folder, "" none
  std::vector<std::string> current[kDriveCount];    // current directory
  uint8_t currentDrive = 2;
};
DriveState driveState;

void EnsureDrives() {
  if (!driveState.ready) InitDrives();
}

std::vector<std::string> SplitHostPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t at = path.find('/', start);
    if (at == std::string::npos) at = path.size();
    if (at > start) parts.push_back(path.substr(start, at - start));
    start = at + 1;
  }
  return parts;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string UpperDos(const std::string& dosName) {
  std::string upper;
  for (char c : dosName) upper.push_back(static_cast<char>(DosUpper(static_cast<uint8_t>(c))));
  return upper;
}

// The case-insensitive index of each folder looked into: DOS upper-case
// name -> the first (in byte order) host name with that form, and how many
// host names share the form. Folders are told apart by device and inode, so
// a folder reached by a path and the same one held open as a handle share
// one index. An index stays valid while the folder's modification time is
// the one recorded, and the layer's own changes keep it up to date
// (NoteHostNameAdded), so that creating many files in one folder, or in
// several in turn, does not read any of them again each time.
//
// Modification times are coarse (a clock tick): a change by another
// program in the same tick as the last reading would go unseen. So an index
// read while the folder's time is recent is used once and not kept, unless
// that recent time is the layer's own last change to it. A name the index
// misses is created only if new, so a stale miss never replaces anything.
struct NameForms {
  std::string first;   // the first host name in byte order
  uint32_t count = 0;  // host names of this DOS form
};

struct FolderIndex {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime = {};
  bool valid = false;
  uint64_t used = 0;  // when last used, for reuse of the oldest
  std::unordered_map<std::string, NameForms> byUpper;
};

struct OwnChange {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime = {};  // the folder's time after the layer's last change
};

constexpr size_t kIndexedFolders = 64;  // indexes kept; the oldest is reused
constexpr size_t kOwnChanges = 256;     // folders whose last own change is kept
constexpr int64_t kRecentNanoseconds = 100'000'000;  // well above a clock tick

struct IndexState {
  std::vector<FolderIndex> folders;
  std::vector<OwnChange> ownChanges;
  uint64_t clock = 0;
};
IndexState indexState;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool IsRecent(const timespec& t) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t age = (static_cast<int64_t>(now.tv_sec) - t.tv_sec) * 1'000'000'000 + (now.tv_nsec - t.tv_nsec);
  return age < kRecentNanoseconds;
}

FolderIndex* FindIndex(const struct stat& st) {
  for (FolderIndex& x : indexState.folders) {
    if (x.dev == st.st_dev && x.ino == st.st_ino) return &x;
  }
  return nullptr;
}

OwnChange* FindOwnChange(const struct stat& st) {
  for (OwnChange& c : indexState.ownChanges) {
    if (c.dev == st.st_dev && c.ino == st.st_ino) return &c;
  }
  return nullptr;
}

void RecordOwnChange(const struct stat& st) {
  OwnChange* c = FindOwnChange(st);
  if (c == nullptr) {
    if (indexState.ownChanges.size() >= kOwnChanges) indexState.ownChanges.clear();
    indexState.ownChanges.push_back(OwnChange{st.st_dev, st.st_ino, {}});
    c = &indexState.ownChanges.back();
  }
  c->mtime = st.st_mtim;
}

void IndexEntry(FolderIndex* x, const std::string& name) {
  std::string dos;
  if (name == "." || name == ".." || !HostNameToDos(name, &dos)) return;
  NameForms& forms = x->byUpper[UpperDos(dos)];
  if (forms.count == 0 || name < forms.first) forms.first = name;
  ++forms.count;
}

// Takes `name` out of the index; false when the index can no longer tell
// which name of that form comes first.
bool UnindexEntry(FolderIndex* x, const std::string& name) {
  std::string dos;
  if (name == "." || name == ".." || !HostNameToDos(name, &dos)) return true;
  auto it = x->byUpper.find(UpperDos(dos));
  if (it == x->byUpper.end()) return true;
  if (--it->second.count == 0) {
    x->byUpper.erase(it);
    return true;
  }
  return it->second.first != name;
}

// The index of the folder open as `dirFd`, read again when it is stale.
const FolderIndex* IndexOf(int dirFd) {
  struct stat st;
  if (fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  FolderIndex* x = FindIndex(st);
  if (x != nullptr && x->valid && SameTime(x->mtime, st.st_mtim)) {
    x->used = ++indexState.clock;
    return x;
  }
  if (x == nullptr) {
    if (indexState.folders.size() < kIndexedFolders) {
      indexState.folders.emplace_back();
      x = &indexState.folders.back();
    } else {
      x = &indexState.folders[0];
      for (FolderIndex& other : indexState.folders) {
        if (other.used < x->used) x = &other;
      }
    }
  }
  *x = FolderIndex{};
  x->dev = st.st_dev;
  x->ino = st.st_ino;
  x->mtime = st.st_mtim;
  x->used = ++indexState.clock;
  const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (d == nullptr) {
    if (listFd >= 0) close(listFd);
    return nullptr;
  }
  while (dirent* e = readdir(d)) IndexEntry(x, e->d_name);
  closedir(d);
  const OwnChange* own = FindOwnChange(st);
  x->valid = !IsRecent(st.st_mtim) || (own != nullptr && SameTime(own->mtime, st.st_mtim));
  return x;
}

// Records the layer's own change to the folder open as `dirFd` (its time
// now), and keeps the index in step when it was current just before.
void NoteOwnChange(int dirFd, const std::string& name, bool added) {
  struct stat st;
  if (fstat(dirFd, &st) != 0) return;
  RecordOwnChange(st);
  FolderIndex* x = FindIndex(st);
  if (x == nullptr || !x->valid) return;
  if (added) {
    IndexEntry(x, name);
  } else if (!UnindexEntry(x, name)) {
    x->valid = false;
    return;
  }
  x->mtime = st.st_mtim;
}

int OpenFolderPath(const std::string& dir) {
  return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The host name in folder `dir` for the DOS component `dosName`: the exact
// UTF-8 form when it exists, else the first (in byte order) entry whose
// DOS form matches ignoring case. Empty when none.
std::string FindHostEntry(const std::string& dir, const std::string& dosName) {
  const std::string exact = DosNameToHost(dosName.data(), dosName.size());
  struct stat st;
  if (lstat(JoinHostPath(dir, {exact}).c_str(), &st) == 0) return exact;
  const int fd = OpenFolderPath(dir);
  if (fd < 0) return "";
  std::string found = FindHostEntryAt(fd, dosName);
  close(fd);
  return found;
}

void SplitLast(const std::string& hostPath, std::string* dir, std::string* name) {
  const size_t slash = hostPath.rfind('/');
  *dir = slash == 0 ? "/" : hostPath.substr(0, slash);
  *name = hostPath.substr(slash + 1);
}

bool IsHostDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string JoinHostPath(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const std::string& c : components) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    path += c;
  }
  return path;
}

void InitDrives() {
  driveState = DriveState{};
  driveState.ready = true;
  const MachineSettings& m = Machine();
  for (int d = 0; d < kDriveCount; ++d) {
    if (m.driveRoot[d][0] == '\0') continue;
    char real[PATH_MAX];
    driveState.root[d] = realpath(m.driveRoot[d], real) != nullptr ? real : m.driveRoot[d];
  }
  driveState.currentDrive = m.currentDrive;
  // The current drive starts in the host's working directory when that
  // lies inside its folder.
  char cwd[PATH_MAX];
  const std::string& root = driveState.root[m.currentDrive];
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    const std::string here = cwd;
    if (root == "/") {
      driveState.current[m.currentDrive] = SplitHostPath(here);
    } else if (here.compare(0, root.size(), root) == 0 && (here.size() == root.size() || here[root.size()] == '/')) {
      driveState.current[m.currentDrive] = SplitHostPath(here.substr(root.size()));
    }
  }
}

void ResetDrivesForTests() {
  driveState = DriveState{};
  indexState = IndexState{};
}

std::string FindHostEntryAt(int dirFd, const std::string& dosName, struct stat* found) {
  const std::string exact = DosNameToHost(dosName.data(), dosName.size());
  struct stat own;
  struct stat* st = found != nullptr ? found : &own;
  if (fstatat(dirFd, exact.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) return exact;
  const FolderIndex* index = IndexOf(dirFd);
  if (index == nullptr) return "";
  auto it = index->byUpper.find(UpperDos(dosName));
  if (it == index->byUpper.end()) return "";
  // The index may be a tick behind a change by another program.
  if (fstatat(dirFd, it->second.first.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return "";
  return it->second.first;
}

bool HostNameTakenAt(int dirFd, const std::string& dosName) {
  const FolderIndex* index = IndexOf(dirFd);
  struct stat st;
  if (index == nullptr) {
    const std::string exact = DosNameToHost(dosName.data(), dosName.size());
    return fstatat(dirFd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  auto it = index->byUpper.find(UpperDos(dosName));
  if (it == index->byUpper.end()) return false;
  // The index may be a tick behind a change by another program.
  return fstatat(dirFd, it->second.first.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void NoteHostFileAddedAt(int dirFd, const std::string& hostName) { NoteOwnChange(dirFd, hostName, true); }

void NoteHostNameAddedAt(int dirFd, const std::string& hostName) {
  NoteOwnChange(dirFd, hostName, true);
  // A folder just made is the layer's own too.
  struct stat st;
  if (fstatat(dirFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) RecordOwnChange(st);
}

void NoteHostNameRemovedAt(int dirFd, const std::string& hostName) { NoteOwnChange(dirFd, hostName, false); }

void NoteHostNameAdded(const std::string& hostPath) {
  std::string dir, name;
  SplitLast(hostPath, &dir, &name);
  const int fd = OpenFolderPath(dir);
  if (fd < 0) return;
  NoteHostNameAddedAt(fd, name);
  close(fd);
}

void NoteHostNameRemoved(const std::string& hostPath) {
  std::string dir, name;
  SplitLast(hostPath, &dir, &name);
  const int fd = OpenFolderPath(dir);
  if (fd < 0) return;
  NoteHostNameRemovedAt(fd, name);
  close(fd);
}

const std::string& DriveRoot(uint8_t drive) {
  EnsureDrives();
  static const std::string kNone;
  return drive < kDriveCount ? driveState.root[drive] : kNone;
}

std::vector<std::string>& DriveCurrentDirectory(uint8_t drive) {
  EnsureDrives();
  return driveState.current[drive < kDriveCount ? drive : 0];
}

DosDevice DeviceOfComponent(const char* component, size_t length) {
  size_t base = 0;
  while (base < length && component[base] != '.') ++base;
  if (base == length && base > 0 && component[base - 1] == ':') --base;
  // Trailing blanks of the name part do not count, as in a DOS directory.
  while (base > 0 && component[base - 1] == ' ') --base;
  std::string upper;
  for (size_t i = 0; i < base; ++i) upper.push_back(static_cast<char>(DosUpper(static_cast<uint8_t>(component[i]))));
  if (upper == "NUL") return DosDevice::kNul;
  if (upper == "CON") return DosDevice::kCon;
  static const char* const kDropped[] = {"AUX", "PRN", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
  for (const char* name : kDropped) {
    if (upper == name) return DosDevice::kDrop;
  }
  return DosDevice::kNone;
}

bool ResolveDosName(const char* dosName, ResolvedName* out, DosError* err) {
  EnsureDrives();
  *out = ResolvedName{};
  const size_t length = std::strlen(dosName);
  if (length == 0) return SetError(err, DosError::kFileNotFound);
  size_t p = 0;
  uint8_t drive = driveState.currentDrive;
  if (length >= 2 && dosName[1] == ':') {
    const uint8_t letter = DosUpper(static_cast<uint8_t>(dosName[0]));
    if (letter < 'A' || letter > 'Z') return SetError(err, DosError::kPathNotFound);
    drive = static_cast<uint8_t>(letter - 'A');
    p = 2;
  }
  if (driveState.root[drive].empty()) return SetError(err, DosError::kPathNotFound);
  out->drive = drive;
  const bool absolute = p < length && IsSeparator(dosName[p]);

  std::vector<std::string> parts;  // DOS components, in CP437
  while (p < length) {
    size_t end = p;
    while (end < length && !IsSeparator(dosName[end])) ++end;
    if (end > p) parts.emplace_back(dosName + p, end - p);
    p = end + 1;
  }
  if (!parts.empty() && !(parts.back() == "." || parts.back() == "..")) {
    out->device = DeviceOfComponent(parts.back().data(), parts.back().size());
    if (out->device != DosDevice::kNone) {
      out->exists = true;
      return true;
    }
  }

  std::vector<std::string> comps = absolute ? std::vector<std::string>{} : driveState.current[drive];
  const std::string& root = driveState.root[drive];
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    if (part == ".") continue;
    if (part == "..") {
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    const std::string dir = JoinHostPath(root, comps);
    std::string host = FindHostEntry(dir, part);
    if (host.empty()) {
      if (!last) return SetError(err, DosError::kPathNotFound);
      if (!IsHostDirectory(dir)) return SetError(err, DosError::kPathNotFound);
      comps.push_back(DosNameToHost(part.data(), part.size()));
      out->components = comps;
      out->hostPath = JoinHostPath(root, comps);
      return out->hostPath.size() < kHostPathMax || SetError(err, DosError::kPathNotFound);
    }
    comps.push_back(host);
    if (!last && !IsHostDirectory(JoinHostPath(root, comps))) return SetError(err, DosError::kPathNotFound);
  }
  out->components = comps;
  out->hostPath = JoinHostPath(root, comps);
  out->exists = true;
  return out->hostPath.size() < kHostPathMax || SetError(err, DosError::kPathNotFound);
}

uint8_t DosCurrentDrive() {
  CheckBreak();
  EnsureDrives();
  return driveState.currentDrive;
}

bool DosSetCurrentDrive(uint8_t drive) {
  CheckBreak();
  EnsureDrives();
  if (drive >= kDriveCount || driveState.root[drive].empty()) return false;
  const std::string path = JoinHostPath(driveState.root[drive], driveState.current[drive]);
  if (chdir(path.c_str()) != 0) return false;
  driveState.currentDrive = drive;
  return true;
}

int DosDriveIsRemovable(uint8_t drive) {
  CheckBreak();
  if (DriveRoot(drive).empty()) return -1;
  return Machine().removable[drive] ? 1 : 0;
}

bool DosCurrentDirectory(uint8_t drive, char* dest, DosError* err) {
  CheckBreak();
  dest[0] = '\0';
  if (DriveRoot(drive).empty()) return SetError(err, DosError::kInvalidDrive);
  std::string text;
  std::string dos;
  for (const std::string& c : driveState.current[drive]) {
    if (!text.empty()) text.push_back('\\');
    if (!HostNameToDos(c, &dos)) dos.assign(1, '?');
    text += dos;
  }
  if (text.size() > 79) return SetError(err, DosError::kPathNotFound);
  std::memcpy(dest, text.c_str(), text.size() + 1);
  return true;
}

bool DosChangeDirectory(const char* path, DosError* err) {
  CheckBreak();
  ResolvedName r;
  if (!ResolveDosName(path, &r, err)) return false;
  if (r.device != DosDevice::kNone || !r.exists || !IsHostDirectory(r.hostPath)) {
    return SetError(err, DosError::kPathNotFound);
  }
  if (r.drive == driveState.currentDrive && chdir(r.hostPath.c_str()) != 0) {
    return SetError(err, DosError::kPathNotFound);
  }
  driveState.current[r.drive] = r.components;
  return true;
}
