// Parts of DOS names: the name part of a path, the extension.
#include <cstring>

#include "dezok/base/dos_text.h"
#include "dezok/base/options.h"

// "/" separates directories as "\" does (DOS accepts both in a path), so a
// name typed as ../ARC.ZOK is split where the host user expects.
const char* NamePartOf(const char* path) {
  const char* lastSeparator = nullptr;
  for (const char* p = path; *p != 0; ++p) {
    if (*p == '\\' || *p == '/') lastSeparator = p;
  }
  if (lastSeparator != nullptr) return lastSeparator + 1;
  const char* firstColon = std::strchr(path, ':');
  if (firstColon != nullptr) return firstColon + 1;
  return path;
}

char* NamePartOf(char* path) { return const_cast<char*>(NamePartOf(static_cast<const char*>(path))); }

void ReplaceExtension(char* name, const char* extension) {
  // The extension of the last component only: a '.' in a directory name
  // does not start one.
  char* dot = std::strrchr(NamePartOf(name), '.');
  size_t at = 0;
  if (dot != nullptr) {
    at = static_cast<size_t>(dot - name) + 1;
  } else {
    at = std::strlen(name);
    if (at < static_cast<size_t>(kMaxNameChars)) name[at++] = '.';
  }
  size_t i = 0;
  while (extension[i] != 0 && at < static_cast<size_t>(kMaxNameChars)) name[at++] = extension[i++];
  name[at] = 0;
}
