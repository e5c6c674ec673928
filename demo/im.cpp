// IM: the stand-in for the packaged application. It shows what it was
// started with and which of the unpacked files it finds beside it, reads
// its menu file, and does what the menu asks:
//   a line "save" makes it leave SAVE.DAT behind, as a real application
//   keeping a saved game would;
//   a line "wait" makes it wait for a line on standard input, as an
//   application waits for its user.
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

void Print(const std::string& text) {
  DosWrite(kStdOut, text.data(), static_cast<uint32_t>(text.size()), nullptr);
}

std::string ReadFile(const char* name) {
  std::string contents;
  const DosHandle h = DosOpen(name, DosAccess::kRead, DosShare::kDenyWrite, nullptr);
  if (h == kNoHandle) return contents;
  char buffer[4096];
  for (int32_t got; (got = DosRead(h, buffer, sizeof buffer, nullptr)) > 0;) {
    contents.append(buffer, static_cast<size_t>(got));
  }
  DosClose(h, nullptr);
  return contents;
}

}  // namespace

int main(int argc, char** argv) {
  Print("IM stand-in application\n");
  Print(std::string("program: ") + (argc > 0 ? argv[0] : "") + "\n");
  std::string arguments = "arguments:";
  for (int i = 1; i < argc; ++i) arguments += std::string(" ") + argv[i];
  Print(arguments + "\n");

  std::string files = "files:";
  DosFindData found;
  for (bool more = DosFindFirst("*.*", 0, &found, nullptr); more; more = DosFindNext(&found, nullptr)) {
    files += std::string(" ") + found.name;
  }
  Print(files + "\n");

  const std::string menu = ReadFile("menu.exe");
  size_t start = 0;
  while (start < menu.size()) {
    size_t end = menu.find_first_of("\r\n", start);
    if (end == std::string::npos) end = menu.size();
    const std::string line = menu.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    Print("menu: " + line + "\n");
    if (line == "wait") {
      char typed[80];
      DosReadLine(typed, sizeof typed);
    }
    if (line == "save") {
      const DosHandle h = DosCreate("SAVE.DAT", 0, nullptr);
      if (h != kNoHandle) {
        DosWrite(h, "saved\r\n", 7, nullptr);
        DosClose(h, nullptr);
      }
    }
  }
  return 0;
}
