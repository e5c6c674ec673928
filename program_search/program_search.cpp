// The program search: the current directory first, then the directories of
// PATH, each place tried with the extensions COM, EXE and BAT in this order.
#include <cctype>
#include <cstring>

#include "platform/folders.h"
#include "platform/platform.h"
#include "program_search/program_search.h"

namespace {

// The three extensions, stored together; each is three letters.
constexpr char kExtensions[] = "COMEXEBAT";

// Appends `text` to `dest` (kPathBytes); false when it would not fit.
bool Append(char* dest, const char* text, size_t count) {
  const size_t used = std::strlen(dest);
  if (used + count >= static_cast<size_t>(kPathBytes)) return false;
  std::memcpy(dest + used, text, count);
  dest[used + count] = '\0';
  return true;
}

// Appends one directory component; ".." removes the component before it
// (never the root "X:\\"), "." stays where it is.
bool AppendComponent(char* dest, const char* part, size_t count) {
  if (count == 0 || (count == 1 && part[0] == '.')) return true;
  if (count == 2 && part[0] == '.' && part[1] == '.') {
    char* cut = std::strrchr(dest, '\\');
    if (cut != nullptr && cut > dest + 2) {
      *cut = '\0';
    } else {
      dest[3] = '\0';  // back at the root
    }
    return true;
  }
  if (dest[std::strlen(dest) - 1] != '\\' && !Append(dest, "\\", 1)) return false;
  return Append(dest, part, count);
}

// Appends the "\"-separated components of `path`.
bool AppendComponents(char* dest, const char* path) {
  while (*path != '\0') {
    const char* end = std::strchr(path, '\\');
    const size_t count = end != nullptr ? static_cast<size_t>(end - path) : std::strlen(path);
    if (!AppendComponent(dest, path, count)) return false;
    path += count;
    if (*path == '\\') ++path;
  }
  return true;
}

// Builds the current-directory place of `name` into `base` (kPathBytes),
// ending in "." followed by room for a three-letter extension: `extAt` is
// where the extension goes.
bool BuildCurrentPlace(const char* name, char* base, size_t* extAt) {
  uint8_t drive = DosCurrentDrive();
  const char* rest = name;
  if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    drive = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[0])) - 'A');
    rest = name + 2;
  }
  base[0] = static_cast<char>('A' + drive);
  base[1] = ':';
  base[2] = '\\';
  base[3] = '\0';
  if (*rest == '\\') {
    ++rest;
  } else {
    char current[kPathBytes];
    if (!DosCurrentDirectory(drive, current, nullptr)) return false;
    if (!AppendComponents(base, current)) return false;
  }
  if (!AppendComponents(base, rest)) return false;
  // A "." among the last four characters starts an extension to replace.
  const size_t length = std::strlen(base);
  for (size_t back = 1; back <= 4 && back <= length; ++back) {
    if (base[length - back] == '.') {
      base[length - back + 1] = '\0';
      *extAt = length - back + 1;
      return *extAt + 3 < static_cast<size_t>(kPathBytes);
    }
  }
  if (!Append(base, ".", 1)) return false;
  *extAt = length + 1;
  return *extAt + 3 < static_cast<size_t>(kPathBytes);
}

// Tries COM, EXE and BAT at `base` (extension at `extAt`).
ProgramFile TryExtensions(const char* base, size_t extAt, char* found) {
  for (int e = 0; e < 3; ++e) {
    char candidate[kPathBytes];
    std::memcpy(candidate, base, extAt);
    std::memcpy(candidate + extAt, kExtensions + 3 * e, 3);
    candidate[extAt + 3] = '\0';
    uint16_t attributes = 0;
    if (!DosGetAttributesAt(candidate, &attributes, nullptr)) continue;
    if ((attributes & (kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolume)) != 0) continue;
    std::memcpy(found, candidate, extAt + 4);
    return e == 2 ? ProgramFile::kBatch : ProgramFile::kProgram;
  }
  return ProgramFile::kNone;
}

}  // namespace

ProgramFile FindProgram(const char* name, char* found) {
  char base[kPathBytes];
  size_t extAt = 0;
  if (BuildCurrentPlace(name, base, &extAt)) {
    const ProgramFile kind = TryExtensions(base, extAt, found);
    if (kind != ProgramFile::kNone) return kind;
  }
  if (std::strchr(name, '\\') != nullptr) return ProgramFile::kNone;

  // In PATH, the name counts up to its first "." or blank, at most 73
  // characters.
  size_t nameLength = 0;
  while (name[nameLength] != '\0' && name[nameLength] != '.' && name[nameLength] != ' ' && nameLength < 73) {
    ++nameLength;
  }
  for (int n = 1;; ++n) {
    char directory[kPathBytes];
    const PathDirectory place = GetPathDirectory(n, directory);
    if (place == PathDirectory::kNone) return ProgramFile::kNone;
    if (place == PathDirectory::kTooLong) continue;
    std::strcpy(base, directory);
    if (!Append(base, name, nameLength) || !Append(base, ".", 1)) continue;
    extAt = std::strlen(base);
    if (extAt + 3 >= static_cast<size_t>(kPathBytes)) continue;
    const ProgramFile kind = TryExtensions(base, extAt, found);
    if (kind != ProgramFile::kNone) return kind;
  }
}
