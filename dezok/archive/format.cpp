// Field-by-field decoding and encoding of the archive records.
#include "dezok/archive/format.h"

#include <cstring>

void DecodeBlockHeader(const uint8_t* bytes, BlockHeader* out) {
  out->headerCheck = GetLe16(bytes);
  out->blockType = bytes[2];
  out->flags = GetLe16(bytes + 3);
  out->headerSize = GetLe16(bytes + 5);
  out->dataSize = (out->flags & BlockHasData) != 0 ? GetLe32(bytes + 7) : 0;
}

int EncodeBlockHeader(const BlockHeader& in, uint8_t* bytes) {
  PutLe16(bytes, in.headerCheck);
  bytes[2] = in.blockType;
  PutLe16(bytes + 3, in.flags);
  PutLe16(bytes + 5, in.headerSize);
  if ((in.flags & BlockHasData) == 0) return kBlockHeaderSize;
  PutLe32(bytes + 7, in.dataSize);
  return kBlockHeaderWithDataSize;
}

void DecodeMainArchiveHeader(const uint8_t* bytes, MainArchiveHeader* out) {
  out->headerCheck = GetLe16(bytes);
  out->blockType = bytes[2];
  out->flags = GetLe16(bytes + 3);
  out->headerSize = GetLe16(bytes + 5);
  out->reserved1 = GetLe16(bytes + 7);
  out->avPosition = GetLe32(bytes + 9);
}

void EncodeMainArchiveHeader(const MainArchiveHeader& in, uint8_t* bytes) {
  PutLe16(bytes, in.headerCheck);
  bytes[2] = in.blockType;
  PutLe16(bytes + 3, in.flags);
  PutLe16(bytes + 5, in.headerSize);
  PutLe16(bytes + 7, in.reserved1);
  PutLe32(bytes + 9, in.avPosition);
}

void DecodeFileEntryHeader(const uint8_t* bytes, FileEntryHeader* out) {
  out->headerCheck = GetLe16(bytes);
  out->blockType = bytes[2];
  out->flags = GetLe16(bytes + 3);
  out->headerSize = GetLe16(bytes + 5);
  out->packedSize = GetLe32(bytes + 7);
  out->unpackedSize = GetLe32(bytes + 11);
  out->hostSystem = bytes[15];
  out->dataCrc = GetLe32(bytes + 16);
  out->modifiedTime = GetLe32(bytes + 20);
  out->neededVersion = bytes[24];
  out->method = bytes[25];
  out->nameLength = GetLe16(bytes + 26);
  out->fileAttributes = GetLe32(bytes + 28);
}

void EncodeFileEntryHeader(const FileEntryHeader& in, uint8_t* bytes) {
  PutLe16(bytes, in.headerCheck);
  bytes[2] = in.blockType;
  PutLe16(bytes + 3, in.flags);
  PutLe16(bytes + 5, in.headerSize);
  PutLe32(bytes + 7, in.packedSize);
  PutLe32(bytes + 11, in.unpackedSize);
  bytes[15] = in.hostSystem;
  PutLe32(bytes + 16, in.dataCrc);
  PutLe32(bytes + 20, in.modifiedTime);
  bytes[24] = in.neededVersion;
  bytes[25] = in.method;
  PutLe16(bytes + 26, in.nameLength);
  PutLe32(bytes + 28, in.fileAttributes);
}

void DecodeCommentBlock(const uint8_t* bytes, CommentBlock* out) {
  out->headerCheck = GetLe16(bytes);
  out->blockType = bytes[2];
  out->flags = GetLe16(bytes + 3);
  out->headerSize = GetLe16(bytes + 5);
  out->unpackedSize = GetLe16(bytes + 7);
  out->neededVersion = bytes[9];
  out->method = bytes[10];
  out->textCheck = GetLe16(bytes + 11);
}

void EncodeCommentBlock(const CommentBlock& in, uint8_t* bytes) {
  PutLe16(bytes, in.headerCheck);
  bytes[2] = in.blockType;
  PutLe16(bytes + 3, in.flags);
  PutLe16(bytes + 5, in.headerSize);
  PutLe16(bytes + 7, in.unpackedSize);
  bytes[9] = in.neededVersion;
  bytes[10] = in.method;
  PutLe16(bytes + 11, in.textCheck);
}

void DecodeAuthenticityBlock(const uint8_t* bytes, AuthenticityBlock* out) {
  out->headerCheck = GetLe16(bytes);
  out->blockType = bytes[2];
  out->flags = GetLe16(bytes + 3);
  out->headerSize = GetLe16(bytes + 5);
  out->neededVersion = bytes[7];
  out->method = bytes[8];
  out->recordVersion = bytes[9];
  out->recordCrc = GetLe32(bytes + 10);
}

void EncodeAuthenticityBlock(const AuthenticityBlock& in, uint8_t* bytes) {
  PutLe16(bytes, in.headerCheck);
  bytes[2] = in.blockType;
  PutLe16(bytes + 3, in.flags);
  PutLe16(bytes + 5, in.headerSize);
  bytes[7] = in.neededVersion;
  bytes[8] = in.method;
  bytes[9] = in.recordVersion;
  PutLe32(bytes + 10, in.recordCrc);
}

void DecodeAuthenticityRecord(const uint8_t* bytes, AuthenticityRecord* out) {
  std::memcpy(out->timeText, bytes, sizeof out->timeText);
  out->modifiedFlag = bytes[30];
  out->archiveCheck = GetLe32(bytes + 31);
  std::memcpy(out->unused, bytes + 35, sizeof out->unused);
  std::memcpy(out->archiveText, bytes + 65, sizeof out->archiveText);
  std::memcpy(out->creatorText, bytes + 145, sizeof out->creatorText);
}

void EncodeAuthenticityRecord(const AuthenticityRecord& in, uint8_t* bytes) {
  std::memcpy(bytes, in.timeText, sizeof in.timeText);
  bytes[30] = in.modifiedFlag;
  PutLe32(bytes + 31, in.archiveCheck);
  std::memcpy(bytes + 35, in.unused, sizeof in.unused);
  std::memcpy(bytes + 65, in.archiveText, sizeof in.archiveText);
  std::memcpy(bytes + 145, in.creatorText, sizeof in.creatorText);
}

void DecodeOldMainHeader(const uint8_t* bytes, OldMainHeader* out) {
  std::memcpy(out->signature, bytes, sizeof out->signature);
  out->headerSize = GetLe16(bytes + 4);
  out->flags = bytes[6];
}

void EncodeOldMainHeader(const OldMainHeader& in, uint8_t* bytes) {
  std::memcpy(bytes, in.signature, sizeof in.signature);
  PutLe16(bytes + 4, in.headerSize);
  bytes[6] = in.flags;
}

void DecodeOldFileHeader(const uint8_t* bytes, OldFileHeader* out) {
  out->packedSize = GetLe32(bytes);
  out->unpackedSize = GetLe32(bytes + 4);
  out->fileCheck = GetLe16(bytes + 8);
  out->headerSize = GetLe16(bytes + 10);
  out->fileTime = GetLe32(bytes + 12);
  out->attributes = bytes[16];
  out->flags = bytes[17];
  out->version = bytes[18];
  out->nameLength = bytes[19];
  out->method = bytes[20];
}

void EncodeOldFileHeader(const OldFileHeader& in, uint8_t* bytes) {
  PutLe32(bytes, in.packedSize);
  PutLe32(bytes + 4, in.unpackedSize);
  PutLe16(bytes + 8, in.fileCheck);
  PutLe16(bytes + 10, in.headerSize);
  PutLe32(bytes + 12, in.fileTime);
  bytes[16] = in.attributes;
  bytes[17] = in.flags;
  bytes[18] = in.version;
  bytes[19] = in.nameLength;
  bytes[20] = in.method;
}
