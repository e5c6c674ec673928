// OpenNextVolume: the one way from a volume of a multi-volume set to the
// next. It closes the volume being left, derives and opens the next name
// (asking for the disk on a removable drive), recognises the archive and
// stands on the packed data of its first member.
//
// On success archive.handle and unpackIo.sourceHandle are the new volume,
// archiveName is its name, archive.fileHeader its first member, and
// packedLeft and continuesInNextVolume come from that member. On failure
// the result is 0, archive.volumeChangeFailed is set, no packed data is
// left for the member (packedLeft 0, no source), and archive.handle is -1
// or the file that opened but proved unusable (not an archive, or no file
// header in it), which the caller closes.
#include <cstdio>
#include <cstring>

#include "dezok/archive/archive.h"
#include "dezok/base/dos_text.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/options.h"
#include "dezok/console/console.h"
#include "dezok/select/select.h"
#include "dezok/unpack/packed_io.h"

namespace {

// Opens that fail for another reason than a missing file are tried this
// many times in all before the change is given up.
constexpr int kOpenAttempts = 3;

bool IsMissing(DosError error) { return error == DosError::kFileNotFound || error == DosError::kPathNotFound; }

DosHandle FailChange() {
  archive.volumeChangeFailed = true;
  unpackIo.packedLeft = 0;
  unpackIo.continuesInNextVolume = false;
  unpackIo.sourceHandle = kNoHandle;
  return 0;
}

DosHandle CannotFind() {
  ShowMessage("%wf%#w\n Cannot find volume %s", commandOptions.archiveName);
  return FailChange();
}

// Opens archiveName into archive.handle; false when that is given up
// after its message.
bool OpenVolumeFile() {
  int attempts = 0;
  for (;;) {
    DosError error = DosError::kNone;
    const DosHandle handle = DosOpen(commandOptions.archiveName, DosAccess::kRead, DosShare::kDenyWrite, &error);
    if (handle != kNoHandle) {
      SetArchiveHandle(handle);
      return true;
    }
    if (!IsMissing(error)) {
      if (++attempts < kOpenAttempts) continue;
      CannotFind();
      return false;
    }
    if (commandOptions.archiveDrive == commandOptions.workDrive && fileList.spilled) {
      ShowMessage("%wf%#w\n Cannot find volume %s. Cannot change disk with temporary files",
                  commandOptions.archiveName);
      FailChange();
      return false;
    }
    if (DriveIsRemovable(commandOptions.archiveDrive) == 0) {
      CannotFind();
      return false;
    }
    AskNextDisk();
  }
}

}  // namespace

DosHandle OpenNextVolume(bool showContinuation) {
  archive.volumeChangeFailed = false;
  VerifyAuthenticity(false);
  CloseArchive();

  char previous[kNameBytes];
  std::memcpy(previous, commandOptions.archiveName, sizeof previous);
  DeriveNextVolumeName();
  // A name cut at 79 characters can derive itself; the set would then go
  // round the same volume for ever.
  if (std::strcmp(previous, commandOptions.archiveName) == 0) return CannotFind();
  if (!OpenVolumeFile()) return 0;

  if (OpenArchive() == ArchiveKind::kNotArchive) {
    char line[16 + kNameBytes];
    std::snprintf(line, sizeof line, "Bad archive %s", NamePartOf(commandOptions.archiveName));
    ShowError(line);
    return FailChange();
  }
  ShowMessage("\n");
  const char command = commandOptions.command[0];
  if (command == 'T') {
    ShowMessage("%ws\n Testing archive %s", commandOptions.archiveName);
  } else if (command == 'X' || command == 'E') {
    ShowMessage("%ws\n Extracting from %s", commandOptions.archiveName);
  }
  VerifyAuthenticity(true);
  SeekChecked(archive.handle, int32_t(archive.mainHeader.headerSize) - archive.mainHeaderRead, DosSeekFrom::kCurrent);

  // A volume without a file header has nothing to go on with; the sizes of
  // the member read before are not taken for it.
  if (ReadBlockHeader(kFileHeaderType) <= 0) return FailChange();
  if (showContinuation) ShowMessage("%wf\n     ...     %-56s", archive.fileName);

  const FileEntryHeader& h = archive.fileHeader;
  unpackIo.continuesInNextVolume = (h.flags & FileSplitAfter) != 0;
  // 32-bit position arithmetic wraps, as the header reader's does: a hostile
  // packedSize must not overflow here.
  SeekChecked(archive.handle, static_cast<int32_t>(static_cast<uint32_t>(archive.nextBlockPos) - h.packedSize),
              DosSeekFrom::kStart);
  unpackIo.packedLeft = int32_t(h.packedSize);
  unpackIo.sourceHandle = archive.handle;
  return archive.handle;
}
