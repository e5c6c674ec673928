// Our ZOK archive writer: builds archives of the current and the old format
// in memory, field by field, for tests, benchmarks, the packer and the demo.
//
// It shares with the reader what both sides must agree on by construction:
// the record layouts and their encoders (dezok/archive/format.h), the
// checksums and ciphers (dezok/integrity/), the version-1.5 decoder's
// adaptive model and the version-2.0 code tables and multimedia predictor
// (dezok/unpack/v15.h, v20_state.h), which the compressors step exactly as
// the decoders do, and the volume extension step (dezok/base/dos_text.h).
// It never uses the reader's header reading, member selection or decoding
// loops, so that a fault in those cannot hide itself in the archives they
// are tested on.
//
// Typical use:
//   ArchiveImage image;
//   BeginArchive(&image, ArchiveLayout{});
//   AddMember(&image, StoredMember("DOCS\\README.TXT", "hello"));
//   SaveArchive(image, "TEST.ZOK");
// Every Add* returns the file offset at which its block starts, so that a
// test can damage that block afterwards with the Patch*/Break* helpers.
//
// Errors in a request (a name longer than the format holds, a method the
// writer cannot produce) end the program with a message on standard error:
// the writer serves tests and tools, which must not go on with a wrong file.
#ifndef ZOK_WRITER_WRITER_H
#define ZOK_WRITER_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dezok/archive/format.h"

using Bytes = std::vector<uint8_t>;

// DOS packed date and time: date in the high 16 bits, time in the low 16
// (seconds are stored halved).
uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);
// 5 March 1998, 14:07:00: the default time of members.
constexpr uint32_t kDefaultMemberTime = (uint32_t{(18u << 9) | (3u << 5) | 5u} << 16) | (14u << 11) | (7u << 5);

enum class WriterFormat : uint8_t { kCurrent, kOld };

// The archive as a whole: what comes before the first member.
struct ArchiveLayout {
  WriterFormat format = WriterFormat::kCurrent;
  // Bytes of a self-extracting module written in front of the archive; the
  // archive then starts at offset sfxModule.size(). See MakeSfxModule.
  Bytes sfxModule;
  // Archive* flags. ArchiveComment is added when archiveComment is not empty.
  uint16_t archiveFlags = 0;
  // A stored archive comment inside the main header (current format: a
  // comment block; old format: a 16-bit size and the text).
  std::string archiveComment;
  uint8_t commentVersion = 20;   // neededVersion of the comment block
  // The archive comment as raw bytes inside the main header, used instead
  // of archiveComment when not empty; the flags are archiveFlags' alone.
  // See writer/comments.h (packed comments, the old format's, faults).
  Bytes archiveCommentBytes;
  uint16_t reserved1 = 0;        // current format only
  uint32_t avPosition = 0;       // current format only; see AddAuthenticityBlock
};

// One member. A member that is not pre-packed gives its bytes in `data`;
// the writer computes size and CRC and packs them as `method` says: '0'
// stored, '1'..'5' with the compressor of neededVersion (15 and below, and
// every old-format member: the version-1.5 compressor; above 15 the
// version-2.0 compressor at that level, with the window that
// dictionaryCode 0..4 names, 64 KB << code). A pre-packed member
// gives `packed` and the header values the packing produced (unpackedSize,
// dataCrc, method, neededVersion); the writer copies them unchanged.
// With a password the packed bytes (pre-packed ones too) are encrypted with
// the cipher the version selects, and FileEncrypted is set.
struct WriterMember {
  std::string name;           // as stored; "\" or "/" separate directories
  Bytes data;                 // unpacked bytes (not prePacked)
  bool prePacked = false;
  Bytes packed;               // prePacked: the packed bytes as stored
  uint32_t unpackedSize = 0;  // prePacked: header value
  uint32_t dataCrc = 0;       // prePacked: header value (old format: the 16-bit sum)
  uint8_t method = '0';       // ASCII digit '0'..'5' (old format: '0'..'7')
  uint8_t neededVersion = 20;
  uint8_t oldVersion = 2;     // old format's version byte; 2 means 1.3
  uint8_t hostSystem = 0;
  uint32_t modifiedTime = kDefaultMemberTime;
  uint32_t fileAttributes = 0x20;
  // File* flags to set (split, encrypted, solid, ...). BlockHasData and the
  // dictionary bits are added by the writer; FileComment when `comment` is set.
  uint16_t flags = 0;
  uint8_t dictionaryCode = 0;  // 0..7 into bits 5..7; 7 marks a directory
  std::string comment;         // stored file comment
  uint8_t commentVersion = 20;
  // The file comment as raw bytes after the name, used instead of `comment`
  // when not empty; FileComment only when `flags` has it. See
  // writer/comments.h.
  Bytes commentBytes;
  std::string password;        // empty: not encrypted
  // Version-2.0 compression only: multimedia channels (0 LZ, 1..4), and the
  // test mode that uses every symbol kind.
  int channels = 0;
  bool exerciseAllSymbols = false;
};

// A stored member with the given name and content.
WriterMember StoredMember(const std::string& name, const std::string& content);
WriterMember StoredMember(const std::string& name, const Bytes& content);
// A directory entry: dictionary code 7, attributes 0x10, no data.
WriterMember DirectoryMember(const std::string& name);

// A block of a type the reader does not know (or any type, raw). The header
// is the common 7 bytes (11 with data), then `extraHeader`, then `data`
// when hasData is set. The header check is computed over the header from
// offset 2 on.
struct WriterBlock {
  uint8_t blockType = 0x7A;
  uint16_t flags = 0;  // BlockHasData is added when hasData is set
  bool hasData = false;
  Bytes extraHeader;
  Bytes data;
};

// The archive under construction.
struct ArchiveImage {
  Bytes bytes;
  WriterFormat format = WriterFormat::kCurrent;
  uint16_t archiveFlags = 0;         // as written in the main header
  size_t archiveStart = 0;           // where the marker or old signature is
  size_t mainHeaderPos = 0;          // current format: offset of the main header
  std::vector<size_t> memberOffsets; // block offset of every member, in order
};

// Writes the module, the marker and the main header (old format: the
// 7-byte header), with the archive comment.
void BeginArchive(ArchiveImage* image, const ArchiveLayout& layout);
// Appends a member: header, name, file comment, data. Returns its offset.
// Version-1.5 members of a solid archive, and version-2.0 members with
// FileSolid, continue the compressor's state from the member before them in
// the same image.
size_t AddMember(ArchiveImage* image, const WriterMember& member);
// Appends a raw block (current format). Returns its offset.
size_t AddBlock(ArchiveImage* image, const WriterBlock& block);
// Appends an authenticity block whose fields come from `fields` (headerSize
// and headerCheck are computed) followed by `recordData`, and points the
// main header at it (avPosition, ArchiveAuthenticity, check refreshed).
size_t AddAuthenticityBlock(ArchiveImage* image, const AuthenticityBlock& fields, const Bytes& recordData);

// A whole archive in one call.
Bytes BuildArchive(const ArchiveLayout& layout, const std::vector<WriterMember>& members);
// Writes the bytes to a host file; false when that fails.
bool SaveArchive(const ArchiveImage& image, const std::string& path);
bool SaveBytes(const Bytes& bytes, const std::string& path);

// A self-extracting module of `size` bytes that contains neither signature.
// With oldFormatMark, "ZSFX" stands at offset 28 (size must be at least 32).
Bytes MakeSfxModule(size_t size, bool oldFormatMark);

// ---- Deliberate faults ------------------------------------------------------------
// Offsets are file offsets as returned by the Add* functions.

void PatchLe16(ArchiveImage* image, size_t offset, uint16_t value);
void PatchLe32(ArchiveImage* image, size_t offset, uint32_t value);
// Recomputes the header check of the current-format block at `blockPos`
// (main, file, comment, authenticity, or any other block over its headerSize).
void RefreshHeaderCheck(ArchiveImage* image, size_t blockPos);
// Makes the header check of the block at `blockPos` wrong.
void BreakHeaderCheck(ArchiveImage* image, size_t blockPos);
// Sets the headerSize field (offset 5) and leaves the check as it was.
void SetHeaderSize(ArchiveImage* image, size_t blockPos, uint16_t headerSize);
// Sets the data size (offset 7; a file header's packedSize) and refreshes
// the check, so that only the size rules can reject the block.
void SetDataSize(ArchiveImage* image, size_t blockPos, uint32_t dataSize);
// Cuts the file to `size` bytes.
void Truncate(ArchiveImage* image, size_t size);

// ---- Checks the writer computes ------------------------------------------------------

// CRC-32 of the bytes as the format stores it (started at 0xFFFFFFFF, inverted).
uint32_t FormatCrc32(const uint8_t* data, size_t size);
// The old format's 16-bit rotating sum.
uint16_t FormatOldSum(const uint8_t* data, size_t size);

#endif
