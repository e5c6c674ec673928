// RunExtraction: the commands x, e, t and p over every archive of the run,
// and the summary that leaves the verdict in exitCode.
#include <cstring>

#include "dezok/archive/archive.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/console/console.h"
#include "dezok/extract/extract.h"
#include "dezok/extract/extract_internal.h"
#include "dezok/select/select.h"
#include "dezok/unpack/packed_io.h"

ExtractionState extraction;

namespace {

void WipePassword() { std::memset(commandOptions.password, 0, sizeof commandOptions.password); }

// The archive named by commandOptions.archiveName, from opening to the end
// of its last member.
void ExtractArchive() {
  for (;;) {
    extraction.largeWindowUsed = false;
    extraction.stopArchive = false;
    fileList.processedCount = 0;
    extraction.fileIndex = 0;

    const DosHandle handle = OpenArchiveFile(commandOptions.archiveName);
    if (handle < 0) return;
    SetArchiveHandle(handle);

    // A password typed at a prompt applies to one archive only.
    if (extraction.passwordUse != PasswordUse::kFromSwitch) {
      WipePassword();
      extraction.passwordUse = PasswordUse::kFromSwitch;
    }

    if (OpenArchive() == ArchiveKind::kNotArchive) {
      ShowMessage("%ws\n %-14s is not ZOK archive", commandOptions.archiveName);
      CloseArchive();
      return;
    }
    ShowArchiveComment();
    VerifyAuthenticity(true);
    SeekChecked(archive.handle, int32_t(archive.mainHeader.headerSize) - archive.mainHeaderRead, DosSeekFrom::kCurrent);

    if (extraction.archiveAnnounced) ShowMessage("\n");
    extraction.archiveAnnounced = true;
    unpackIo.continuesInNextVolume = false;
    ShowMessage(IsCommand('T') ? "%ws\n Testing archive %s" : "%ws\n Extracting from %s",
                commandOptions.archiveName);
    ShowMessage("\n");

    MemberOutcome outcome = MemberOutcome::kNextMember;
    while (outcome == MemberOutcome::kNextMember) outcome = ExtractMember();
    // The large window's temporary file and slots belong to this archive:
    // every way out of it releases them, so no "$ZOK$_" file outlives it.
    if (outcome == MemberOutcome::kRestartArchive) {
      ReleaseArchiveWindow();
      continue;
    }
    if (outcome == MemberOutcome::kLeaveArchive) {
      ReleaseArchiveWindow();
      return;
    }

    VerifyAuthenticity(false);
    ReleaseArchiveWindow();
    CloseArchive();
    return;
  }
}

}  // namespace

bool IsCommand(char letter) { return commandOptions.command[0] == letter; }

bool AllNamedFilesDone() {
  if (fileList.hasWildcards) return false;
  ++fileList.processedCount;
  return fileList.processedCount >= fileList.count;
}

void RunExtraction() {
  if (memoryBudget.lowMemory) {
    ShowError("Not enough memory to extract");
    FatalError(ErrorKind::NoMessage, ExitStatus::kOutOfMemory);
  }
  extraction.errors = 0;
  extraction.files = 0;
  extraction.directories = 0;
  extraction.passwordUse = PasswordUse::kFromSwitch;

  while (NextArchiveName()) ExtractArchive();
  CloseOutputFolders();

  if (extraction.files + extraction.directories == 0) {
    ShowMessage("\n No files");
    runState.exitCode = ExitStatus::kIncomplete;
  } else if (extraction.errors == 0) {
    ShowMessage("%#g\n All OK");
  } else {
    ShowMessage("%#w\n Total errors: %ld", extraction.errors);
  }
  if (extraction.passwordUse != PasswordUse::kFromSwitch) WipePassword();
}
