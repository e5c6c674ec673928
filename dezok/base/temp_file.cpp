// Temporary files: "$ZOK$_" and two letters, a dot and three letters in the
// work directory, tried from AA.AAA to ZZ.ZZZ with the last letter fastest.
//
// CreateTempFile creates each candidate with create-only-if-new, so a file
// or link that appears under the chosen name between the test and the
// creation is never truncated or followed: the next name is tried instead.
// It holds the work directory open, and DeleteTempFile deletes the file
// through that handle.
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

// The temporary files made and not yet deleted, each with the folder it
// was created in: it is deleted through that folder, never by its path
// again.
struct TempFileSlot {
  DosFolder folder;
  char name[kNameBytes] = {};  // as CreateTempFile gave it
  int leaf = 0;                // where the name in the folder begins
};
constexpr int kTempFileSlots = 4;  // the name list's file and the window's
struct TempFiles {
  TempFileSlot slots[kTempFileSlots];
};
TempFiles tempFiles;

TempFileSlot* FreeSlot() {
  for (TempFileSlot& slot : tempFiles.slots) {
    if (!IsOpenFolder(slot.folder)) return &slot;
  }
  return nullptr;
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

DosHandle CreateReplacementFile(DosFolder folder, const char* name, uint16_t attributes, char* tempName,
                                DosError* err) {
  const int at = StartTempName(tempName, "");
  do {
    DosError e = DosError::kNone;
    const DosHandle h = DosCreateReplacementIn(folder, name, tempName, attributes, &e);
    if (h != kNoHandle) return h;
    if (e != DosError::kFileExists) {
      if (err != nullptr) *err = e;
      return kNoHandle;
    }
  } while (NextCombination(tempName + at));
  if (err != nullptr) *err = DosError::kFileExists;
  return kNoHandle;
}

DosHandle CreateTempFile(char* name, const char* prefix) {
  const int at = StartTempName(name, prefix);
  if (at < 0) {
    // No name fits: report the directory as given, cut to a name buffer.
    std::memset(name, 0, kNameBytes);
    std::strncpy(name, prefix, kMaxNameChars);
    CannotCreate(name);
  }
  TempFileSlot* slot = FreeSlot();
  const DosFolder folder = slot != nullptr ? DosOpenFolder(prefix, nullptr) : DosFolder{};
  if (!IsOpenFolder(folder)) CannotCreate(name);
  const char* leaf = name + std::strlen(prefix);
  do {
    DosError err = DosError::kNone;
    const DosHandle h = DosCreateNewIn(folder, leaf, 0, &err);
    if (h != kNoHandle) {
      slot->folder = folder;
      std::memcpy(slot->name, name, sizeof slot->name);
      slot->leaf = static_cast<int>(leaf - name);
      return h;
    }
    if (err != DosError::kFileExists) break;
  } while (NextCombination(name + at));
  DosCloseFolder(folder);
  CannotCreate(name);
}

bool DeleteTempFile(const char* name) {
  for (TempFileSlot& slot : tempFiles.slots) {
    if (!IsOpenFolder(slot.folder) || std::strcmp(slot.name, name) != 0) continue;
    const bool deleted = DosDeleteIn(slot.folder, slot.name + slot.leaf, nullptr);
    DosCloseFolder(slot.folder);
    slot = TempFileSlot{};
    return deleted;
  }
  return DosDelete(name, nullptr);
}

void ResetTempFilesForTests() { tempFiles = TempFiles{}; }
