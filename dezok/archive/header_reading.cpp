// Stepping through the blocks of an archive: the current format's blocks
// with their size rules, the old format's file headers converted into the
// current layout, and the delivery of each file header.
#include <cstring>

#include "dezok/archive/archive.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/options.h"
#include "dezok/console/console.h"

namespace {

constexpr uint16_t kMaxNameLength = kMaxNameChars;  // a member name is cut to a name buffer

int32_t CurrentPosition() { return SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent); }

// Position after `size` bytes from `start`, as the format's 32-bit unsigned
// sums wrap, taken as signed.
int32_t PositionAfter(int32_t start, uint32_t size) {
  return static_cast<int32_t>(static_cast<uint32_t>(start) + size);
}

// Current format, steps up to the delivery. Returns the bytes read of the
// fixed header part (0 at the end of the file) or -1 when a header breaks
// the size rules.
int16_t ReadCurrentBlock(uint8_t wanted, uint8_t* header) {
  for (;;) {
    archive.blockPos = CurrentPosition();
    std::memset(header, 0, kFileHeaderSize);
    const uint16_t got = ReadChecked(archive.handle, header, kFileHeaderSize);
    if (got == 0) {
      if (archive.nextBlockKnown) {
        const int32_t length = SeekChecked(archive.handle, 0, DosSeekFrom::kEnd);
        SeekChecked(archive.handle, archive.blockPos, DosSeekFrom::kStart);
        if (length < archive.nextBlockPos) ShowMessage("%wf%#w\n Unexpected end of archive");
      }
      return 0;
    }
    BlockHeader block;
    DecodeBlockHeader(header, &block);
    if (block.headerSize < kBlockHeaderSize) return -1;
    const int32_t next = PositionAfter(PositionAfter(archive.blockPos, block.headerSize), block.dataSize);
    if (next <= archive.blockPos) return -1;
    archive.nextBlockPos = next;
    archive.nextBlockKnown = true;
    if (wanted == 0 || block.blockType == wanted) return static_cast<int16_t>(got);
    SeekChecked(archive.handle, next, DosSeekFrom::kStart);
  }
}

// True when an old-format file header passes the format's tests.
bool OldHeaderIsSound(const OldFileHeader& old) {
  if (old.method > 7) return false;
  if (old.nameLength < 1 || old.nameLength > 80) return false;
  if (old.version < 1 || old.version > 20) return false;
  if (old.headerSize <= kOldFileHeaderSize) return false;
  if (old.flags < FileComment && old.headerSize != kOldFileHeaderSize + old.nameLength) return false;
  return true;
}

// Old format, steps up to the delivery: reads, tests and converts the
// header into the current layout in `header`. Returns the bytes read, or -1
// when the header fails its tests.
int16_t ReadOldBlock(uint8_t* header) {
  archive.blockPos = CurrentPosition();
  uint8_t raw[kOldFileHeaderSize] = {};
  const uint16_t got = ReadChecked(archive.handle, raw, kOldFileHeaderSize);
  if (got == 0) return 0;
  OldFileHeader old;
  DecodeOldFileHeader(raw, &old);
  if (!OldHeaderIsSound(old)) return -1;

  FileEntryHeader converted;
  converted.headerCheck = 0;
  converted.blockType = kFileHeaderType;
  converted.flags = static_cast<uint16_t>(old.flags | BlockHasData);
  converted.headerSize = old.headerSize;
  converted.packedSize = old.packedSize;
  converted.unpackedSize = old.unpackedSize;
  converted.hostSystem = 0;
  converted.dataCrc = old.fileCheck;
  converted.modifiedTime = old.fileTime;
  converted.neededVersion = old.version == 2 ? 13 : 10;
  converted.method = static_cast<uint8_t>(old.method + '0');
  converted.nameLength = old.nameLength;
  converted.fileAttributes = old.attributes;
  EncodeFileEntryHeader(converted, header);

  // A next position that does not advance (the sizes wrap) ends the
  // archive, as in the current format, instead of a seek that must fail.
  const int32_t next = PositionAfter(PositionAfter(archive.blockPos, old.headerSize), old.packedSize);
  if (next <= archive.blockPos) return -1;
  archive.nextBlockPos = next;
  archive.nextBlockKnown = true;
  return static_cast<int16_t>(got);
}

}  // namespace

int16_t ReadBlockHeader(uint8_t wanted) {
  uint8_t header[kFileHeaderSize];
  const int16_t got = archive.format == ArchiveFormat::kOld ? ReadOldBlock(header) : ReadCurrentBlock(wanted, header);
  if (got <= 0) return 0;

  if (wanted != kFileHeaderType) {
    SeekChecked(archive.handle, archive.blockPos, DosSeekFrom::kStart);
    return got;
  }
  DecodeFileEntryHeader(header, &archive.fileHeader);
  archive.fileNameCut = archive.fileHeader.nameLength > kMaxNameLength;
  if (archive.fileNameCut) archive.fileHeader.nameLength = kMaxNameLength;
  const uint16_t nameLength = archive.fileHeader.nameLength;
  std::memset(archive.fileName, 0, sizeof archive.fileName);
  ReadChecked(archive.handle, archive.fileName, nameLength);
  if (archive.format == ArchiveFormat::kCurrent && CheckHeaderCrc(kFileHeaderType) == 0) {
    ShowMessage("%wf%#w\n %s: file header broken\n", archive.fileName);
  }
  NormaliseFileHeader();
  return static_cast<int16_t>(got + nameLength);
}

void NormaliseFileHeader() {
  FileEntryHeader& header = archive.fileHeader;
  if (header.hostSystem > kHighestDosHost) {
    header.hostSystem = 0;
    header.fileAttributes = (header.flags & FileDictionaryMask) == FileDictionaryMask ? kAttrDirectory : kAttrArchive;
  }
  for (char* c = archive.fileName; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }
}
