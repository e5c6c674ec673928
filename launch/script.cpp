// Running the step list in order. The interpreter runs as a child, which
// cannot change this process's directory, so a CD step is followed here
// after the interpreter has run it. Entering data is checked: the steps that
// rename and delete by extension must never act in the starting directory,
// so they run only when the change really reached a directory named as the
// step names it, directly below the current one and not a link elsewhere.
#include <cctype>
#include <cstring>

#include "launch/launch.h"
#include "platform/dos_emulator.h"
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

bool RunStep(const LaunchStep& step) {
  if (step.kind == StepKind::kEnd) return false;
  if (step.insideData && !launchState.dataEntered) return true;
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
      DosChangeDirectory(target, nullptr);
      launchState.dataEntered = false;
    } else {
      launchState.dataEntered = DosIsRealSubdirectory(target) && DosChangeDirectory(target, nullptr);
    }
  }
  return true;
}

void RunScript() {
  for (const LaunchStep& step : kLaunchSteps) {
    if (!RunStep(step)) break;
  }
  // A DOS program that found no emulator to run it is the one outcome the
  // caller hears of: the application never ran.
  DosExit(DosEmulatorMissing() ? 1 : 0);
}
