// The entry point of dezok: the run's stages in order, and its one normal
// way out.
#include "dezok/base/memory.h"
#include "dezok/base/run.h"
#include "dezok/control/control.h"
#include "dezok/integrity/crc32.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  RegisterRunServices();
  InitCrcTable();
  CheckDosVersion();
  ReserveMemory();
  InitRunState();
  InstallBreakHandler();
  ParseCommandLine(argc, argv);
  UpdateMemoryBudget();
  ReserveWindowMemory();
  DispatchCommand();
  CleanUp(CleanUpFlags::kNewline | CleanUpFlags::kMemory);
  ExitWith(runState.exitCode);
}
