// Recognising an archive: the current format, the old format, and either of
// them behind a self-extracting module.
#include <cstring>

#include "dezok/archive/archive.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/run.h"
#include "dezok/console/console.h"

ArchiveFile archive;

namespace {

// The search's work buffer. It is only used while OpenArchive runs.
uint8_t sfxSearchBuffer[kSfxSearchBytes];

int32_t CurrentPosition() { return SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent); }

// Takes the 7 bytes of an old-format main header, already read.
void TakeOldMainHeader(const uint8_t* bytes) {
  OldMainHeader old;
  DecodeOldMainHeader(bytes, &old);
  archive.format = ArchiveFormat::kOld;
  archive.mainHeader = MainArchiveHeader{};
  archive.mainHeader.flags = old.flags;
  archive.mainHeader.headerSize = old.headerSize;
  archive.kind = (old.flags & ArchiveVolume) != 0 ? ArchiveKind::kVolume : ArchiveKind::kPlain;
}

// Reads the 13-byte main header after a marker; false when it is cut short.
bool ReadMainHeader() {
  uint8_t bytes[kMainHeaderSize];
  if (ReadChecked(archive.handle, bytes, kMainHeaderSize) < kMainHeaderSize) return false;
  DecodeMainArchiveHeader(bytes, &archive.mainHeader);
  archive.format = ArchiveFormat::kCurrent;
  archive.kind = (archive.mainHeader.flags & ArchiveVolume) != 0 ? ArchiveKind::kVolume : ArchiveKind::kPlain;
  return true;
}

// The archive found at file offset `start` by the search: reads its header
// from there. False when the header is cut short.
bool OpenFoundArchive(int32_t start, bool oldFormat) {
  archive.sfxOffset = start;
  SeekChecked(archive.handle, start, DosSeekFrom::kStart);
  uint8_t bytes[kMarkerSize];
  if (ReadChecked(archive.handle, bytes, kMarkerSize) < kMarkerSize) return false;
  if (!oldFormat) return ReadMainHeader();
  TakeOldMainHeader(bytes);
  return true;
}

enum class Found : uint8_t { kNothing, kOld, kCurrent };

// Tests the signature candidates of one pass. A test uses only the `n`
// bytes of this pass; a signature that runs past them is left to the next
// pass, which sees the last kSfxSearchOverlap bytes again.
Found ScanPass(const uint8_t* bytes, uint32_t n, bool oldMark, uint32_t* at) {
  for (uint32_t i = 0; i < n; ++i) {
    if (bytes[i] != 'Z') continue;
    if (oldMark && i + sizeof kOldSignature <= n && std::memcmp(bytes + i, kOldSignature, sizeof kOldSignature) == 0) {
      *at = i;
      return Found::kOld;
    }
    // The main header's type byte stands 9 bytes after the marker's start.
    if (i + 10 <= n && std::memcmp(bytes + i, kMarkerBlock, kMarkerSize) == 0 && bytes[i + 9] == kMainHeaderType) {
      *at = i;
      return Found::kCurrent;
    }
  }
  return Found::kNothing;
}

// Looks for an archive behind a self-extracting module. The file stands
// after the first 7 bytes, which are not a signature.
bool SearchSfxArchive(const uint8_t* first) {
  uint8_t head[kSfxSearchStart] = {};
  std::memcpy(head, first, kMarkerSize);
  ReadChecked(archive.handle, head + kMarkerSize, kSfxSearchStart - kMarkerSize);
  const bool oldMark = std::memcmp(head + kSfxMarkOffset, kSfxMark, sizeof kSfxMark) == 0;

  for (int pass = 0; pass < kSfxSearchPasses; ++pass) {
    const int32_t p = CurrentPosition();
    const uint16_t n = ReadChecked(archive.handle, sfxSearchBuffer, kSfxSearchBytes);
    uint32_t at = 0;
    const Found found = ScanPass(sfxSearchBuffer, n, oldMark, &at);
    if (found != Found::kNothing) return OpenFoundArchive(p + static_cast<int32_t>(at), found == Found::kOld);
    const int32_t back = p + n - kSfxSearchOverlap;
    if (back > 0) SeekChecked(archive.handle, back, DosSeekFrom::kStart);
  }
  return false;
}

}  // namespace

ArchiveKind OpenArchive() {
  archive.isSolid = false;
  archive.hasComment = false;
  archive.hasAuthenticity = false;
  archive.sfxOffset = 0;
  archive.kind = ArchiveKind::kNotArchive;
  archive.nextBlockKnown = false;

  uint8_t first[kMarkerSize];
  if (ReadChecked(archive.handle, first, kMarkerSize) < kMarkerSize) return ArchiveKind::kNotArchive;
  bool opened = false;
  if (std::memcmp(first, kOldSignature, sizeof kOldSignature) == 0) {
    TakeOldMainHeader(first);
    opened = true;
  } else if (std::memcmp(first, kMarkerBlock, kMarkerSize) == 0) {
    opened = ReadMainHeader();
  } else {
    opened = SearchSfxArchive(first);
  }
  if (!opened) {
    archive.kind = ArchiveKind::kNotArchive;
    return ArchiveKind::kNotArchive;
  }

  if (archive.format == ArchiveFormat::kOld) {
    archive.mainHeaderRead = kOldMainHeaderSize;
  } else {
    archive.mainHeaderRead = kMainHeaderSize;
    if (CheckHeaderCrc(kMainHeaderType) == 0) ShowError("Archive header broken");
  }
  const uint16_t flags = archive.mainHeader.flags;
  archive.isSolid = (flags & ArchiveSolid) != 0;
  archive.hasComment = (flags & ArchiveComment) != 0;
  archive.hasAuthenticity = (flags & ArchiveAuthenticity) != 0;
  return archive.kind;
}

void SetArchiveHandle(DosHandle handle) {
  archive.handle = handle;
  runState.archiveHandle = handle;
}

void CloseArchive() {
  if (archive.handle > kStdErr + 2) CloseChecked(archive.handle);
  archive.handle = kNoHandle;
  runState.archiveHandle = kNoHandle;
}
