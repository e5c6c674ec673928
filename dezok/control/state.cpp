// The records of extractor control and their reset.
#include "dezok/control/control.h"
#include "platform/platform.h"

// Holds the single instances of the records that the run shares, and can return most of them to
// their initial values.
CommandOptions commandOptions;
MemoryBudget memoryBudget;
WindowMemoryHooks windowMemoryHooks;
RunState runState;
NameList fileList;
MaskList exclusionList;
ArchiveList archiveList;

void ResetControlForTests() {
  // Handles 0 to 4 are the standard DOS ones and are never closed here. The file is closed before
  // it is deleted, and both steps need fileList before it is cleared.
  if (fileList.tempHandle > 4) DosClose(fileList.tempHandle, nullptr);
  if (fileList.spilled && fileList.listTempName[0] != 0) DosDelete(fileList.listTempName, nullptr);
  ReleaseMemoryPool();
  commandOptions = CommandOptions{};
  memoryBudget = MemoryBudget{};
  runState = RunState{};
  fileList = NameList{};
  exclusionList = MaskList{};
  archiveList = ArchiveList{};
}
