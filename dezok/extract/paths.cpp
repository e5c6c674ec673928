// Path operations of the output side: relative member names, the
// directories above an output file, and the check for linked components.
#include <cstring>

#include "dezok/base/options.h"
#include "dezok/console/console.h"
#include "dezok/extract/extract.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

void ConvertArchivedName(char* target, const char* source) {
  char work[kMaxNameChars + 1];
  std::strncpy(work, source, kMaxNameChars);
  work[kMaxNameChars] = '\0';

  // Every "/" counts as "\": the host takes both as separators, so a
  // stray "/" must not hide a ".." component from the steps below.
  for (char* c = work; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }

  // Drop drive prefixes. A second "X:" inside the rest would name a drive
  // as well once the name stands on its own, so every one is dropped.
  const char* p = work;
  while (const char* colon = std::strchr(p, ':')) p = colon + 1;

  // No leading dots or backslashes remain.
  for (bool advanced = true; advanced;) {
    advanced = false;
    if (*p == '.') {
      ++p;
      if (*p == '.') ++p;
      advanced = true;
    }
    if (*p == '\\') {
      ++p;
      advanced = true;
    }
  }

  // Remove every ".." component with the backslash after it, so that no
  // name reaches outside the directory it is extracted into.
  char result[kMaxNameChars + 1];
  int out = 0;
  while (*p != '\0') {
    const char* end = std::strchr(p, '\\');
    const int length = end ? int(end - p) : int(std::strlen(p));
    const bool parent = length == 2 && p[0] == '.' && p[1] == '.';
    if (!parent) {
      for (int i = 0; i < length && out < kMaxNameChars; ++i) result[out++] = p[i];
      if (end && out < kMaxNameChars) result[out++] = '\\';
    }
    p = end ? end + 1 : p + length;
  }
  result[out] = '\0';
  std::memcpy(target, result, size_t(out) + 1);
}

void MakeParentDirectories(char* path) {
  for (char* at = path; *at != '\0'; ++at) {
    if (*at != '\\') continue;
    *at = '\0';
    // A failure is silent: the directory may exist, or the part is a
    // drive such as C: or empty.
    if (path[0] != '\0' && DosMakeDirectory(path, nullptr)) {
      ShowMessage("%wf\n Creating    %-56s", path);
    }
    *at = '\\';
  }
}

bool HasLinkedDirectory(const char* name, int from) {
  char part[kMaxNameChars + 1];
  const int length = int(std::strlen(name));
  if (length > kMaxNameChars) return true;
  std::memcpy(part, name, size_t(length) + 1);
  for (int i = from > 0 ? from : 1; i < length; ++i) {
    if (!IsSeparator(part[i])) continue;
    part[i] = '\0';
    const bool linked = DosIsLink(part);
    part[i] = name[i];
    if (linked) return true;
  }
  return false;
}
