// Field-by-field decoding and encoding of the archive records.
#include "dezok/archive/format.h"

#include <cstring>

namespace {

// The four fields every current-format block starts with; each record
// names them alike.
template <typename Block>
void DecodeBlockStart(const uint8_t* bytes, Block* out) {
  // The offsets are 0, 2, 3 and 5, so flags and headerSize sit at odd addresses; a host struct
  // would normally pad blockType and put flags at 4. Reading through offsets avoids both padding
  // and alignment trouble.
  out->headerCheck = GetLe16(bytes + BlockAt::kHeaderCheck);
  out->blockType = bytes[BlockAt::kBlockType];
  out->flags = GetLe16(bytes + BlockAt::kFlags);
  out->headerSize = GetLe16(bytes + BlockAt::kHeaderSize);
}

// The mirror of DecodeBlockStart. headerCheck is written as it stands in the record, not computed,
// so whoever changes a field must also renew the check before the bytes are stored.
template <typename Block>
void EncodeBlockStart(const Block& in, uint8_t* bytes) {
  PutLe16(bytes + BlockAt::kHeaderCheck, in.headerCheck);
  bytes[BlockAt::kBlockType] = in.blockType;
  PutLe16(bytes + BlockAt::kFlags, in.flags);
  PutLe16(bytes + BlockAt::kHeaderSize, in.headerSize);
}

}  // namespace

// Needs 7 readable bytes, and 11 when the flags just decoded contain BlockHasData.
void DecodeBlockHeader(const uint8_t* bytes, BlockHeader* out) {
  DecodeBlockStart(bytes, out);
  // Must follow DecodeBlockStart, which fills the flags tested here. Without the flag, the bytes
  // at offset 7 belong to something else: in a main header they are reserved1, so dataSize becomes
  // 0 instead.
  out->dataSize = (out->flags & BlockHasData) != 0 ? GetLe32(bytes + BlockAt::kDataSize) : 0;
}

// The result is the number of bytes written, so a caller can tell which of the two forms it got.
int EncodeBlockHeader(const BlockHeader& in, uint8_t* bytes) {
  EncodeBlockStart(in, bytes);
  // A dataSize without its flag is dropped, and offsets 7..10 of the buffer stay untouched. With
  // flags 0x8000 the four bytes are written and the result is 11.
  if ((in.flags & BlockHasData) == 0) return kBlockHeaderSize;
  PutLe32(bytes + BlockAt::kDataSize, in.dataSize);
  return kBlockHeaderWithDataSize;
}

void DecodeMainArchiveHeader(const uint8_t* bytes, MainArchiveHeader* out) {
  DecodeBlockStart(bytes, out);
  out->reserved1 = GetLe16(bytes + MainHeaderAt::kReserved1);
  out->avPosition = GetLe32(bytes + MainHeaderAt::kAvPosition);
}

// CheckHeaderCrc encodes into a buffer it doesn't clear and sums offsets 2..12, so every one of
// those bytes has to be written here.
void EncodeMainArchiveHeader(const MainArchiveHeader& in, uint8_t* bytes) {
  EncodeBlockStart(in, bytes);
  PutLe16(bytes + MainHeaderAt::kReserved1, in.reserved1);
  PutLe32(bytes + MainHeaderAt::kAvPosition, in.avPosition);
}

// packedSize lies at offset 7, where BlockHeader has dataSize, so either decoder finds the same
// data length when BlockHasData is set. The name is not read; it starts at offset 32 and
// nameLength gives its bytes.
void DecodeFileEntryHeader(const uint8_t* bytes, FileEntryHeader* out) {
  DecodeBlockStart(bytes, out);
  out->packedSize = GetLe32(bytes + FileHeaderAt::kPackedSize);
  out->unpackedSize = GetLe32(bytes + FileHeaderAt::kUnpackedSize);
  out->hostSystem = bytes[FileHeaderAt::kHostSystem];
  out->dataCrc = GetLe32(bytes + FileHeaderAt::kDataCrc);
  out->modifiedTime = GetLe32(bytes + FileHeaderAt::kModifiedTime);
  out->neededVersion = bytes[FileHeaderAt::kNeededVersion];
  out->method = bytes[FileHeaderAt::kMethod];
  out->nameLength = GetLe16(bytes + FileHeaderAt::kNameLength);
  out->fileAttributes = GetLe32(bytes + FileHeaderAt::kFileAttributes);
}

// The fields fill offsets 0..31 with no gap. CheckHeaderCrc relies on this: it re-encodes the
// record and sums offsets 2..31, so a field left out or changed on the way would make a good
// header fail.
void EncodeFileEntryHeader(const FileEntryHeader& in, uint8_t* bytes) {
  EncodeBlockStart(in, bytes);
  PutLe32(bytes + FileHeaderAt::kPackedSize, in.packedSize);
  PutLe32(bytes + FileHeaderAt::kUnpackedSize, in.unpackedSize);
  bytes[FileHeaderAt::kHostSystem] = in.hostSystem;
  PutLe32(bytes + FileHeaderAt::kDataCrc, in.dataCrc);
  PutLe32(bytes + FileHeaderAt::kModifiedTime, in.modifiedTime);
  bytes[FileHeaderAt::kNeededVersion] = in.neededVersion;
  bytes[FileHeaderAt::kMethod] = in.method;
  PutLe16(bytes + FileHeaderAt::kNameLength, in.nameLength);
  PutLe32(bytes + FileHeaderAt::kFileAttributes, in.fileAttributes);
}

// FindCommentBlock calls this before it knows the block's type, on a zeroed buffer that a short
// read may only partly fill. The fields past headerSize therefore mean something only once
// blockType equals kCommentType.
void DecodeCommentBlock(const uint8_t* bytes, CommentBlock* out) {
  DecodeBlockStart(bytes, out);
  out->unpackedSize = GetLe16(bytes + CommentBlockAt::kUnpackedSize);
  out->neededVersion = bytes[CommentBlockAt::kNeededVersion];
  out->method = bytes[CommentBlockAt::kMethod];
  out->textCheck = GetLe16(bytes + CommentBlockAt::kTextCheck);
}

void EncodeCommentBlock(const CommentBlock& in, uint8_t* bytes) {
  EncodeBlockStart(in, bytes);
  PutLe16(bytes + CommentBlockAt::kUnpackedSize, in.unpackedSize);
  bytes[CommentBlockAt::kNeededVersion] = in.neededVersion;
  bytes[CommentBlockAt::kMethod] = in.method;
  // Offsets 11 and 12 are the last two bytes under the header check, so that check also guards the
  // stored text check.
  PutLe16(bytes + CommentBlockAt::kTextCheck, in.textCheck);
}

void DecodeAuthenticityBlock(const uint8_t* bytes, AuthenticityBlock* out) {
  DecodeBlockStart(bytes, out);
  out->neededVersion = bytes[AuthenticityAt::kNeededVersion];
  out->method = bytes[AuthenticityAt::kMethod];
  out->recordVersion = bytes[AuthenticityAt::kRecordVersion];
  out->recordCrc = GetLe32(bytes + AuthenticityAt::kRecordCrc);
}

// Writes 14 bytes; CheckHeaderCrc sums the 12 from offset 2 on, which include recordCrc.
void EncodeAuthenticityBlock(const AuthenticityBlock& in, uint8_t* bytes) {
  EncodeBlockStart(in, bytes);
  bytes[AuthenticityAt::kNeededVersion] = in.neededVersion;
  bytes[AuthenticityAt::kMethod] = in.method;
  bytes[AuthenticityAt::kRecordVersion] = in.recordVersion;
  PutLe32(bytes + AuthenticityAt::kRecordCrc, in.recordCrc);
}

// Expects the 305 bytes already deciphered and unpacked. Texts are copied at full field width and
// no terminator is added; it comes from the bytes themselves.
void DecodeAuthenticityRecord(const uint8_t* bytes, AuthenticityRecord* out) {
  // sizeof gives the width because the field is an array; were it a pointer, only the pointer's
  // size would be copied.
  std::memcpy(out->timeText, bytes + AvRecordAt::kTimeText, sizeof out->timeText);
  out->modifiedFlag = bytes[AvRecordAt::kModifiedFlag];
  out->archiveCheck = GetLe32(bytes + AvRecordAt::kArchiveCheck);
  std::memcpy(out->unused, bytes + AvRecordAt::kUnused, sizeof out->unused);
  std::memcpy(out->archiveText, bytes + AvRecordAt::kArchiveText, sizeof out->archiveText);
  std::memcpy(out->creatorText, bytes + AvRecordAt::kCreatorText, sizeof out->creatorText);
}

// Whole fields are written, including what follows a text's terminator, so decoding and encoding
// again gives the same 305 bytes.
void EncodeAuthenticityRecord(const AuthenticityRecord& in, uint8_t* bytes) {
  std::memcpy(bytes + AvRecordAt::kTimeText, in.timeText, sizeof in.timeText);
  bytes[AvRecordAt::kModifiedFlag] = in.modifiedFlag;
  PutLe32(bytes + AvRecordAt::kArchiveCheck, in.archiveCheck);
  std::memcpy(bytes + AvRecordAt::kUnused, in.unused, sizeof in.unused);
  std::memcpy(bytes + AvRecordAt::kArchiveText, in.archiveText, sizeof in.archiveText);
  std::memcpy(bytes + AvRecordAt::kCreatorText, in.creatorText, sizeof in.creatorText);
}

// The signature is copied, not compared with kOldSignature.
void DecodeOldMainHeader(const uint8_t* bytes, OldMainHeader* out) {
  std::memcpy(out->signature, bytes + OldMainAt::kSignature, sizeof out->signature);
  out->headerSize = GetLe16(bytes + OldMainAt::kHeaderSize);
  out->flags = bytes[OldMainAt::kFlags];
}

void EncodeOldMainHeader(const OldMainHeader& in, uint8_t* bytes) {
  std::memcpy(bytes + OldMainAt::kSignature, in.signature, sizeof in.signature);
  PutLe16(bytes + OldMainAt::kHeaderSize, in.headerSize);
  bytes[OldMainAt::kFlags] = in.flags;
}

// Does not use DecodeBlockStart, since this record opens with packedSize and has no type or check.
// Method stays a plain number here, while FileEntryHeader holds an ASCII digit: 3 against '3'.
void DecodeOldFileHeader(const uint8_t* bytes, OldFileHeader* out) {
  out->packedSize = GetLe32(bytes + OldFileAt::kPackedSize);
  out->unpackedSize = GetLe32(bytes + OldFileAt::kUnpackedSize);
  out->fileCheck = GetLe16(bytes + OldFileAt::kFileCheck);
  out->headerSize = GetLe16(bytes + OldFileAt::kHeaderSize);
  out->fileTime = GetLe32(bytes + OldFileAt::kFileTime);
  out->attributes = bytes[OldFileAt::kAttributes];
  out->flags = bytes[OldFileAt::kFlags];
  out->version = bytes[OldFileAt::kVersion];
  out->nameLength = bytes[OldFileAt::kNameLength];
  out->method = bytes[OldFileAt::kMethod];
}

void EncodeOldFileHeader(const OldFileHeader& in, uint8_t* bytes) {
  PutLe32(bytes + OldFileAt::kPackedSize, in.packedSize);
  PutLe32(bytes + OldFileAt::kUnpackedSize, in.unpackedSize);
  PutLe16(bytes + OldFileAt::kFileCheck, in.fileCheck);
  PutLe16(bytes + OldFileAt::kHeaderSize, in.headerSize);
  PutLe32(bytes + OldFileAt::kFileTime, in.fileTime);
  bytes[OldFileAt::kAttributes] = in.attributes;
  bytes[OldFileAt::kFlags] = in.flags;
  bytes[OldFileAt::kVersion] = in.version;
  bytes[OldFileAt::kNameLength] = in.nameLength;
  bytes[OldFileAt::kMethod] = in.method;
}
