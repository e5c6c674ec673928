// doscommand /C command line: runs the command line and ends. The host has
// split the command tail into arguments; they are joined again with single
// blanks, which the commands see as DOS's separators anyway.
#include <cctype>
#include <string>

#include "doscommand/doscommand.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  DosSetBinary(kStdOut, true);
  std::string line;
  bool haveSwitch = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!haveSwitch) {
      // "/C" may be followed directly by the command ("/CCLS").
      if (arg.size() < 2 || arg[0] != '/' || std::toupper(static_cast<unsigned char>(arg[1])) != 'C') continue;
      haveSwitch = true;
      arg.erase(0, 2);
      if (arg.empty()) continue;
    }
    if (!line.empty()) line += ' ';
    line += arg;
  }
  // Without "/C" there is nothing to run: no interactive shell is offered.
  if (haveSwitch) RunCommandLine(line.c_str(), 0);
  return 0;
}
