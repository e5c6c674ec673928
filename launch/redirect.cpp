// Standard output sent to a file for the length of one step.
#include "launch/launch.h"
#include "platform/process.h"

LaunchState launchState;

void RedirectOutput(const char* name) {
  // Cleared first, so that after any early return below RestoreOutput finds nothing to undo.
  launchState.savedOutput = kNoHandle;
  const DosHandle file = DosCreate(name, 0, nullptr);
  if (file == kNoHandle) return;
  // The copy must be taken before kStdOut is replaced, or the earlier output could not be brought
  // back.
  const DosHandle saved = DosDuplicateHandle(kStdOut, nullptr);
  if (saved == kNoHandle) {
    DosClose(file, nullptr);
    return;
  }
  if (!DosForceDuplicate(file, kStdOut, nullptr)) {
    DosClose(saved, nullptr);
    DosClose(file, nullptr);
    return;
  }
  launchState.redirectFile = file;
  launchState.savedOutput = saved;
}

void RestoreOutput() {
  if (launchState.savedOutput == kNoHandle) return;
  // Standard output is switched back while the saved copy is still open; closing that first would
  // leave nothing to duplicate.
  DosForceDuplicate(launchState.savedOutput, kStdOut, nullptr);
  DosClose(launchState.redirectFile, nullptr);
  DosClose(launchState.savedOutput, nullptr);
  launchState.redirectFile = kNoHandle;
  launchState.savedOutput = kNoHandle;
}
