// CreateOutputFile: output files with the overwrite modes, the switch y,
// the remembered answer All and the overwrite query.
#include <cstring>

#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/console/console.h"
#include "dezok/extract/extract.h"
#include "dezok/extract/extract_internal.h"

namespace {

// The fourth choice of "_Yes_No_All_Rename_Quit".
constexpr int kAnswerRename = 4;

// Where the part of `name` that came from the member begins: after the
// destination when the name starts with it. A name typed for Rename is
// the user's own and is followed as given, except at its last component.
int MemberPartStart(const char* name) {
  const char* destination = commandOptions.destinationPath;
  const size_t length = std::strlen(destination);
  if (std::strncmp(name, destination, length) == 0) return int(length);
  return int(std::strlen(name));
}

// Asks "Overwrite NAME ?"; returns the answer number, -1 when cancelled.
int AskOverwrite(const char* name) {
  // The name goes into a line that ShowMessage reads as a format: every
  // "%" of it is doubled so that it shows as it is.
  char line[2 * kNameBytes + 32] = "%^%#rOverwrite ";
  size_t at = std::strlen(line);
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '%') line[at++] = '%';
    line[at++] = *c;
  }
  std::strcpy(line + at, " ?");
  ShowMessageBlock("File already exists", {line, "_Yes_No_All_Rename_Quit"});
  return queryAnswer;
}

}  // namespace

DosHandle CreateOutputFile(char* name, uint16_t attributes, OverwriteMode mode) {
  for (;;) {
    // Nothing is created below a linked directory of the member's path.
    // Something already there counts as an existing file, so that the mode
    // or the query decide first; the write is then refused below.
    const int memberStart = MemberPartStart(name);
    if (HasLinkedDirectory(name, memberStart)) {
      uint16_t found = 0;
      if (!DosGetAttributes(name, &found, nullptr)) return kCreateFailed;
    } else {
      // The create-new call never follows a link at the name: a link there
      // fails as an existing file.
      DosError error = DosError::kNone;
      DosHandle handle = DosCreateNew(name, attributes, &error);
      if (handle >= 0) return handle;
      if (error != DosError::kFileExists) {
        MakeParentDirectories(name);
        handle = DosCreateNew(name, attributes, &error);
        if (handle < 0) handle = DosCreateNew(name, 0, &error);
        if (handle >= 0) return handle;
        if (error != DosError::kFileExists) return kCreateFailed;
      }
    }

    // The file exists.
    if (mode == OverwriteMode::kNever) return kCreateDeclined;
    if (commandOptions.assumeYes) mode = OverwriteMode::kAlways;
    int answer = kAnswerYes;
    if (mode != OverwriteMode::kAlways && !runState.overwriteAll) answer = AskOverwrite(name);
    if (answer == kAnswerNo) return kCreateDeclined;
    if (answer == kAnswerAll) runState.overwriteAll = true;
    if (answer == kAnswerRename) {
      ShowMessage("\nEnter new name: ");
      DosReadLine(name, kNameBytes);
      continue;
    }
    if (answer != kAnswerYes && answer != kAnswerAll) FatalError(ErrorKind::NoMessage, ExitStatus::kUserBreak);

    // Never truncated through a link at the name or on the way.
    if (DosIsLink(name) || HasLinkedDirectory(name, MemberPartStart(name))) return kCreateFailed;
    const DosHandle handle = DosCreate(name, attributes, nullptr);
    return handle >= 0 ? handle : kCreateFailed;
  }
}
