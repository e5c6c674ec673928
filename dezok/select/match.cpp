// Name matching: MatchName for masks against names, IsSelected for members.
//
// A name splits into drive (never compared), directory (at most 65
// characters, with its final "\"), name part (at most 8 characters) and
// extension (at most 3, after the last "." of the file part). "*" ends the
// comparison of a part with success, so it acts only at the end of a part;
// "?" matches any one character and also the end of the name. Letters a-z
// equal A-Z; other bytes compare exactly.
#include <cstring>

#include "dezok/base/dos_text.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/options.h"
#include "dezok/select/select.h"

namespace {

constexpr int kMaxDirChars = 65;
constexpr int kMaxNamePartChars = 8;
constexpr int kMaxExtensionChars = 3;

struct SplitName {
  char directory[kMaxDirChars + 1] = {};
  char namePart[kMaxNamePartChars + 1] = {};
  char extension[kMaxExtensionChars + 1] = {};  // without its "."
};

// Copies `length` bytes of `src`, at most `limit`, and a zero into `dest`.
void CopyPart(char* dest, const char* src, size_t length, size_t limit) {
  if (length > limit) length = limit;
  std::memcpy(dest, src, length);
  dest[length] = 0;
}

SplitName Split(const char* name) {
  SplitName split;
  if (name[0] != 0 && name[1] == ':') name += 2;
  const char* lastBackslash = std::strrchr(name, '\\');
  const char* file = lastBackslash != nullptr ? lastBackslash + 1 : name;
  CopyPart(split.directory, name, static_cast<size_t>(file - name), kMaxDirChars);
  const char* dot = std::strrchr(file, '.');
  if (dot != nullptr) {
    CopyPart(split.namePart, file, static_cast<size_t>(dot - file), kMaxNamePartChars);
    CopyPart(split.extension, dot + 1, std::strlen(dot + 1), kMaxExtensionChars);
  } else {
    CopyPart(split.namePart, file, std::strlen(file), kMaxNamePartChars);
  }
  return split;
}

// One part (name part or extension) of a mask against the name's.
bool MatchPart(const char* mask, const char* name) {
  while (*mask != 0) {
    if (*mask == '*') return true;
    if (*mask == '?') {
      if (*name != 0) ++name;
    } else {
      if (*name == 0 || AsciiUpper(*mask) != AsciiUpper(*name)) return false;
      ++name;
    }
    ++mask;
  }
  return *name == 0;
}

bool MatchSplit(const SplitName& mask, const SplitName& name) {
  if (IsPrefixIgnoringCase(kTempStem, name.namePart)) return false;
  return MatchPart(mask.namePart, name.namePart) && MatchPart(mask.extension, name.extension);
}

}  // namespace

bool MatchName(const char* mask, const char* name, MatchMode mode) {
  const SplitName maskSplit = Split(mask);
  const SplitName nameSplit = Split(name);
  if (mode == MatchMode::kTree) {
    if (HasWildcard(mask) || commandOptions.recurse) {
      if (!IsPrefixIgnoringCase(maskSplit.directory, nameSplit.directory)) return false;
    } else if (!EqualIgnoringCase(maskSplit.directory, nameSplit.directory)) {
      return false;
    }
  }
  return MatchSplit(maskSplit, nameSplit);
}

bool IsSelected(const char* memberName, SelectionMode mode) {
  if (IsExcluded(memberName)) return false;
  const SplitName member = Split(memberName);
  RewindNames();
  while (NextName()) {
    const char* listName = fileList.currentName;
    const SplitName entry = Split(listName);
    if (!MatchSplit(entry, member)) continue;
    if (mode == SelectionMode::kListing && entry.directory[0] == 0) return true;
    if (EqualIgnoringCase(entry.directory, member.directory)) return true;
    if (HasWildcard(listName) && IsPrefixIgnoringCase(entry.directory, member.directory)) return true;
  }
  return false;
}
