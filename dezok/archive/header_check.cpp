// The 16-bit header checks of the current format: the low 16 bits of the
// inverted CRC-32 of the header bytes after the check field.
#include "dezok/archive/archive.h"
#include "dezok/integrity/crc32.h"

CommentBlock commentHeader;
AuthenticityBlock authenticityHeader;

namespace {


uint16_t FinishCheck(uint32_t running) { return static_cast<uint16_t>(~running); }

}  // namespace

int16_t CheckHeaderCrc(uint8_t type) {
  if (archive.format == ArchiveFormat::kOld) return 1;
  uint8_t bytes[kFileHeaderSize];
  uint16_t stored = 0;
  uint32_t running = 0xFFFFFFFFu;
  switch (type) {
    case kMainHeaderType:
      EncodeMainArchiveHeader(archive.mainHeader, bytes);
      stored = archive.mainHeader.headerCheck;
      running = UpdateCrc32(running, bytes + 2, kMainHeaderSize - 2, ChecksumKind::kCrc32);
      break;
    case kFileHeaderType:
      // The fixed fields and the name, folded as one run.
      EncodeFileEntryHeader(archive.fileHeader, bytes);
      stored = archive.fileHeader.headerCheck;
      running = UpdateCrc32(running, bytes + 2, kFileHeaderSize - 2, ChecksumKind::kCrc32);
      running = UpdateCrc32(running, archive.fileName, archive.fileHeader.nameLength, ChecksumKind::kCrc32);
      break;
    case kCommentType:
      EncodeCommentBlock(commentHeader, bytes);
      stored = commentHeader.headerCheck;
      running = UpdateCrc32(running, bytes + 2, kCommentBlockSize - 2, ChecksumKind::kCrc32);
      break;
    case kAuthenticityType:
      EncodeAuthenticityBlock(authenticityHeader, bytes);
      stored = authenticityHeader.headerCheck;
      running = UpdateCrc32(running, bytes + 2, kAuthenticityBlockSize - 2, ChecksumKind::kCrc32);
      break;
    default:
      return 0;
  }
  return FinishCheck(running) == stored ? 1 : 0;
}
