// CLS, CD and RD. CD and RD walk their names from the current directory's
// handle (platform/folders.h).
#include <cstring>
#include <string>

#include "doscommand/doscommand.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace {

// The argument text without the blanks around it.
std::string Argument(const char* args) {
  std::string text = args;
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

void CommandCls(const char*) { DosClearScreen(); }

void CommandCd(const char* args) {
  const std::string target = Argument(args);
  if (target.empty() || (target.size() == 2 && target[1] == ':')) {
    // No directory given: show the current one of the drive (a drive that
    // does not exist has none).
    uint8_t drive = DosCurrentDrive();
    if (!target.empty()) drive = static_cast<uint8_t>((target[0] & ~0x20) - 'A');
    char current[80];
    if (drive > 25 || !DosCurrentDirectory(drive, current, nullptr)) {
      Say(kMsgInvalidDirectory);
      return;
    }
    const char head[4] = {static_cast<char>('A' + drive), ':', '\\', '\0'};
    Say(head, false);
    Say(current);
    return;
  }
  if (!DosChangeDirectoryAt(target.c_str(), nullptr)) Say(kMsgInvalidDirectory);
}

void CommandRd(const char* args) {
  const std::string target = Argument(args);
  if (target.empty()) {
    Say(kMsgParameterMissing);
    return;
  }
  if (!DosRemoveDirectoryAt(target.c_str(), nullptr)) Say(kMsgRdFailed);
}
