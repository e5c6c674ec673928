// Which batch files go to the DOS emulator: those that need DOS's own
// interpreter, because a line names a DOS program (which runs there) or
// uses what only DOS's interpreter has. A batch file of host programs and
// built-in commands is run here, line by line.
#include <cctype>
#include <cstring>
#include <string>

#include "doscommand/doscommand.h"
#include "platform/dos_emulator.h"

namespace {

// Commands of DOS's interpreter that are not built in here.
constexpr const char* kDosOnlyCommands[] = {
    "BREAK", "CALL", "CHOICE", "COPY", "CTTY", "DATE", "DIR",    "ECHO",     "EXIT", "FOR",
    "GOTO",  "IF",   "LH",     "LOADHIGH", "MD", "MKDIR", "PATH", "PAUSE", "PROMPT", "REM",
    "SET",   "SHIFT", "TIME",  "TYPE", "VER",  "VERIFY", "VOL",
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The command word at `line` ends where DOS's interpreter ends it.
bool IsWordEnd(char c) { return c == '\0' || IsBlank(c) || std::strchr(".\\/=,;<>|+:", c) != nullptr; }

bool IsDosOnlyCommand(const char* line) {
  size_t length = 0;
  while (!IsWordEnd(line[length])) ++length;
  for (const char* command : kDosOnlyCommands) {
    if (std::strlen(command) != length) continue;
    bool same = true;
    for (size_t i = 0; i < length && same; ++i) {
      same = std::toupper(static_cast<unsigned char>(line[i])) == command[i];
    }
    if (same) return true;
  }
  return false;
}

bool LineNeedsEmulator(const char* line) {
  while (IsBlank(*line)) ++line;
  if (*line == '@') ++line;
  while (IsBlank(*line)) ++line;
  if (*line == '\0') return false;
  if (*line == ':') return true;  // a label, for GOTO
  if (IsBuiltInCommand(line)) return false;
  if (IsDosOnlyCommand(line)) return true;
  size_t length = 0;
  while (line[length] != '\0' && !IsBlank(line[length])) ++length;
  char found[kPathBytes];
  return FindCommandFile(std::string(line, length), found) == ProgramFile::kProgram && IsDosProgramFile(found);
}

}  // namespace

bool BatchNeedsEmulator(const std::string& contents) {
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find_first_of("\r\n", start);
    if (end == std::string::npos) end = contents.size();
    if (LineNeedsEmulator(contents.substr(start, end - start).c_str())) return true;
    start = end + 1;
  }
  return false;
}
