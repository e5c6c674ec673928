// FatalError and CleanUp: the one way out of a failed run, and the release
// of everything a run holds on every way out.
//
// CleanUp is safe to run again: each resource is marked released as it goes,
// so a user break during a fatal exit, or a fatal failure inside the
// clean-up itself (the paged window's close), runs it once more and that
// run finishes what is left.
#include <cstdio>
#include <cstring>

#include "dezok/base/memory.h"
#include "dezok/base/message.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "platform/platform.h"

namespace {

const char* FatalMessage(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NoMessage: return nullptr;
    case ErrorKind::WriteError: return "Write error";
    case ErrorKind::ReadError: return "Read error";
    case ErrorKind::CloseError: return "File close error";
    case ErrorKind::SeekError: return "Seek error";
    case ErrorKind::OutOfMemory: return "Not enough memory";
  }
  return nullptr;
}

void WipePassword() {
  volatile char* p = commandOptions.password;
  for (size_t i = 0; i < sizeof commandOptions.password; ++i) p[i] = 0;
}

void CloseTracked(DosHandle* h) {
  if (*h > 4) DosClose(*h, nullptr);
  if (*h > 4) *h = 0;
}

bool CommandWritesFiles() { return commandOptions.command[0] == 'X' || commandOptions.command[0] == 'E'; }

}  // namespace

void FatalError(ErrorKind kind, ExitStatus exitStatus) {
  const char* message = FatalMessage(kind);
  if (message != nullptr) {
    char line[kNameBytes];
    std::snprintf(line, sizeof line, "%%^%%#e%s\n", message);
    // The ERROR block: a line break, the message, "Program aborted".
    ShowMessage("\n");
    ShowMessage(line);
    ShowMessage("%^%#eProgram aborted\n");
  }
  CleanUp(CleanUpFlags::kAll);
  ExitWith(exitStatus);
}

void ExitWith(ExitStatus status) { DosExit(static_cast<int>(status)); }

void CleanUp(CleanUpFlags flags) {
  WipePassword();
  if (HasFlag(flags, CleanUpFlags::kFiles)) {
    CloseTracked(&runState.archiveHandle);
    CloseTracked(&runState.outputHandle);
    if (runRegistry.closeNameListFile != nullptr) runRegistry.closeNameListFile();
    if (runRegistry.releasePagedWindow != nullptr) runRegistry.releasePagedWindow();
    if (runRegistry.discardNames != nullptr) runRegistry.discardNames();
    if (runState.outputName[0] != 0 && CommandWritesFiles()) {
      // Through the folder it was created in, never by its path again.
      if (IsOpenFolder(runState.outputFolder)) {
        DosDeleteIn(runState.outputFolder, runState.outputLeaf, nullptr);
      } else {
        DosDelete(runState.outputName, nullptr);
      }
    }
    runState.outputName[0] = 0;
    runState.outputLeaf[0] = 0;
    runState.outputFolder = DosFolder{};
  }
  if (HasFlag(flags, CleanUpFlags::kNewline)) ShowMessage("\n");
  if (HasFlag(flags, CleanUpFlags::kMemory)) {
    WipePassword();
    ReleaseMemoryPool();
    if (runRegistry.freeWindowEms != nullptr) runRegistry.freeWindowEms();
  }
}
