// launch: unpacks the packaged application, runs it and cleans up, by the
// compiled step list. Takes no arguments and ends with status 0 (1 when a
// DOS program found no emulator to run it).
#include "launch/launch.h"

int main() {
  // The run time writes its one message byte by byte with its own line end.
  DosSetBinary(kStdOut, true);
  RunScript();
}
