// The start-up steps of main and the user break.
#include "dezok/base/message.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/control/control.h"
#include "dezok/select/select.h"
#include "dezok/unpack/unpack.h"
#include "platform/platform.h"

// Checks the system, gives the run its empty starting state and ties the user break to an orderly
// exit.
void CheckDosVersion() {
  // The major version is in the high byte.
  if ((DosVersion() >> 8) < 3) {
    ShowMessage("\nMS DOS 3.0 or later required\n\n");
    ExitWith(ExitStatus::kFatalError);
  }
}

void InitRunState() {
  runState.archiveHandle = 0;
  runState.outputHandle = 0;
  fileList.tempHandle = 0;
  runState.outputName[0] = 0;
  runState.outputLeaf[0] = 0;
  runState.outputFolder = DosFolder{};
  // This must run before the command line is parsed, or it would undo the switch y.
  commandOptions.assumeYes = false;
  runState.overwriteAll = false;
}

void OnControlBreak() {
  // The message comes before the clean-up, and the exit last, since it ends the process.
  ShowError("Control-Break pressed");
  CleanUp(CleanUpFlags::kAll);
  ExitWith(ExitStatus::kUserBreak);
}

void InstallBreakHandler() { DosSetBreakHandler([] { OnControlBreak(); }); }

void ReserveWindowMemory() { ReserveWindowEms(); }
