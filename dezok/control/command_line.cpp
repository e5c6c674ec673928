// ParseCommandLine, ParseSwitch and SetArchiveName.
//
// Two passes: every switch takes effect first, wherever it stands; then the
// other arguments, upper-cased in place, become the command, the archive,
// list files, the destination and member names.
#include <cstring>

#include "dezok/base/dos_text.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/console/console.h"
#include "dezok/control/control.h"
#include "dezok/select/select.h"
#include "platform/platform.h"

namespace {

// Turns the argument vector into the global options, the exclusions, the archive list and the
// member list. ParseCommandLine hands each switch to ParseSwitch, then each remaining argument to
// TakeArgument, which decides its role by what has been filled in so far. The first pass must be
// complete before the second, since SetArchiveName finishes the work directory that a switch may
// have given. Bad switches and the help switch leave through FatalError, so no caller has to test
// for failure.
bool IsDirectory(const char* name) {
  uint16_t attributes = 0;
  return DosGetAttributes(name, &attributes, nullptr) && (attributes & kAttrDirectory) != 0;
}

bool IsSwitch(const char* arg) { return arg[0] == '-' || arg[0] == '/'; }

[[noreturn]] void RejectSwitch() {
  ShowUsage();
  FatalError(ErrorKind::NoMessage, ExitStatus::kCommandLineError);
}

// The password switch's text: copied (cut to 77 characters), then wiped
// from the process's argument memory so that process listings never show it.
void TakePassword(char* text) {
  // Clearing the whole buffer first leaves no tail of a longer earlier password.
  std::memset(commandOptions.password, 0, sizeof commandOptions.password);
  CopyCut(commandOptions.password, text, kMaxPasswordSwitchChars);
  volatile char* wipe = text;
  // Only the text after the letter is zeroed; "-p" itself remains, so the second pass still sees a
  // switch and skips it.
  for (size_t i = 0; text[i] != 0; ++i) wipe[i] = 0;
}


uint8_t DriveOf(const char* name) {
  const char letter = AsciiUpper(name[0]);
  // "C:\WORK" gives 2. A name without a drive letter, the empty one included, gives the current
  // drive.
  if (letter >= 'A' && letter <= 'Z' && name[1] == ':') return static_cast<uint8_t>(letter - 'A');
  return DosCurrentDrive();
}

// One non-switch argument, already upper case: the command, the archive,
// a list file, the destination or a member name.
void TakeArgument(char* arg, int nonSwitchCount) {
  const size_t length = std::strlen(arg);
  // With a single argument there is no command: it becomes the archive, and DispatchCommand later
  // answers the empty command with the usage text.
  if (commandOptions.command[0] == 0 && nonSwitchCount >= 2) {
    CopyCut(commandOptions.command, arg, kMaxNameChars);
    return;
  }
  if (commandOptions.archiveName[0] == 0) {
    CopyCut(commandOptions.archiveName, arg, kMaxNameChars);
    // The name is completed before it is expanded, and the file list is set up before later
    // arguments add members to it.
    SetArchiveName();
    ExpandArchiveNames();
    SetUpFileList();
    return;
  }
  // An existing file whose name really begins with '@' is taken as a member name, not as a list.
  if (arg[0] == '@' && !NameExists(arg)) {
    ReadListFile(arg + 1);
    return;
  }
  if (length > 0 && (arg[length - 1] == '\\' || arg[length - 1] == ':')) {
    CopyCut(commandOptions.destinationPath, arg, kMaxNameChars);
    return;
  }
  const char letter = commandOptions.command[0];
  if ((letter == 'X' || letter == 'E') && !HasWildcard(arg) && IsDirectory(arg)) {
    // One character less than elsewhere, to leave room for the backslash added next.
    CopyCut(commandOptions.destinationPath, arg, kMaxNameChars - 1);
    std::strcat(commandOptions.destinationPath, "\\");
    return;
  }
  AddName(arg);
}

}  // namespace

void ParseSwitch(char* text) {
  switch (AsciiUpper(text[0])) {
    case '?':
      ShowUsage();
      // FatalError does not return, so control never runs on into the next case.
      FatalError(ErrorKind::NoMessage, ExitStatus::kSuccess);
    case 'A':
      // A known letter with an unexpected tail is ignored here, as in several other cases; 'O'
      // rejects it, and so does an unknown letter.
      if (AsciiUpper(text[1]) == 'V' && text[2] == '-' && text[3] == 0) commandOptions.noAvCheck = true;
      return;
    case 'C':
      if (text[1] == '-' && text[2] == 0) commandOptions.noComments = true;
      return;
    case 'E':
      if (EqualIgnoringCase(text, "ems-")) commandOptions.useExpandedMemory = false;
      return;
    case 'F':
      if (text[1] == 0) commandOptions.freshen = true;
      return;
    case 'K':
      if (AsciiUpper(text[1]) == 'B') commandOptions.keepBroken = true;
      return;
    case 'O':
      if (text[1] == '+') {
        commandOptions.overwriteMode = OverwriteMode::kAlways;
      } else if (text[1] == '-') {
        commandOptions.overwriteMode = OverwriteMode::kNever;
      } else {
        RejectSwitch();
      }
      return;
    case 'P':
      if (text[1] == 0) {
        AskPassword(false);
        ShowMessage("\n");
      } else {
        TakePassword(text + 1);
      }
      return;
    case 'R':
      if (text[1] == 0) commandOptions.recurse = true;
      return;
    case 'U':
      if (text[1] == 0) commandOptions.update = true;
      return;
    case 'V':
      commandOptions.listAllVolumes = true;
      return;
    case 'W':
      CopyCut(commandOptions.workDir, text + 1, kMaxWorkDirChars);
      return;
    case 'X':
      if (text[1] != 0) {
        AddExclusion(text + 1);
        UpdateMemoryBudget();
      }
      return;
    case 'Y':
      commandOptions.assumeYes = true;
      return;
    default:
      RejectSwitch();
  }
}

void SetArchiveName() {
  char* name = commandOptions.archiveName;
  if (std::strchr(NamePartOf(name), '.') == nullptr) {
    const size_t length = std::strlen(name);
    // The added extension is cut to the space left; the name was already cut to kMaxNameChars, so
    // the difference cannot go below zero.
    CopyCut(name + length, ".ZOK", static_cast<size_t>(kMaxNameChars) - length);
  }
  commandOptions.archiveDrive = DriveOf(name);
  char* workDir = commandOptions.workDir;
  const size_t workLength = std::strlen(workDir);
  if (workLength > 0 && workDir[workLength - 1] != ':' && workDir[workLength - 1] != '\\') {
    // Writes one character and a new end mark past the old text, so kMaxWorkDirChars must leave
    // space for them in the buffer.
    workDir[workLength] = '\\';
    workDir[workLength + 1] = 0;
  }
  commandOptions.workDrive = DriveOf(workDir);
}

void ParseCommandLine(int argc, char** argv) {
  ShowBanner();
  commandOptions.destinationPath[0] = 0;
  exclusionList.count = 0;
  commandOptions.command[0] = 0;

  // An existing "A.ZOK" first followed by more: only the first is kept, so
  // the run has no command.
  if (argc >= 3 && std::strchr(argv[1], '.') != nullptr && NameExists(argv[1])) argc = 2;

  int nonSwitchCount = 0;
  for (int i = 1; i < argc; ++i) {
    if (IsSwitch(argv[i])) {
      ParseSwitch(argv[i] + 1);
    } else {
      ++nonSwitchCount;
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (IsSwitch(argv[i])) continue;
    // The command letters are compared in upper case from here on, so "x" and "X" are the same
    // command.
    UpperInPlace(argv[i]);
    TakeArgument(argv[i], nonSwitchCount);
  }
  // No member names means all members. The archive test matters because the file list is set up
  // only once an archive is named.
  if (fileList.count == 0 && commandOptions.archiveName[0] != 0) AddName("*.*");
}
