// Reading the environment block: COMSPEC for the interpreter, PATH for the
// program search.
#include <cstring>

#include "platform/process.h"
#include "program_search/program_search.h"

// Finds values by walking the block's texts up to the empty one; the interpreter and PATH lookups
// repeat that walk on each call, so a changed searchEnvironment takes effect at once.
const char* searchEnvironment = nullptr;

namespace {

const char* EnvironmentBlock() {
  return searchEnvironment != nullptr ? searchEnvironment : DosEnvironmentBlock();
}

}  // namespace

const char* GetEnvironmentValue(const char* name) {
  const size_t nameLength = std::strlen(name);
  for (const char* text = EnvironmentBlock(); *text != '\0'; text += std::strlen(text) + 1) {
    if (std::strncmp(text, name, nameLength) != 0) continue;
    const char* value = std::strchr(text, '=');
    if (value == nullptr) return nullptr;
    ++value;
    while (*value != '\0' && static_cast<unsigned char>(*value) < 32) ++value;
    return *value != '\0' ? value : nullptr;
  }
  return nullptr;
}

const char* FindCommandInterpreter() { return GetEnvironmentValue("COMSPEC"); }

PathDirectory GetPathDirectory(int n, char* dest) {
  const char* path = GetEnvironmentValue("PATH");
  if (path == nullptr || n < 1) return PathDirectory::kNone;
  const char* start = path;
  // Skips n - 1 separators: for n = 3 the entry starts after the second ";".
  for (int i = 1; i < n; ++i) {
    start = std::strchr(start, ';');
    if (start == nullptr) return PathDirectory::kNone;
    ++start;
  }
  const char* end = std::strchr(start, ';');
  size_t length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
  // The length is tested first because an empty entry has no last character; it becomes just "\".
  const bool needsSlash = length == 0 || start[length - 1] != '\\';
  // Room for the zero byte counts too: 78 characters without a "\" still fit, 79 do not. Until
  // this check passes, dest is left untouched.
  if (length + (needsSlash ? 1 : 0) >= static_cast<size_t>(kPathBytes)) return PathDirectory::kTooLong;
  std::memcpy(dest, start, length);
  if (needsSlash) dest[length++] = '\\';
  dest[length] = '\0';
  return PathDirectory::kFound;
}
