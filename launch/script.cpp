// Running the step list in order. The interpreter runs as a child, which
// cannot change this process's directory, so a CD step is followed here
// after the interpreter has run it. Entering data is checked: the steps that
// rename and delete by extension must never act in the starting directory,
// so they run only when the change really reached a directory named as the
// step names it, directly below the current one and not a link elsewhere.
// data is opened by its handle and entered through it, so a data swapped
// for a link after the check is never entered; going back enters the
// starting directory's handle.
#include <cctype>
#include <cstring>

#include "launch/launch.h"
#include "platform/dos_emulator.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace {

bool IsWordEnd(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '.' || c == '\\' || c == '/'; }

bool WordIs(const char* word, size_t length, const char* upper) {
  if (std::strlen(upper) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::toupper(static_cast<unsigned char>(word[i])) != upper[i]) return false;
  }
  return true;
}

}  // namespace

bool ReadDirectoryChange(const char* text, char* target) {
  if (text == nullptr || text[0] != '/' || std::toupper(static_cast<unsigned char>(text[1])) != 'C') return false;
  const char* p = text + 2;
  while (*p == ' ' || *p == '\t') ++p;
  const char* word = p;
  while (!IsWordEnd(*p)) ++p;
  const size_t wordLength = static_cast<size_t>(p - word);
  if (!WordIs(word, wordLength, "CD") && !WordIs(word, wordLength, "CHDIR")) return false;
  while (*p == ' ' || *p == '\t') ++p;
  size_t length = std::strlen(p);
  while (length > 0 && (p[length - 1] == ' ' || p[length - 1] == '\t')) --length;
  if (length == 0 || length >= static_cast<size_t>(kPathBytes)) return false;
  std::memcpy(target, p, length);
  target[length] = '\0';
  return true;
}

bool ReadDeleteMask(const char* text, char* mask) {
  if (text == nullptr || text[0] != '/' || std::toupper(static_cast<unsigned char>(text[1])) != 'C') return false;
  const char* p = text + 2;
  while (*p == ' ' || *p == '\t') ++p;
  const char* word = p;
  while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  const size_t wordLength = static_cast<size_t>(p - word);
  if (!WordIs(word, wordLength, "DEL") && !WordIs(word, wordLength, "ERASE")) return false;
  while (*p == ' ' || *p == '\t') ++p;
  size_t length = 0;
  while (p[length] != '\0' && p[length] != ' ' && p[length] != '\t') ++length;
  if (length == 0 || length >= static_cast<size_t>(kPathBytes)) return false;
  std::memcpy(mask, p, length);
  mask[length] = '\0';
  return true;
}

namespace {

void EnterData(const char* target) {
  if (!IsOpenFolder(launchState.startFolder)) launchState.startFolder = DosOpenCurrentFolder(nullptr);
  DosCloseFolder(launchState.dataFolder);
  launchState.dataFolder = DosOpenSubfolder(launchState.startFolder, target, nullptr);
  launchState.dataEntered =
      IsOpenFolder(launchState.dataFolder) && DosEnterFolder(launchState.dataFolder, nullptr);
}

void LeaveData(const char* target) {
  if (!IsOpenFolder(launchState.startFolder) || !DosEnterFolder(launchState.startFolder, nullptr)) {
    DosChangeDirectory(target, nullptr);
  }
  DosCloseFolder(launchState.dataFolder);
  launchState.dataFolder = DosFolder{};
  launchState.dataEntered = false;
}

void RunStepItself(const LaunchStep& step) {
  if (step.insideData && !launchState.dataEntered) return;
  if (step.redirect != nullptr) RedirectOutput(step.redirect);
  bool started = false;
  if (step.kind == StepKind::kShell) {
    started = RunShellCommand(step.text);
  } else {
    RunProgram(step.programName, step.text);
  }
  if (step.redirect != nullptr) RestoreOutput();

  char target[kPathBytes];
  if (started && ReadDirectoryChange(step.text, target)) {
    if (step.insideData) {
      // Leaving data: from here on the steps act in the starting directory.
      LeaveData(target);
    } else {
      EnterData(target);
    }
  }
}

// A user break, SIGTERM or SIGHUP: the running program has ended by now.
void EndOnBreak() {
  RestoreOutput();
  PutBackDataFiles();
  EndLaunch(LaunchExit::kBreak);
}

}  // namespace

bool RunStep(const LaunchStep& step) {
  if (step.kind == StepKind::kEnd) return false;
  if (&step == &kLaunchSteps[kUnpackStep]) SayKeptNote();
  RunStepItself(step);
  if (&step == &kLaunchSteps[kLastDeleteStep]) PutBackDataFiles();
  return true;
}

void RunScript() {
  if (!PackageIsPresent()) {
    SayOnError(kMsgPackageMissing);
    EndLaunch(LaunchExit::kCannotRun);
  }
  CheckInterpreter();
  DosTakeEndSignalsAsBreak();
  DosSetBreakHandler(EndOnBreak);
  if (!SetAsideDataFiles()) {
    SayOnError(kMsgCannotSetAside);
    EndLaunch(LaunchExit::kCannotRun);
  }
  for (const LaunchStep& step : kLaunchSteps) {
    if (!RunStep(step)) break;
  }
  PutBackDataFiles();
  // A DOS program that found no emulator to run it is the one outcome of
  // the steps the caller hears of: the application never ran.
  EndLaunch(DosEmulatorMissing() ? LaunchExit::kCannotRun : LaunchExit::kStepsRun);
}
