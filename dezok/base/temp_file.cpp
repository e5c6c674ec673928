// Temporary files: "$ZOK$_" and two letters, a dot and three letters in the
// work directory, tried from AA.AAA to ZZ.ZZZ with the last letter fastest.
//
// CreateTempFile creates each candidate with create-only-if-new, so a file
// or link that appears under the chosen name between the test and the
// creation is never truncated or followed: the next name is tried instead.
#include <cstring>

#include "dezok/base/file_ops.h"
#include "dezok/base/message.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"

namespace {

constexpr int kStemChars = sizeof kTempStem - 1;
// The six letters and the dot after the stem: "AA.AAA".
constexpr int kPatternChars = 6;
constexpr int kLetterPositions[5] = {0, 1, 3, 4, 5};

// Writes prefix + stem + "AA.AAA"; returns the position of the pattern, or
// -1 when the name would not fit in 79 characters.
int StartTempName(char* name, const char* prefix) {
  const size_t prefixLength = std::strlen(prefix);
  if (prefixLength + kStemChars + kPatternChars > static_cast<size_t>(kMaxNameChars)) return -1;
  std::memcpy(name, prefix, prefixLength);
  std::memcpy(name + prefixLength, kTempStem, kStemChars);
  std::memcpy(name + prefixLength + kStemChars, "AA.AAA", kPatternChars + 1);
  return static_cast<int>(prefixLength + kStemChars);
}

// Steps the pattern at `letters` to the next combination; false after ZZ.ZZZ.
bool NextCombination(char* letters) {
  for (int i = 4; i >= 0; --i) {
    char& c = letters[kLetterPositions[i]];
    if (c < 'Z') {
      ++c;
      return true;
    }
    c = 'A';
  }
  return false;
}

[[noreturn]] void CannotCreate(const char* name) {
  ShowMessage("\nCannot create %s", name);
  FatalError(ErrorKind::NoMessage, ExitStatus::kFatalError);
}

}  // namespace

char* MakeTempName(char* name, const char* prefix) {
  const int at = StartTempName(name, prefix);
  if (at < 0) return nullptr;
  do {
    if (!NameExists(name)) return name;
  } while (NextCombination(name + at));
  return nullptr;
}

DosHandle CreateTempFile(char* name, const char* prefix) {
  const int at = StartTempName(name, prefix);
  if (at < 0) {
    // No name fits: report the directory as given, cut to a name buffer.
    std::memset(name, 0, kNameBytes);
    std::strncpy(name, prefix, kMaxNameChars);
    CannotCreate(name);
  }
  do {
    DosError err = DosError::kNone;
    const DosHandle h = DosCreateNew(name, 0, &err);
    if (h != kNoHandle) return h;
    if (err != DosError::kFileExists) CannotCreate(name);
  } while (NextCombination(name + at));
  CannotCreate(name);
}
