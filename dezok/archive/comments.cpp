// Archive and file comments: finding the comment block, checking it, reading
// or unpacking the text into memory that already exists, and showing it.
//
// The text lands in the work buffer at the start of the decoder's area
// (memoryBudget.memoryPool, larger than the 65,535 bytes a comment can
// hold); a packed archive comment is decoded in capture mode and read from
// the decoder's window. Both operations note the archive's position first
// and put it back before they return, so the caller's block arithmetic is
// unaffected.
#include "dezok/archive/archive.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/console/console.h"
#include "dezok/integrity/crc32.h"
#include "dezok/integrity/crypt.h"
#include "dezok/unpack/packed_io.h"
#include "dezok/unpack/unpack.h"

namespace {

constexpr uint8_t kMethodStored = '0';
constexpr uint8_t kHighestCommentMethod = '5';
constexpr uint8_t kLowestCommentVersion = 15;
constexpr uint8_t kHighestCommentVersion = 20;
// The version-1.3 cipher of the old format's packed comment.

uint8_t* WorkBuffer() { return memoryBudget.memoryPool; }

int32_t CurrentPosition() { return SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent); }

uint16_t ReadLe16() {
  uint8_t bytes[2] = {};
  ReadChecked(archive.handle, bytes, 2);
  return GetLe16(bytes);
}

// Low 16 bits of the CRC-32 of the text, as textCheck holds it.
uint16_t TextCheck(const uint8_t* text, uint16_t size) {
  return static_cast<uint16_t>(~UpdateCrc32(0xFFFFFFFFu, text, size, ChecksumKind::kCrc32));
}

bool VersionAccepted(uint8_t version) {
  return version >= kLowestCommentVersion && version <= kHighestCommentVersion;
}

// FindCommentBlock and CheckHeaderCrc together: true when a sound comment
// header is in commentHeader.
bool FoundSoundCommentHeader() { return FindCommentBlock() && CheckHeaderCrc(kCommentType) != 0; }

// Writes the bytes to standard output exactly as they are: no line-feed
// translation, no cut at a Ctrl-Z, no ANSI drawing.
void WriteRaw(const uint8_t* text, uint16_t size) {
  if (size == 0) return;
  DosSetBinary(kStdOut, true);
  DosWrite(kStdOut, text, size, nullptr);
  DosSetBinary(kStdOut, false);
}

// Unpacks the packed archive comment that starts at the current position
// and shows it. packedSize and unpackedSize come from the comment's header
// (or the old format's size fields); `check` says whether textCheck is
// compared.
void ShowPackedComment(int32_t packedSize, uint16_t unpackedSize, uint16_t cryptVersion, bool useV20,
                       bool check) {
  uint16_t size = 0;
  if (!UnpackCommentText(packedSize, unpackedSize, cryptVersion, useV20, check, commentHeader.textCheck, &size)) {
    ShowError("Comment broken - skipped");
    return;
  }
  if (unpackIo.lastBlock == nullptr) return;
  ShowCommentText(unpackIo.lastBlock, size);
}

// Reads and shows a stored archive comment of n bytes.
void ShowStoredComment(uint16_t n, bool check) {
  // A file cut short inside the comment gives fewer bytes; only those are
  // looked at, never stale bytes of the buffer.
  const uint16_t got = ReadChecked(archive.handle, WorkBuffer(), n);
  if (check && TextCheck(WorkBuffer(), got) != commentHeader.textCheck) {
    ShowError("Comment broken - skipped");
    return;
  }
  ShowCommentText(WorkBuffer(), got);
}

}  // namespace

bool UnpackCommentText(int32_t packedSize, uint16_t unpackedSize, uint16_t cryptVersion, bool useV20,
                       bool check, uint16_t textCheck, uint16_t* size) {
  unpackIo = UnpackIoState{};
  unpackIo.outputMode = OutputMode::kCapture;
  unpackIo.continuesInNextVolume = false;
  unpackIo.packedLeft = packedSize;
  unpackIo.destLeft = unpackedSize;
  unpackIo.checksum = 0xFFFFFFFFu;
  unpackIo.checksumKind = ChecksumKind::kCrc32;
  unpackIo.sourceHandle = archive.handle;
  unpackIo.cryptVersion = cryptVersion;
  if (cryptVersion == kOldCommentCryptVersion) SetOldCommentKeys();

  PlaceWindow();
  UnpackFile(false, useV20);

  // Damaged old-format data (which has no check) may decode to more than
  // the comment holds: only the comment's own bytes are taken.
  *size = unpackIo.lastBlockSize < unpackedSize ? unpackIo.lastBlockSize : unpackedSize;
  return !check || static_cast<uint16_t>(~unpackIo.checksum) == textCheck;
}

bool FindCommentBlock() {
  for (;;) {
    const int32_t start = CurrentPosition();
    uint8_t bytes[kCommentBlockSize] = {};
    const uint16_t got = ReadChecked(archive.handle, bytes, kCommentBlockSize);
    DecodeCommentBlock(bytes, &commentHeader);
    if (commentHeader.blockType == kCommentType) return true;
    if (commentHeader.headerSize < kBlockHeaderSize || got < kBlockHeaderSize) return false;
    // Other blocks are passed over by their header size alone; each step
    // moves on by at least 7 bytes, so the search ends at the file's end.
    SeekChecked(archive.handle, start + commentHeader.headerSize, DosSeekFrom::kStart);
  }
}

void ShowArchiveComment() {
  if (!archive.hasComment) return;
  const int32_t noted = CurrentPosition();
  const bool current = archive.format == ArchiveFormat::kCurrent;

  uint16_t n = 0;
  bool sizeKnown = true;
  if (current) {
    if (!FoundSoundCommentHeader()) {
      ShowError("Comment header broken");
      sizeKnown = false;
    } else {
      n = static_cast<uint16_t>(commentHeader.headerSize - kCommentBlockSize);
    }
  } else {
    n = ReadLe16();
  }

  if (sizeKnown) {
    if (!commandOptions.noComments) ShowMessage("\n");
    const bool packed = current ? commentHeader.method != kMethodStored
                                : (archive.mainHeader.flags & ArchivePackedComment) != 0;
    if (!packed) {
      ShowStoredComment(n, current);
    } else if (memoryBudget.lowMemory) {
      ShowError("Not enough memory to extract comment");
    } else if (current) {
      if (VersionAccepted(commentHeader.neededVersion) && commentHeader.method <= kHighestCommentMethod) {
        ShowPackedComment(n, commentHeader.unpackedSize, 0, commentHeader.neededVersion > 15, true);
      }
    } else {
      const uint16_t unpackedSize = ReadLe16();
      ShowPackedComment(int32_t{n} - 2, unpackedSize, kOldCommentCryptVersion, false, false);
    }
  }
  SeekChecked(archive.handle, noted, DosSeekFrom::kStart);
}

void ShowFileComment() {
  if ((archive.fileHeader.flags & FileComment) == 0 || commandOptions.noComments) return;
  ShowMessage("\n");
  const int32_t noted = CurrentPosition();
  if (archive.format != ArchiveFormat::kCurrent) {
    const uint16_t n = ReadLe16();
    WriteRaw(WorkBuffer(), ReadChecked(archive.handle, WorkBuffer(), n));
  } else if (!FoundSoundCommentHeader()) {
    ShowMessage("%#w\nComment header broken - skipped");
  } else if (VersionAccepted(commentHeader.neededVersion) && commentHeader.method == kMethodStored) {
    const uint16_t got = ReadChecked(archive.handle, WorkBuffer(), commentHeader.unpackedSize);
    if (got != commentHeader.unpackedSize || TextCheck(WorkBuffer(), got) != commentHeader.textCheck) {
      ShowMessage("%#w\nFile comment broken - skipped");
    } else {
      WriteRaw(WorkBuffer(), got);
    }
  }
  SeekChecked(archive.handle, noted, DosSeekFrom::kStart);
}
