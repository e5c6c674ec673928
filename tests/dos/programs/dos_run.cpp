// dos_run [-i FILE] [-o FILE] PROGRAM TAIL: starts the program PROGRAM (a
// DOS name) with TAIL as its exact command tail through the platform's
// program start, standard input and output optionally from and to DOS
// files ("nul" the null device), and ends with the program's return code.
// A start that fails prints "not started: DOS error N" on standard error
// and ends with status 254. For the tests of DOS programs.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/process.h"

namespace {

bool Replace(DosHandle target, DosHandle file) {
  if (file == kNoHandle || !DosForceDuplicate(file, target, nullptr)) return false;
  DosClose(file, nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    const bool input = std::strcmp(argv[i], "-i") == 0;
    const DosHandle file = input ? DosOpen(argv[i + 1], DosAccess::kRead, DosShare::kDenyNone, nullptr)
                                 : DosCreate(argv[i + 1], 0, nullptr);
    if (!Replace(input ? kStdIn : kStdOut, file)) {
      std::fprintf(stderr, "dos_run: cannot use %s\n", argv[i + 1]);
      return 253;
    }
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: dos_run [-i FILE] [-o FILE] PROGRAM TAIL\n");
    return 253;
  }
  DosError err = DosError::kNone;
  const int status = DosExecute(argv[i], argv[i + 1], static_cast<int>(std::strlen(argv[i + 1])), &err);
  if (status < 0) {
    std::fprintf(stderr, "not started: DOS error %d\n", static_cast<int>(err));
    return 254;
  }
  return status;
}
