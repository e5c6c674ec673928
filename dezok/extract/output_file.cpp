// CreateOutputFile: output files with the overwrite modes, the switch y,
// the remembered answer All and the overwrite query; an existing file is
// replaced by a complete new one, never rewritten in place.
#include <cstring>

#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/console/console.h"
#include "dezok/extract/extract.h"
#include "dezok/base/file_ops.h"
#include "dezok/extract/extract_internal.h"

namespace {

// The fourth choice of "_Yes_No_All_Rename_Quit".
constexpr int kAnswerRename = 4;

// Asks "Overwrite NAME ?"; returns the answer number, -1 when cancelled.
int AskOverwrite(const char* name) {
  // The name goes into a line that ShowMessage reads as a format.
  char line[2 * kNameBytes + 32] = "%^%#rOverwrite ";
  AppendNameToFormat(line, sizeof line, name);
  std::strcat(line, " ?");
  ShowMessageBlock("File already exists", {line, "_Yes_No_All_Rename_Quit"});
  return queryAnswer;
}

// Looking again at a name that vanished or appeared meanwhile ends after
// this many rounds (someone keeps changing it).
constexpr int kCreateRounds = 8;

DosHandle CreateNew(DosFolder folder, const char* leaf, uint16_t attributes, DosError* error) {
  DosHandle handle = DosCreateNewIn(folder, leaf, attributes, error);
  // Attributes the system refuses for a new file (such as the directory or
  // volume-label bit) are left out.
  if (handle < 0 && *error != DosError::kFileExists) handle = DosCreateNewIn(folder, leaf, 0, error);
  return handle;
}

void Keep(OutputPlace* place, DosFolder folder, const char* leaf, const char* replaces) {
  place->folder = folder;
  std::strcpy(place->leaf, leaf);
  std::strcpy(place->replaces, replaces);
}

}  // namespace

DosHandle CreateOutputFile(char* name, uint16_t attributes, OverwriteMode mode, OutputPlace* place) {
  *place = OutputPlace{};
  bool typed = false;  // the name was typed for Rename
  for (int round = 0; round < kCreateRounds; ++round) {
    char leaf[kNameBytes];
    bool linked = false;
    DosFolder folder = OpenOutputFolder(name, typed, false, leaf, &linked);
    if (!IsOpenFolder(folder) && linked) {
      // Nothing is created below a linked folder of the member's path.
      // Something already there counts as an existing file, so that the
      // mode or the query decide first; the write is then refused below.
      uint16_t found = 0;
      if (!DosGetAttributes(name, &found, nullptr)) return kCreateFailed;
    } else {
      if (!IsOpenFolder(folder)) folder = OpenOutputFolder(name, typed, true, leaf, &linked);
      if (!IsOpenFolder(folder)) return kCreateFailed;
      // The create-new call never follows a link at the name: a link there
      // fails as an existing file.
      DosError error = DosError::kNone;
      const DosHandle handle = CreateNew(folder, leaf, attributes, &error);
      if (handle >= 0) {
        Keep(place, folder, leaf, "");
        return handle;
      }
      if (error != DosError::kFileExists) {
        CloseOutputFolder(folder);
        return kCreateFailed;
      }
    }

    // The file exists.
    if (mode == OverwriteMode::kNever) {
      CloseOutputFolder(folder);
      return kCreateDeclined;
    }
    if (commandOptions.assumeYes) mode = OverwriteMode::kAlways;
    int answer = kAnswerYes;
    if (mode != OverwriteMode::kAlways && !runState.overwriteAll) answer = AskOverwrite(name);
    if (answer == kAnswerNo) {
      CloseOutputFolder(folder);
      return kCreateDeclined;
    }
    if (answer == kAnswerAll) runState.overwriteAll = true;
    if (answer == kAnswerRename) {
      CloseOutputFolder(folder);
      ShowMessage("\nEnter new name: ");
      DosReadLine(name, kNameBytes);
      typed = true;
      round = -1;
      continue;
    }
    if (answer != kAnswerYes && answer != kAnswerAll) FatalError(ErrorKind::NoMessage, ExitStatus::kUserBreak);

    // Never written through a link at the name or on the way, never over a
    // read-only file; the old file is not touched until the new one is
    // complete.
    if (!IsOpenFolder(folder)) return kCreateFailed;
    char temporary[kNameBytes];
    DosError error = DosError::kNone;
    const DosHandle handle = CreateReplacementFile(folder, leaf, attributes, temporary, &error);
    if (handle >= 0) {
      Keep(place, folder, temporary, leaf);
      return handle;
    }
    CloseOutputFolder(folder);
    // The old file went away meanwhile: a new file is made after all.
    if (error != DosError::kFileNotFound) return kCreateFailed;
  }
  return kCreateFailed;
}

bool FinishOutputFile(OutputPlace* place, bool keep) {
  bool done = true;
  if (!IsOpenFolder(place->folder)) return true;
  if (!keep) {
    DosDeleteIn(place->folder, place->leaf, nullptr);
  } else if (place->replaces[0] != '\0' && !DosReplaceIn(place->folder, place->leaf, place->replaces, nullptr)) {
    DosDeleteIn(place->folder, place->leaf, nullptr);
    done = false;
  }
  CloseOutputFolder(place->folder);
  *place = OutputPlace{};
  return done;
}
