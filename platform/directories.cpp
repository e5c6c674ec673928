// Making and removing directories, and the directory search.
//
// The host lists a directory in no fixed order; the search reads the whole
// directory at its first call and hands the matching entries out sorted by
// name (DOS upper case, then bytes), so that runs are repeatable. A link to
// a directory is never reported, so a recursive search cannot loop; a link
// to a file shows as the file. Entries whose names have no CP437 form, or
// do not fit in 79 bytes, cannot be named from the DOS side and are left
// out.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"

namespace {

constexpr int kSearchSlots = 128;  // open searches; the oldest is reused

struct FoundEntry {
  std::string name;  // CP437
  std::string key;   // sort key: DOS upper case
  uint16_t attributes = 0;
  uint32_t dateTime = 0;
  uint32_t size = 0;
};

struct Search {
  bool used = false;
  uint64_t age = 0;  // when last used, for reuse
  std::vector<FoundEntry> entries;
  size_t next = 0;
};

struct SearchState {
  Search slots[kSearchSlots];
  uint64_t clock = 0;
};
SearchState searchState;

uint8_t UpperAt(const std::string& s, size_t i) { return i < s.size() ? DosUpper(static_cast<uint8_t>(s[i])) : 0; }

// One part of a DOS pattern against one part of a name: "*" any run, "?"
// any one character, or nothing once the name part has ended. Backtracks
// only to the last "*", so any pattern costs at most length x length steps.
bool MatchPart(const std::string& pat, const std::string& name) {
  size_t p = 0, n = 0;
  size_t star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '?') {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pat.size() && UpperAt(pat, p) == UpperAt(name, n)) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && (pat[p] == '*' || pat[p] == '?')) ++p;
  return p == pat.size();
}

void SplitExtension(const std::string& s, std::string* base, std::string* ext) {
  const size_t dot = s.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    *base = s;
    ext->clear();
  } else {
    *base = s.substr(0, dot);
    *ext = s.substr(dot + 1);
  }
}

}  // namespace

// DOS matching: name and extension separately, so "*.*" takes every name
// and "*" only names without an extension.
bool MatchDosPattern(const std::string& pattern, const std::string& name) {
  if (name == "." || name == "..") return pattern == "*.*" || pattern == "*" || pattern == name;
  std::string pb, pe, nb, ne;
  SplitExtension(pattern, &pb, &pe);
  SplitExtension(name, &nb, &ne);
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

namespace {

void CopyOut(const FoundEntry& e, int slot, DosFindData* found) {
  found->attributes = e.attributes;
  found->dateTime = e.dateTime;
  found->size = e.size;
  std::memcpy(found->name, e.name.c_str(), e.name.size() + 1);
  found->searchId = slot;
}

}  // namespace

void ResetSearchesForTests() { searchState = SearchState{}; }

bool DosMakeDirectory(const char* path, DosError* err) {
  CheckBreak();
  if (TakeInjectedFault(DosCall::kMakeDirectory, err)) return false;
  ResolvedName r;
  if (!ResolveDosName(path, &r, err)) return false;
  if (r.device != DosDevice::kNone || r.exists || r.components.empty()) return SetError(err, DosError::kAccessDenied);
  if (mkdir(r.hostPath.c_str(), 0777) != 0) {
    return SetError(err, errno == EEXIST ? DosError::kAccessDenied : DosErrorOfErrno(errno));
  }
  NoteHostNameAdded(r.hostPath);
  return true;
}

bool DosRemoveDirectory(const char* path, DosError* err) {
  CheckBreak();
  ResolvedName r;
  if (!ResolveDosName(path, &r, err)) return false;
  if (r.device != DosDevice::kNone || !r.exists) return SetError(err, DosError::kPathNotFound);
  struct stat st;
  if (lstat(r.hostPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return SetError(err, DosError::kPathNotFound);
  // Neither a drive's root nor a current directory can go.
  if (r.components.empty()) return SetError(err, DosError::kAccessDenied);
  for (uint8_t d = 0; d < kDriveCount; ++d) {
    if (DriveRoot(d).empty()) continue;
    const std::string current = JoinHostPath(DriveRoot(d), DriveCurrentDirectory(d));
    if (current == r.hostPath || current.compare(0, r.hostPath.size() + 1, r.hostPath + "/") == 0) {
      return SetError(err, DosError::kAccessDenied);
    }
  }
  if (rmdir(r.hostPath.c_str()) != 0) return SetError(err, DosError::kAccessDenied);
  NoteHostNameRemoved(r.hostPath);
  return true;
}

bool DosFindFirst(const char* pattern, uint16_t attributes, DosFindData* found, DosError* err) {
  CheckBreak();
  found->searchId = -1;
  // The directory part is resolved as a name; the last part is the pattern.
  const size_t length = std::strlen(pattern);
  size_t cut = length;
  while (cut > 0 && pattern[cut - 1] != '\\' && pattern[cut - 1] != '/' && !(cut == 2 && pattern[1] == ':')) --cut;
  std::string dirName(pattern, cut);
  std::string mask(pattern + cut, length - cut);
  if (mask.empty()) return SetError(err, DosError::kNoMoreFiles);
  // Trailing separators are harmless to the resolver ("\\" is the root).
  if (dirName.empty() || dirName.back() == ':') dirName += ".";
  ResolvedName dir;
  if (!ResolveDosName(dirName.c_str(), &dir, err)) return false;
  struct stat dst;
  if (dir.device != DosDevice::kNone || !dir.exists || stat(dir.hostPath.c_str(), &dst) != 0 ||
      !S_ISDIR(dst.st_mode)) {
    return SetError(err, DosError::kPathNotFound);
  }
  const bool wantDirs = (attributes & kAttrDirectory) != 0;
  const uint16_t hiddenAllowed = attributes & (kAttrHidden | kAttrSystem);

  std::vector<FoundEntry> entries;
  DIR* d = opendir(dir.hostPath.c_str());
  if (d == nullptr) return SetError(err, DosError::kPathNotFound);
  const bool atRoot = dir.components.empty();
  std::string dosName;
  while (dirent* e = readdir(d)) {
    const std::string host = e->d_name;
    const bool dotEntry = host == "." || host == "..";
    if (dotEntry && (atRoot || !wantDirs)) continue;
    if (!HostNameToDos(host, &dosName) || dosName.size() > 79 || !MatchDosPattern(mask, dosName)) continue;
    const std::string full = JoinHostPath(dir.hostPath, {host});
    struct stat lst, st;
    if (lstat(full.c_str(), &lst) != 0 || stat(full.c_str(), &st) != 0) continue;  // also dangling links
    if (S_ISLNK(lst.st_mode) && S_ISDIR(st.st_mode)) continue;                   // never entered
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    FoundEntry f;
    f.name = dosName;
    f.attributes = DosAttributesOf(full.c_str(), st.st_mode);
    if ((f.attributes & kAttrDirectory) != 0 && !wantDirs) continue;
    if ((f.attributes & (kAttrHidden | kAttrSystem) & ~hiddenAllowed) != 0) continue;
    f.dateTime = DosDateTimeOf(st.st_mtime);
    f.size = S_ISREG(st.st_mode) ? static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF)) : 0;
    for (char c : dosName) f.key.push_back(static_cast<char>(DosUpper(static_cast<uint8_t>(c))));
    // "." and ".." come first, as DOS lists them.
    if (dotEntry) f.key.insert(0, 1, '\0');
    entries.push_back(f);
  }
  closedir(d);
  std::sort(entries.begin(), entries.end(), [](const FoundEntry& a, const FoundEntry& b) {
    return a.key != b.key ? a.key < b.key : a.name < b.name;
  });
  if (entries.empty()) return SetError(err, DosError::kNoMoreFiles);

  int slot = 0;
  for (int i = 0; i < kSearchSlots; ++i) {
    if (!searchState.slots[i].used) {
      slot = i;
      break;
    }
    if (searchState.slots[i].age < searchState.slots[slot].age) slot = i;
  }
  Search& s = searchState.slots[slot];
  s.used = true;
  s.age = ++searchState.clock;
  s.entries = std::move(entries);
  s.next = 1;
  CopyOut(s.entries[0], slot, found);
  return true;
}

bool DosFindNext(DosFindData* found, DosError* err) {
  CheckBreak();
  const int slot = found->searchId;
  if (slot < 0 || slot >= kSearchSlots || !searchState.slots[slot].used) return SetError(err, DosError::kNoMoreFiles);
  Search& s = searchState.slots[slot];
  if (s.next >= s.entries.size()) {
    s = Search{};
    found->searchId = -1;
    return SetError(err, DosError::kNoMoreFiles);
  }
  s.age = ++searchState.clock;
  CopyOut(s.entries[s.next++], slot, found);
  return true;
}
