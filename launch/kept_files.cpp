// The package's presence, the interpreter's check, and the user's own files
// in data: set aside before the first step, put back after the last delete
// step.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launch/launch.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace {

bool IsPresentFile(const char* name) {
  uint16_t attributes = 0;
  return DosGetAttributesAt(name, &attributes, nullptr) && (attributes & (kAttrDirectory | kAttrVolume)) == 0;
}

// Either name will do because the script's rename steps switch each file between the two, so a run
// that stopped part-way can leave the working name behind.
bool EitherIsPresent(const char* const (&names)[2]) { return IsPresentFile(names[0]) || IsPresentFile(names[1]); }

// The name of data as the step that enters it gives it.
bool DataName(char* name) { return ReadDirectoryChange(kLaunchSteps[kEnterDataStep].text, name); }

// "launch: ", `what`, the hidden folder's name, ": " and the count.
void SayKept(const char* what, size_t count) {
  const std::string line =
      std::string("launch: ") + what + DosFolderName(launchState.keptIn) + ": " + std::to_string(count);
  SayOnError(line.c_str());
}

}  // namespace

void SayOnError(const char* text) {
  DosWrite(kStdErr, text, static_cast<uint32_t>(std::strlen(text)), nullptr);
  DosWrite(kStdErr, "\r\n", 2, nullptr);
}

bool PackageIsPresent() { return EitherIsPresent(kExtractorNames) && EitherIsPresent(kArchiveNames); }

void CheckInterpreter() {
  const char* interpreter = FindCommandInterpreter();
  if (interpreter == nullptr) return;  // the shell steps do nothing
  // A missing interpreter passes like an unset one: the shell steps then fail silently. The two
  // rejecting cases need no break, since EndLaunch never returns.
  switch (DosCheckProgramFile(interpreter)) {
    case ProgramFileCheck::kMissing:
    case ProgramFileCheck::kStartable:
      return;
    case ProgramFileCheck::kNotAProgram:
      SayOnError(kMsgInterpreterNotAProgram);
      EndLaunch(LaunchExit::kCannotRun);
    case ProgramFileCheck::kThisProgram:
      SayOnError(kMsgInterpreterIsLaunch);
      EndLaunch(LaunchExit::kCannotRun);
  }
}

bool SetAsideDataFiles() {
  char dataName[kPathBytes];
  if (!DataName(dataName)) return true;
  // The handle stays open in launchState, where EnterData and LeaveData use it again.
  if (!IsOpenFolder(launchState.startFolder)) launchState.startFolder = DosOpenCurrentFolder(nullptr);
  const DosFolder data = DosOpenSubfolder(launchState.startFolder, dataName, nullptr);
  if (!IsOpenFolder(data)) return true;  // no data yet, or not a folder of its own

  std::vector<std::string> names;
  for (int i = kFirstDeleteStep; i <= kLastDeleteStep; ++i) {
    char mask[kPathBytes];
    // The masks come from the delete steps themselves, *.hex to *.mod, so a changed step changes
    // what is set aside.
    if (!ReadDeleteMask(kLaunchSteps[i].text, mask)) continue;
    for (std::string& name : DosFolderFiles(data, mask)) names.push_back(std::move(name));
  }
  // A name matched by two masks would be moved twice, and the second move would fail and undo
  // everything. Sorting comes first because unique drops only adjacent duplicates.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.empty()) {
    DosCloseFolder(data);
    return true;
  }
  // From here launchState owns the handle of data, which PutBackDataFiles closes; the success path
  // therefore leaves it open.
  launchState.keptFrom = data;
  launchState.keptIn = DosMakeHiddenFolder(launchState.startFolder, nullptr);
  if (!IsOpenFolder(launchState.keptIn)) {
    DosCloseFolder(data);
    launchState.keptFrom = DosFolder{};
    return false;
  }
  for (const std::string& name : names) {
    // A name is recorded only after its move succeeded. If the third of five fails, keptNames
    // holds two, and exactly those go back.
    if (!DosMoveName(data, name, launchState.keptIn, nullptr)) {
      PutBackDataFiles();
      return false;
    }
    launchState.keptNames.push_back(name);
  }
  return true;
}

void SayKeptNote() {
  if (launchState.keptNames.empty() || launchState.keptNoted) return;
  launchState.keptNoted = true;
  SayKept("files already in data kept aside in ", launchState.keptNames.size());
}

void PutBackDataFiles() {
  // RunScript calls this again after the last delete step already has; the cleared keptIn makes
  // the repeat do nothing.
  if (!IsOpenFolder(launchState.keptIn)) return;
  size_t left = 0;
  for (const std::string& name : launchState.keptNames) {
    // A failed move is counted and the loop goes on, so one stuck file does not hold back the
    // others.
    if (!DosMoveName(launchState.keptIn, name, launchState.keptFrom, nullptr)) ++left;
  }
  if (left == 0) {
    DosRemoveEmptyFolder(launchState.startFolder, launchState.keptIn, nullptr);
  } else {
    // This must come before the handles are closed, because SayKept reads the folder's name
    // through keptIn.
    SayKept("files of data not put back, left in ", left);
  }
  launchState.keptNames.clear();
  DosCloseFolder(launchState.keptIn);
  DosCloseFolder(launchState.keptFrom);
  launchState.keptIn = DosFolder{};
  launchState.keptFrom = DosFolder{};
}
