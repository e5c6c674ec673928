// The on-disk records of ZOK archives, current and old format, with their
// flag names; their fields are read and written with the little-endian
// helpers of dezok/base/little_endian.h.
//
// Every record is decoded from and encoded to bytes field by field; host
// structs are never laid over archive bytes. Offsets (the comments and the
// *At constants after each record) are in bytes from the start of the
// record; widths in bits.
#ifndef ZOK_DEZOK_ARCHIVE_FORMAT_H
#define ZOK_DEZOK_ARCHIVE_FORMAT_H

#include <cstdint>

#include "dezok/base/little_endian.h"

// ---- Signatures and block types ---------------------------------------------------

// The 7-byte marker that starts a current-format archive: "Zok!" 1A 07 00.
constexpr uint8_t kMarkerBlock[7] = {'Z', 'o', 'k', '!', 0x1A, 0x07, 0x00};
constexpr int kMarkerSize = 7;
// The first four bytes of an old-format archive.
constexpr uint8_t kOldSignature[4] = {'Z', 'Q', '~', '^'};
// The mark of a self-extracting module in front of an old-format archive,
// at file offset kSfxMarkOffset.
constexpr uint8_t kSfxMark[4] = {'Z', 'S', 'F', 'X'};
constexpr int kSfxMarkOffset = 28;

constexpr uint8_t kMainHeaderType = 0x73;
constexpr uint8_t kFileHeaderType = 0x74;
constexpr uint8_t kCommentType = 0x75;
constexpr uint8_t kAuthenticityType = 0x76;

// ---- Flag bits ------------------------------------------------------------------

// Any block: a 32-bit data size follows the header at offset 7.
constexpr uint16_t BlockHasData = 0x8000;

// Archive flags (main header; the old format's 8-bit flags use the same bits).
constexpr uint16_t ArchiveVolume = 0x01;
constexpr uint16_t ArchiveComment = 0x02;
constexpr uint16_t ArchiveSolid = 0x08;
constexpr uint16_t ArchivePackedComment = 0x10;  // old format only
constexpr uint16_t ArchiveAuthenticity = 0x20;   // current format only

// File flags (file header; the old format's 8-bit flags are the low byte).
constexpr uint16_t FileSplitBefore = 0x01;
constexpr uint16_t FileSplitAfter = 0x02;
constexpr uint16_t FileEncrypted = 0x04;
constexpr uint16_t FileComment = 0x08;
constexpr uint16_t FileSolid = 0x10;
// Dictionary size code in bits 5..7: 0 the 64 KB window, 1..6 larger
// windows, 7 a directory entry.
constexpr uint16_t FileDictionaryMask = 0xE0;
constexpr int kDictionaryShift = 5;
constexpr uint16_t kDictionaryDirectory = 7;

// Host systems 0..2 store DOS attributes; others get them replaced.
constexpr uint8_t kHighestDosHost = 2;

// ---- Current-format records ------------------------------------------------------

// The first 7 bytes of every block, and the data size when BlockHasData is set.
struct BlockHeader {
  uint16_t headerCheck = 0;  // 0: low 16 bits of the header's CRC-32
  uint8_t blockType = 0;     // 2
  uint16_t flags = 0;        // 3
  uint16_t headerSize = 0;   // 5: whole header, bytes, at least 7
  uint32_t dataSize = 0;     // 7: bytes of data after the header (BlockHasData only)
};
constexpr int kBlockHeaderSize = 7;
constexpr int kBlockHeaderWithDataSize = 11;
// Field offsets of every current-format block, bytes.
namespace BlockAt {
constexpr int kHeaderCheck = 0;
constexpr int kBlockType = 2;
constexpr int kFlags = 3;
constexpr int kHeaderSize = 5;
constexpr int kDataSize = 7;
// The header check covers the header from here on.
constexpr int kChecked = 2;
}  // namespace BlockAt

// Type 0x73, right after the marker. Its check covers offsets 2..12.
struct MainArchiveHeader {
  uint16_t headerCheck = 0;  // 0
  uint8_t blockType = 0;     // 2
  uint16_t flags = 0;        // 3: Archive* flags
  uint16_t headerSize = 0;   // 5: includes an archive comment stored inside
  uint16_t reserved1 = 0;    // 7
  uint32_t avPosition = 0;   // 9: file offset of the authenticity block
};
constexpr int kMainHeaderSize = 13;
namespace MainHeaderAt {
constexpr int kReserved1 = 7;
constexpr int kAvPosition = 9;
}  // namespace MainHeaderAt

// Type 0x74, followed by the name and then the member's packed data. Its
// check covers offsets 2..31 and then the name.
struct FileEntryHeader {
  uint16_t headerCheck = 0;     // 0
  uint8_t blockType = 0;        // 2
  uint16_t flags = 0;           // 3: File* flags, BlockHasData always set
  uint16_t headerSize = 0;      // 5: 32 + nameLength, plus a file comment
  uint32_t packedSize = 0;      // 7: data bytes in this volume
  uint32_t unpackedSize = 0;    // 11: bytes of the whole file
  uint8_t hostSystem = 0;       // 15
  uint32_t dataCrc = 0;         // 16: CRC-32 of the unpacked file
  uint32_t modifiedTime = 0;    // 20: DOS date (high half) and time (low half)
  uint8_t neededVersion = 0;    // 24: version times ten (13, 15, 20)
  uint8_t method = 0;           // 25: ASCII digit '0'..'5'
  uint16_t nameLength = 0;      // 26: bytes of the name that follows
  uint32_t fileAttributes = 0;  // 28: DOS attributes in the low byte
};
constexpr int kFileHeaderSize = 32;
namespace FileHeaderAt {
constexpr int kPackedSize = 7;
constexpr int kUnpackedSize = 11;
constexpr int kHostSystem = 15;
constexpr int kDataCrc = 16;
constexpr int kModifiedTime = 20;
constexpr int kNeededVersion = 24;
constexpr int kMethod = 25;
constexpr int kNameLength = 26;
constexpr int kFileAttributes = 28;
constexpr int kName = 32;
}  // namespace FileHeaderAt

// Type 0x75, inside the main header or a file header, followed by the
// comment data. Its check covers offsets 2..12.
struct CommentBlock {
  uint16_t headerCheck = 0;   // 0
  uint8_t blockType = 0;      // 2
  uint16_t flags = 0;         // 3
  uint16_t headerSize = 0;    // 5: 13 + data bytes
  uint16_t unpackedSize = 0;  // 7: text bytes after unpacking
  uint8_t neededVersion = 0;  // 9
  uint8_t method = 0;         // 10: '0' stored, '1'..'5' packed
  uint16_t textCheck = 0;     // 11: low 16 bits of the text's CRC-32
};
constexpr int kCommentBlockSize = 13;
namespace CommentBlockAt {
constexpr int kUnpackedSize = 7;
constexpr int kNeededVersion = 9;
constexpr int kMethod = 10;
constexpr int kTextCheck = 11;
constexpr int kData = 13;
}  // namespace CommentBlockAt

// Type 0x76, at avPosition, followed by the record data. Its check covers
// offsets 2..13.
struct AuthenticityBlock {
  uint16_t headerCheck = 0;   // 0
  uint8_t blockType = 0;      // 2
  uint16_t flags = 0;         // 3
  uint16_t headerSize = 0;    // 5: 14 + data bytes
  uint8_t neededVersion = 0;  // 7
  uint8_t method = 0;         // 8: '0' stored, otherwise packed
  uint8_t recordVersion = 0;  // 9: 0 selects the 1.5 tools, others the 2.0 ones
  uint32_t recordCrc = 0;     // 10: CRC-32 of the deciphered, unpacked record
};
constexpr int kAuthenticityBlockSize = 14;
namespace AuthenticityAt {
constexpr int kNeededVersion = 7;
constexpr int kMethod = 8;
constexpr int kRecordVersion = 9;
constexpr int kRecordCrc = 10;
}  // namespace AuthenticityAt

// The 305-byte record inside an authenticity block, once deciphered and
// unpacked. Texts are zero-terminated within their fields.
struct AuthenticityRecord {
  char timeText[30] = {};      // 0
  uint8_t modifiedFlag = 0;    // 30: not 0 when changed after creation
  uint32_t archiveCheck = 0;   // 31: running CRC-32 of file bytes 0..avPosition-1
  uint8_t unused[30] = {};     // 35
  char archiveText[80] = {};   // 65
  char creatorText[160] = {};  // 145
};
constexpr int kAuthenticityRecordSize = 305;
namespace AvRecordAt {
constexpr int kTimeText = 0;
constexpr int kModifiedFlag = 30;
constexpr int kArchiveCheck = 31;
constexpr int kUnused = 35;
constexpr int kArchiveText = 65;
constexpr int kCreatorText = 145;
}  // namespace AvRecordAt

// ---- Old-format records ------------------------------------------------------------

// The 7 bytes at the start of an old-format archive.
struct OldMainHeader {
  uint8_t signature[4] = {};  // 0: "ZQ~^"
  uint16_t headerSize = 0;    // 4: includes the archive comment
  uint8_t flags = 0;          // 6: Archive* flags
};
constexpr int kOldMainHeaderSize = 7;
namespace OldMainAt {
constexpr int kSignature = 0;
constexpr int kHeaderSize = 4;
constexpr int kFlags = 6;
}  // namespace OldMainAt

// 21 bytes, then the name, the file comment when flagged, the packed data.
// No type byte and no header check.
struct OldFileHeader {
  uint32_t packedSize = 0;    // 0
  uint32_t unpackedSize = 0;  // 4
  uint16_t fileCheck = 0;     // 8: old 16-bit sum of the unpacked file
  uint16_t headerSize = 0;    // 10: 21 + name length (+ comment)
  uint32_t fileTime = 0;      // 12: DOS date and time
  uint8_t attributes = 0;     // 16
  uint8_t flags = 0;          // 17: low byte of the File* flags
  uint8_t version = 0;        // 18: 1..20, 2 means version 1.3
  uint8_t nameLength = 0;     // 19: 1..80
  uint8_t method = 0;         // 20: 0..7, a number
};
constexpr int kOldFileHeaderSize = 21;
namespace OldFileAt {
constexpr int kPackedSize = 0;
constexpr int kUnpackedSize = 4;
constexpr int kFileCheck = 8;
constexpr int kHeaderSize = 10;
constexpr int kFileTime = 12;
constexpr int kAttributes = 16;
constexpr int kFlags = 17;
constexpr int kVersion = 18;
constexpr int kNameLength = 19;
constexpr int kMethod = 20;
constexpr int kName = 21;
}  // namespace OldFileAt

// ---- Decoding and encoding -------------------------------------------------------
// Decode* reads the record's fixed bytes (the size constant above) from
// `bytes`; Encode* writes them. BlockHeader covers 7 bytes, or 11 when
// BlockHasData is set.

void DecodeBlockHeader(const uint8_t* bytes, BlockHeader* out);
int EncodeBlockHeader(const BlockHeader& in, uint8_t* bytes);  // returns 7 or 11
void DecodeMainArchiveHeader(const uint8_t* bytes, MainArchiveHeader* out);
void EncodeMainArchiveHeader(const MainArchiveHeader& in, uint8_t* bytes);
void DecodeFileEntryHeader(const uint8_t* bytes, FileEntryHeader* out);
void EncodeFileEntryHeader(const FileEntryHeader& in, uint8_t* bytes);
void DecodeCommentBlock(const uint8_t* bytes, CommentBlock* out);
void EncodeCommentBlock(const CommentBlock& in, uint8_t* bytes);
void DecodeAuthenticityBlock(const uint8_t* bytes, AuthenticityBlock* out);
void EncodeAuthenticityBlock(const AuthenticityBlock& in, uint8_t* bytes);
void DecodeAuthenticityRecord(const uint8_t* bytes, AuthenticityRecord* out);
void EncodeAuthenticityRecord(const AuthenticityRecord& in, uint8_t* bytes);
void DecodeOldMainHeader(const uint8_t* bytes, OldMainHeader* out);
void EncodeOldMainHeader(const OldMainHeader& in, uint8_t* bytes);
void DecodeOldFileHeader(const uint8_t* bytes, OldFileHeader* out);
void EncodeOldFileHeader(const OldFileHeader& in, uint8_t* bytes);

#endif
