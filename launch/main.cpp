// launch: unpacks the packaged application, runs it and cleans up, by the
// compiled step list. Takes no arguments; ends with status 0 (1 when the
// package or the interpreter is unusable or a DOS program found no
// emulator, 255 on a break).
#include "launch/launch.h"

int main() {
  // The run time writes its one message byte by byte with its own line end.
  DosSetBinary(kStdOut, true);
  RunScript();
}
