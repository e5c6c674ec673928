// DeriveNextVolumeName: the name of the volume after the one in
// archiveName. Only the last name component is looked at, so a '.' in a
// directory name never counts as the extension's start.
#include <cctype>
#include <cstring>

#include "dezok/archive/archive.h"
#include "dezok/base/dos_text.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/options.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsExe(const char* extension) {
  const char* exe = "EXE";
  for (int i = 0; i < 4; ++i) {
    if (std::toupper(static_cast<unsigned char>(extension[i])) != exe[i]) return false;
  }
  return true;
}

// Counts the three characters at e up by one, last fastest, with carry;
// e[0] passing '9' becomes 'A', any other e[0] just takes the next code.
void CountUp(char* e) {
  for (int i = 2;; --i) {
    e[i] = static_cast<char>(e[i] + 1);
    if (e[i] != '9' + 1) return;
    if (i == 0) {
      e[0] = 'A';
      return;
    }
    e[i] = '0';
  }
}

}  // namespace

void DeriveNextVolumeName() {
  // Worked on with room for the longest extension written here, then cut
  // to the 79 characters that archiveName holds.
  char name[kNameBytes + 8] = {};
  std::memcpy(name, commandOptions.archiveName, kMaxNameChars);
  char* dot = std::strrchr(NamePartOf(name), '.');
  if (dot == nullptr) {
    dot = name + std::strlen(name);
    std::strcpy(dot, ".zok");
  }
  char* extension = dot + 1;
  if (*extension == '\0' || IsExe(extension)) std::strcpy(extension, "ZOK");
  if (IsDigit(extension[1]) && IsDigit(extension[2])) {
    CountUp(extension);
  } else {
    std::strcpy(extension + 1, "00");
  }
  std::memcpy(commandOptions.archiveName, name, kMaxNameChars);
  commandOptions.archiveName[kMaxNameChars] = '\0';
}
