// Text helpers for DOS names: case, wildcards, cut copies, the name part of
// a path, the extension.
#include <cstring>

#include "dezok/base/dos_text.h"
#include "dezok/base/options.h"

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void UpperInPlace(char* text) {
  for (; *text != 0; ++text) *text = AsciiUpper(*text);
}

bool EqualIgnoringCase(const char* a, const char* b) {
  while (*a != 0 && AsciiUpper(*a) == AsciiUpper(*b)) {
    ++a;
    ++b;
  }
  return *a == 0 && *b == 0;
}

bool IsPrefixIgnoringCase(const char* prefix, const char* text) {
  while (*prefix != 0) {
    if (AsciiUpper(*prefix) != AsciiUpper(*text)) return false;
    ++prefix;
    ++text;
  }
  return true;
}

bool HasWildcard(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

void CopyCut(char* dest, const char* src, size_t limit) {
  size_t n = 0;
  while (n < limit && src[n] != 0) {
    dest[n] = src[n];
    ++n;
  }
  dest[n] = 0;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly "EXE", but for the case of a-z.
bool IsExe(const char* extension) { return EqualIgnoringCase(extension, "EXE"); }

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

void NextVolumeExtension(char* extension) {
  if (*extension == '\0' || IsExe(extension)) std::strcpy(extension, "ZOK");
  if (IsDigit(extension[1]) && IsDigit(extension[2])) {
    CountUp(extension);
  } else {
    std::strcpy(extension + 1, "00");
  }
}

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
