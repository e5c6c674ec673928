// One member of the archive being extracted: selection, the password,
// freshen and update, the output for the command, decoding and the
// checksum verdict.
#include <cstdio>
#include <cstring>

#include "dezok/archive/archive.h"
#include "dezok/archive/format.h"
#include "dezok/base/dos_text.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/console/console.h"
#include "dezok/extract/extract.h"
#include "dezok/extract/extract_internal.h"
#include "dezok/integrity/crypt.h"
#include "dezok/select/select.h"
#include "dezok/unpack/packed_io.h"

namespace {

constexpr uint8_t kLowestVersion = 13;
constexpr uint8_t kHighestVersion = 20;

const FileEntryHeader& Header() { return archive.fileHeader; }
bool IsExtracting() { return IsCommand('X') || IsCommand('E'); }

void SeekToNextBlock() {
  if (archive.handle >= 0) SeekChecked(archive.handle, archive.nextBlockPos, DosSeekFrom::kStart);
}

// Makes sure a password is at hand for an encrypted member.
void ObtainPassword() {
  const char* member = extraction.memberName;
  if (commandOptions.password[0] == '\0') {
    AskPassword(true, member);
    extraction.passwordUse = archive.isSolid ? PasswordUse::kKeep : PasswordUse::kAsk;
    return;
  }
  if (extraction.passwordUse != PasswordUse::kAsk) return;
  char padded[kMaxNameChars + 16];
  std::snprintf(padded, sizeof padded, "%-12s", member);
  char line[2 * sizeof padded + 40] = "%^%#r";
  AppendNameToFormat(line, sizeof line, padded);
  std::strcat(line, " - use current password ?");
  ShowMessageBlock("Encrypted file", {line, "_Yes_No_All"});
  switch (queryAnswer) {
    case kAnswerYes:
      break;
    case kAnswerNo:
      AskPassword(true, member);
      break;
    case kAnswerAll:
      extraction.passwordUse = PasswordUse::kKeep;
      break;
    default:
      FatalError(ErrorKind::NoMessage, ExitStatus::kUserBreak);
  }
}

// A stored name x and e refuse to write: one cut to 79 bytes would name
// another file, and a ":" past a leading drive would drop the folders
// before it.
bool RefusedStoredName() {
  if (archive.fileNameCut) return true;
  const char* colon = std::strchr(archive.fileName, ':');
  if (colon == archive.fileName + 1) colon = std::strchr(colon + 1, ':');
  return colon != nullptr;
}

// destinationPath, then the member's name (x, t, p) or its name part (e).
void BuildOutputName() {
  const char* part = commandOptions.fullPaths ? extraction.memberName : NamePartOf(extraction.memberName);
  const size_t destination = std::strlen(commandOptions.destinationPath);
  const size_t length = destination + std::strlen(part);
  extraction.nameTooLong = length > size_t(kMaxNameChars);
  extraction.nameRefused = IsExtracting() && RefusedStoredName();
  // Cut to 79 characters for the messages; a cut name is never written.
  char* out = extraction.outputName;
  size_t at = 0;
  for (const char* text : {static_cast<const char*>(commandOptions.destinationPath), part}) {
    for (; *text != '\0' && at < size_t(kMaxNameChars); ++text) out[at++] = *text;
  }
  out[at] = '\0';
}

// Freshen and update: whether an existing output file keeps the member
// from being written.
bool FreshenOrUpdateSkips() {
  DosEntryInfo found;
  bool exists = false;
  if (!extraction.nameTooLong && !extraction.nameRefused) {
    char leaf[kNameBytes];
    bool linked = false;
    const DosFolder folder = OpenOutputFolder(extraction.outputName, false, false, leaf, &linked);
    exists = IsOpenFolder(folder) && DosFindIn(folder, leaf, &found, nullptr) &&
             (found.attributes & kAttrDirectory) == 0;
    CloseOutputFolder(folder);
  }
  if (exists) return found.dateTime >= Header().modifiedTime;
  return commandOptions.freshen;
}

// Opens the output of the command; false when the member is not processed.
bool OpenOutput() {
  if (IsCommand('T')) {
    unpackIo.outputMode = OutputMode::kDiscard;
    return true;
  }
  if (IsCommand('P')) {
    unpackIo.outputHandle = kStdOut;
    runState.outputHandle = kStdOut;
    return true;
  }
  DosHandle handle = kCreateFailed;
  if (!extraction.nameTooLong && !extraction.nameRefused) {
    handle = CreateOutputFile(extraction.outputName, uint16_t(Header().fileAttributes & 0xFFFF),
                              commandOptions.overwriteMode, &extraction.output);
  }
  if (handle >= 0) {
    unpackIo.outputHandle = handle;
    runState.outputHandle = handle;
    // Known to the clean-up from its creation on: a user break before the
    // member line is shown must not leave the new, empty file behind.
    std::memcpy(runState.outputName, extraction.outputName, sizeof runState.outputName);
    runState.outputFolder = extraction.output.folder;
    std::memcpy(runState.outputLeaf, extraction.output.leaf, sizeof runState.outputLeaf);
    return true;
  }
  if (handle == kCreateFailed) {
    ShowMessage("%wf%#w\n Cannot create %s", extraction.outputName);
    ++extraction.errors;
    runState.exitCode = ExitStatus::kIncomplete;
  }
  extraction.stopArchive = AllNamedFilesDone();
  return false;
}

void ShowMemberLine() {
  if (extraction.solidOnly) {
    ShowMessage("\n Skipping    %-56s", extraction.memberName);
  } else if (IsExtracting()) {
    ShowMessage("\n Extracting  %-56s", extraction.outputName);
  } else if (IsCommand('T')) {
    ShowMessage("\n Testing     %-56s", extraction.memberName);
  } else {
    ShowMessage("\n ------ Printing %s\n\n", extraction.memberName);
    unpackIo.strictWrite = false;
  }
}

void PrepareUnpackIo() {
  const FileEntryHeader& h = Header();
  const bool old = archive.format == ArchiveFormat::kOld;
  unpackIo.checksumKind = old ? ChecksumKind::kOldSum : ChecksumKind::kCrc32;
  unpackIo.checksum = old ? 0 : 0xFFFFFFFF;
  unpackIo.packedLeft = int32_t(h.packedSize);
  unpackIo.destLeft = int32_t(h.unpackedSize);
  unpackIo.sourceHandle = archive.handle;
  unpackIo.noChecksum = extraction.solidOnly;
  const bool encrypted = (h.flags & FileEncrypted) != 0 && commandOptions.password[0] != '\0';
  unpackIo.cryptVersion = encrypted ? h.neededVersion : 0;
  if (unpackIo.cryptVersion != 0) DeriveCipherKeys(commandOptions.password);
}

bool ChecksumMatches() {
  const uint32_t stored = Header().dataCrc;
  if (archive.format == ArchiveFormat::kOld) return unpackIo.checksum == stored;
  return unpackIo.checksum == ~stored;
}

void ShowVerdict() {
  // A member whose next volume was lost ended short: the header at hand is
  // an earlier part's, whose check may well match the data read so far.
  extraction.broken = !ChecksumMatches() || archive.volumeChangeFailed;
  if (!extraction.broken) {
    if (!IsCommand('P')) ShowMessage("%` Ok", 70, 0);
    return;
  }
  if (Header().flags & FileEncrypted) {
    ShowMessage("%#w\n Encrypted file:  CRC failed in %s (password incorrect ?)", extraction.memberName);
  } else {
    ShowMessage("%#w\n %-15s : CRC failed", extraction.memberName);
  }
  runState.exitCode = ExitStatus::kCrcError;
  ++extraction.errors;
}

// Dates and closes the output file; a broken one (kb off) is deleted, a
// good one (or a broken one kept by kb) takes the name of the file it
// replaces. So a broken member leaves an existing file as it was.
void FinishOutput() {
  if (unpackIo.outputMode == OutputMode::kDiscard) {
    unpackIo.outputMode = OutputMode::kWrite;
  } else if (IsExtracting()) {
    DosSetFileTime(unpackIo.outputHandle, Header().modifiedTime, nullptr);
    CloseChecked(unpackIo.outputHandle);
    runState.outputHandle = 0;
    const bool keep = !extraction.broken || commandOptions.keepBroken;
    if (!FinishOutputFile(&extraction.output, keep)) {
      // The old name changed meanwhile (a folder or a read-only file now):
      // nothing was replaced.
      ShowMessage("%wf%#w\n Cannot create %s", extraction.outputName);
      ++extraction.errors;
      runState.exitCode = ExitStatus::kIncomplete;
    }
    runState.outputFolder = DosFolder{};
    runState.outputLeaf[0] = '\0';
  }
  runState.outputHandle = 0;
  unpackIo.outputHandle = kNoHandle;
  runState.outputName[0] = '\0';
}

// The member was passed over without decoding.
MemberOutcome SkipMember() {
  if (archive.handle < 0) return MemberOutcome::kLeaveArchive;
  SeekToNextBlock();
  return extraction.stopArchive ? MemberOutcome::kEndArchive : MemberOutcome::kNextMember;
}

}  // namespace

MemberOutcome ExtractMember() {
  const int16_t got = ReadBlockHeader(kFileHeaderType);
  if (got <= 0 && !unpackIo.continuesInNextVolume) return MemberOutcome::kEndArchive;
  ConvertArchivedName(extraction.memberName, archive.fileName);

  if (got > 0 && (Header().flags & FileSplitBefore) && archive.isSolid) return EnterAtFirstVolume();

  if (got <= 0) {
    // The last member of this volume goes on in the next one.
    if (OpenNextVolume(false) <= 0) {
      ++extraction.errors;
      runState.exitCode = ExitStatus::kIncomplete;
      // A next volume that proved not to be an archive may be left open.
      CloseArchive();
      return MemberOutcome::kLeaveArchive;
    }
    ConvertArchivedName(extraction.memberName, archive.fileName);
  }

  const FileEntryHeader& h = Header();
  unpackIo.continuesInNextVolume = (h.flags & FileSplitAfter) != 0;
  // 32-bit position arithmetic wraps, as the header reader's does: a hostile
  // packedSize must not overflow here.
  SeekChecked(archive.handle, static_cast<int32_t>(static_cast<uint32_t>(archive.nextBlockPos) - h.packedSize),
              DosSeekFrom::kStart);

  extraction.process = false;
  extraction.solidOnly = false;
  unpackIo.outputMode = OutputMode::kWrite;

  if (!IsSelected(extraction.memberName, SelectionMode::kExtract) || (h.flags & FileSplitBefore)) {
    if (!archive.isSolid) return SkipMember();
    extraction.solidOnly = true;
  }
  if (h.flags & FileEncrypted) ObtainPassword();
  BuildOutputName();
  extraction.process = !extraction.solidOnly;

  if (IsExtracting() && (commandOptions.freshen || commandOptions.update) && FreshenOrUpdateSkips()) {
    extraction.process = false;
  }
  if (h.neededVersion < kLowestVersion || h.neededVersion > kHighestVersion) {
    ShowMessage("%#w%wf\n %s: unknown method", extraction.memberName);
    extraction.process = false;
    ++extraction.errors;
    runState.exitCode = ExitStatus::kIncomplete;
  }

  const uint32_t attributes = h.fileAttributes;
  if (attributes & (kAttrDirectory | kAttrVolume)) {
    HandleDirectoryEntry((attributes & kAttrDirectory) != 0);
    // A directory entry has no data; a damaged one that claims some must
    // not make the next header be read from inside it.
    SeekToNextBlock();
    return MemberOutcome::kNextMember;
  }

  if (extraction.process && !OpenOutput()) extraction.process = false;
  if (!extraction.process && archive.isSolid) {
    extraction.solidOnly = true;
    unpackIo.outputMode = OutputMode::kDiscard;
    extraction.process = true;
  }
  if (!extraction.process) return SkipMember();

  if (!extraction.solidOnly) {
    if (unpackIo.outputMode == OutputMode::kWrite && DosIsCharacterDevice(unpackIo.outputHandle)) {
      FatalError(ErrorKind::WriteError, ExitStatus::kWriteError);
    }
    ++extraction.files;
  }
  ++extraction.fileIndex;
  ShowMemberLine();
  if (IsExtracting() && !extraction.solidOnly) {
    std::memcpy(runState.outputName, extraction.outputName, sizeof runState.outputName);
  }

  PrepareUnpackIo();
  archive.volumeChangeFailed = false;
  DecodeMember();
  // A failed volume change ended the member short; what is open now is not
  // read on.
  const bool changeFailed = archive.volumeChangeFailed;

  if (!extraction.solidOnly) extraction.stopArchive = AllNamedFilesDone();
  if (IsCommand('P')) unpackIo.strictWrite = true;
  if (!changeFailed) SeekToNextBlock();

  if (!extraction.solidOnly) ShowVerdict();
  FinishOutput();

  if (changeFailed) {
    // A member decoded only for the solid state has no verdict of its own
    // to report the lost volume.
    if (extraction.solidOnly) {
      ++extraction.errors;
      runState.exitCode = ExitStatus::kIncomplete;
    }
    CloseArchive();
    return MemberOutcome::kLeaveArchive;
  }
  if (archive.handle < 0) return MemberOutcome::kLeaveArchive;
  return extraction.stopArchive ? MemberOutcome::kEndArchive : MemberOutcome::kNextMember;
}
