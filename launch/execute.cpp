// Starting programs: the interpreter for shell steps, a found program for
// program runs. No outcome is reported to the script.
#include <cstring>
#include <string>

#include "launch/launch.h"
#include "platform/process.h"

namespace {

constexpr char kBadCommand[] = "Bad command or file name\r\n";

}  // namespace

bool ExecuteProgram(const char* path, const char* text) {
  if (launchState.onStartForTests != nullptr) launchState.onStartForTests(path, text);
  // launch started again (under the extractor's or the application's
  // name) would run the steps again, and so on without end.
  if (DosCheckProgramFile(path) == ProgramFileCheck::kThisProgram) return false;
  const int length = static_cast<int>(std::strlen(text));
  return DosExecute(path, text, length, nullptr) >= 0;
}

bool RunShellCommand(const char* text) {
  const char* interpreter = FindCommandInterpreter();
  if (interpreter == nullptr) return false;
  return ExecuteProgram(interpreter, text);
}

bool RunProgram(const char* name, const char* text) {
  char found[kPathBytes];
  switch (FindProgram(name, found)) {
    case ProgramFile::kNone:
      for (const char* c = kBadCommand; *c != '\0'; ++c) DosWrite(kStdOut, c, 1, nullptr);
      return false;
    case ProgramFile::kProgram:
      return ExecuteProgram(found, text);
    case ProgramFile::kBatch: {
      const std::string tail = std::string("/C ") + found + " " + text;
      return RunShellCommand(tail.c_str());
    }
  }
  return false;
}
