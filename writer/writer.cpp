// Archive building: module, marker, main headers, members and raw blocks.
#include "writer/writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "writer/encrypt.h"
#include "writer/packing.h"

namespace {

// Builds an archive in memory as one growing byte vector. BeginArchive clears the image and writes
// an optional module and the main header in the chosen format; AddMember and the block calls then
// append at the end and return where their block starts. A member is compressed and encrypted
// before its header is filled in, since the header records the results. The patch calls later
// change finished bytes in place through the returned positions, and an impossible size or offset
// ends the program through WriterFail.
[[noreturn]] void WriterFail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "archive writer: %s: %s\n", what, detail.c_str());
  std::abort();
}

void Append(Bytes* out, const uint8_t* data, size_t size) { out->insert(out->end(), data, data + size); }
void Append(Bytes* out, const Bytes& data) { out->insert(out->end(), data.begin(), data.end()); }
void Append(Bytes* out, const std::string& text) { out->insert(out->end(), text.begin(), text.end()); }

// Low 16 bits of the CRC-32 of `size` header bytes from `start`.
uint16_t CheckOf(const uint8_t* start, size_t size) { return static_cast<uint16_t>(FormatCrc32(start, size)); }

// Sizes are added up as size_t and narrowed only here, so a header of 65,536 bytes ends the
// program instead of wrapping to 0.
uint16_t CheckedU16(size_t value, const char* what) {
  if (value > 0xFFFF) WriterFail(what, "does not fit in 16 bits");
  return static_cast<uint16_t>(value);
}

// A stored comment block (13 bytes and the text) as it stands inside a
// main or file header.
Bytes CommentBlockBytes(const std::string& text, uint8_t neededVersion) {
  CommentBlock block;
  block.blockType = kCommentType;
  block.headerSize = CheckedU16(kCommentBlockSize + text.size(), "comment");
  // The plain cast cannot lose bits: the line above has already ended the program unless the text
  // and its 13-byte header fit in 16 bits together.
  block.unpackedSize = static_cast<uint16_t>(text.size());
  block.neededVersion = neededVersion;
  block.method = '0';
  block.textCheck = CheckOf(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  Bytes out(kCommentBlockSize);
  EncodeCommentBlock(block, out.data());
  // This check runs over the 11 bytes from offset 2, textCheck among them, so it has to be
  // computed last. The text itself is covered by textCheck alone.
  PutLe16(out.data(), CheckOf(out.data() + BlockAt::kChecked, kCommentBlockSize - BlockAt::kChecked));
  Append(&out, text);
  return out;
}

// The old format's comment: a 16-bit size and the text.
Bytes OldCommentBytes(const std::string& text) {
  Bytes out(2);
  PutLe16(out.data(), CheckedU16(text.size(), "comment"));
  Append(&out, text);
  return out;
}

void BeginCurrent(ArchiveImage* image, const ArchiveLayout& layout) {
  Append(&image->bytes, kMarkerBlock, kMarkerSize);
  // Kept so that AddAuthenticityBlock can find the main header again behind the module and the
  // marker.
  image->mainHeaderPos = image->bytes.size();
  MainArchiveHeader header;
  header.blockType = kMainHeaderType;
  header.flags = layout.archiveFlags;
  Bytes comment;
  if (!layout.archiveComment.empty()) {
    header.flags |= ArchiveComment;
    comment = CommentBlockBytes(layout.archiveComment, layout.commentVersion);
  }
  // Ready-made comment bytes replace the built block but do not set ArchiveComment; a caller who
  // gives only these has to put the flag into archiveFlags.
  if (!layout.archiveCommentBytes.empty()) comment = layout.archiveCommentBytes;
  header.headerSize = CheckedU16(kMainHeaderSize + comment.size(), "main header");
  // Compress reads the solid flag from this copy when it packs members up to version 15.
  image->archiveFlags = header.flags;
  header.reserved1 = layout.reserved1;
  header.avPosition = layout.avPosition;
  uint8_t raw[kMainHeaderSize];
  EncodeMainArchiveHeader(header, raw);
  // The comment counts in headerSize but lies outside this check, which ends with the fixed part
  // of the header.
  PutLe16(raw, CheckOf(raw + BlockAt::kChecked, kMainHeaderSize - BlockAt::kChecked));
  Append(&image->bytes, raw, kMainHeaderSize);
  Append(&image->bytes, comment);
}

void BeginOld(ArchiveImage* image, const ArchiveLayout& layout) {
  OldMainHeader header;
  std::memcpy(header.signature, kOldSignature, sizeof header.signature);
  // The old header has a single byte for flags, so bits 8 and up of archiveFlags are dropped.
  header.flags = static_cast<uint8_t>(layout.archiveFlags);
  Bytes comment;
  if (!layout.archiveComment.empty()) {
    header.flags |= ArchiveComment;
    comment = OldCommentBytes(layout.archiveComment);
  }
  if (!layout.archiveCommentBytes.empty()) comment = layout.archiveCommentBytes;
  image->archiveFlags = header.flags;
  header.headerSize = CheckedU16(kOldMainHeaderSize + comment.size(), "old main header");
  uint8_t raw[kOldMainHeaderSize];
  EncodeOldMainHeader(header, raw);
  Append(&image->bytes, raw, kOldMainHeaderSize);
  Append(&image->bytes, comment);
}

// The packed bytes and header values of a member.
struct PackedMember {
  Bytes packed;
  uint32_t unpackedSize = 0;
  uint32_t dataCrc = 0;
  bool encrypted = false;
};

// The version that chooses the member's decoder and cipher, as the reader
// sees it (old format: 13 for the version byte 2, else 10).
uint8_t ReaderVersion(const WriterMember& member, WriterFormat format) {
  if (format == WriterFormat::kOld) return member.oldVersion == 2 ? 13 : 10;
  return member.neededVersion;
}

Bytes Compress(const ArchiveImage& image, const WriterMember& member) {
  const uint8_t version = ReaderVersion(member, image.format);
  // Method '0' does not get here, because PackMember copies such data unchanged.
  if (member.method < '1' || member.method > '5') WriterFail("method not available for unpacked data", member.name);
  // Above version 15 the member's own flag decides whether it continues the stream, so one archive
  // can mix members that continue with members that start afresh.
  if (version > 15) return PackV20(member, (member.flags & FileSolid) != 0);
  // Up to version 15 the archive's solid flag makes members continue.
  return PackV15(member, (image.archiveFlags & ArchiveSolid) != 0);
}

PackedMember PackMember(const ArchiveImage& image, const WriterMember& member) {
  PackedMember out;
  if (member.prePacked) {
    // The size and checksum come from the caller here, since the unpacked bytes they describe are
    // not computed from packed data.
    out.packed = member.packed;
    out.unpackedSize = member.unpackedSize;
    out.dataCrc = member.dataCrc;
  } else {
    out.unpackedSize = static_cast<uint32_t>(member.data.size());
    // The checksum is taken over the unpacked data, before compression and encryption, and its
    // kind follows the archive format, not the member's version.
    out.dataCrc = image.format == WriterFormat::kOld ? FormatOldSum(member.data.data(), member.data.size())
                                                      : FormatCrc32(member.data.data(), member.data.size());
    out.packed = member.method == '0' ? member.data : Compress(image, member);
  }
  if (!member.password.empty()) {
    // Encryption comes last and can lengthen the data: under the block cipher 17 packed bytes
    // become 32. Both header writers take packedSize from the result, padding included. Pre-packed
    // data with a password passes through here too.
    EncryptMember(out.packed, ReaderVersion(member, image.format), member.password.c_str());
    out.encrypted = true;
  }
  return out;
}

size_t AddCurrentMember(ArchiveImage* image, const WriterMember& member) {
  const PackedMember packed = PackMember(*image, member);
  Bytes comment;
  FileEntryHeader header;
  header.blockType = kFileHeaderType;
  // BlockHasData is set for empty members as well, whose packed size is then 0. The mask keeps a
  // dictionary code above 7 from spilling into neighbouring flags.
  header.flags = static_cast<uint16_t>(member.flags | BlockHasData |
                                       ((member.dictionaryCode & 7u) << kDictionaryShift));
  if (packed.encrypted) header.flags |= FileEncrypted;
  if (!member.comment.empty()) {
    header.flags |= FileComment;
    comment = CommentBlockBytes(member.comment, member.commentVersion);
  }
  if (!member.commentBytes.empty()) comment = member.commentBytes;
  header.nameLength = CheckedU16(member.name.size(), "name");
  header.headerSize = CheckedU16(kFileHeaderSize + member.name.size() + comment.size(), "file header");
  header.packedSize = static_cast<uint32_t>(packed.packed.size());
  header.unpackedSize = packed.unpackedSize;
  header.hostSystem = member.hostSystem;
  header.dataCrc = packed.dataCrc;
  header.modifiedTime = member.modifiedTime;
  header.neededVersion = member.neededVersion;
  header.method = member.method;
  header.fileAttributes = member.fileAttributes;

  // Taken before anything is appended, so that the check can be written through it once the name
  // stands behind the header. A position stays valid when the vector grows, where a pointer might
  // not.
  const size_t pos = image->bytes.size();
  uint8_t raw[kFileHeaderSize];
  EncodeFileEntryHeader(header, raw);
  Append(&image->bytes, raw, kFileHeaderSize);
  Append(&image->bytes, member.name);
  // The check covers offsets 2..31 and the name, as one run.
  PutLe16(image->bytes.data() + pos, CheckOf(image->bytes.data() + pos + BlockAt::kChecked,
                                             kFileHeaderSize - BlockAt::kChecked + member.name.size()));
  // Appended after the check is made, which leaves the comment out although headerSize counts it.
  Append(&image->bytes, comment);
  Append(&image->bytes, packed.packed);
  return pos;
}

size_t AddOldMember(ArchiveImage* image, const WriterMember& member) {
  const PackedMember packed = PackMember(*image, member);
  // The old header keeps the name length in one byte, hence the limit of 255.
  if (member.name.empty() || member.name.size() > 255) WriterFail("old-format name length", member.name);
  // The header stores the digit as a number from 0 to 7. Digits '6' and '7' come this far only
  // with prePacked set, since Compress stops at '5'.
  if (member.method < '0' || member.method > '0' + 7) WriterFail("old-format method", member.name);
  Bytes comment;
  OldFileHeader header;
  header.flags = static_cast<uint8_t>(member.flags | ((member.dictionaryCode & 7u) << kDictionaryShift));
  if (packed.encrypted) header.flags |= FileEncrypted;
  if (!member.comment.empty()) {
    header.flags |= FileComment;
    comment = OldCommentBytes(member.comment);
  }
  if (!member.commentBytes.empty()) comment = member.commentBytes;
  header.packedSize = static_cast<uint32_t>(packed.packed.size());
  header.unpackedSize = packed.unpackedSize;
  // PackMember carries both kinds of checksum in 32 bits; the old header has room for the low 16.
  header.fileCheck = static_cast<uint16_t>(packed.dataCrc);
  header.headerSize = CheckedU16(kOldFileHeaderSize + member.name.size() + comment.size(), "old file header");
  header.fileTime = member.modifiedTime;
  header.attributes = static_cast<uint8_t>(member.fileAttributes);
  header.version = member.oldVersion;
  header.nameLength = static_cast<uint8_t>(member.name.size());
  header.method = static_cast<uint8_t>(member.method - '0');

  const size_t pos = image->bytes.size();
  uint8_t raw[kOldFileHeaderSize];
  EncodeOldFileHeader(header, raw);
  Append(&image->bytes, raw, kOldFileHeaderSize);
  Append(&image->bytes, member.name);
  Append(&image->bytes, comment);
  Append(&image->bytes, packed.packed);
  return pos;
}

// Number of header bytes after the check that the check covers, for the
// block at `pos`.
size_t CheckedSpan(const ArchiveImage& image, size_t pos) {
  const uint8_t* p = image.bytes.data() + pos;
  // The span follows the block's bytes as they stand now, so a patched type, name length or header
  // size changes what is checked. Comments and record data behind the fixed part of the named
  // types are left out.
  switch (p[BlockAt::kBlockType]) {
    case kMainHeaderType:
      return kMainHeaderSize - BlockAt::kChecked;
    case kCommentType:
      return kCommentBlockSize - BlockAt::kChecked;
    case kAuthenticityType:
      return kAuthenticityBlockSize - BlockAt::kChecked;
    case kFileHeaderType:
      // The fixed part gives 30 bytes after the check, so a name of 8 characters makes the span
      // 38.
      return kFileHeaderSize - BlockAt::kChecked + GetLe16(p + FileHeaderAt::kNameLength);
    default: {
      const uint16_t headerSize = GetLe16(p + BlockAt::kHeaderSize);
      // Other blocks are checked over their whole header: a headerSize of 7 gives 5. Below 2 the
      // unsigned subtraction would wrap to a huge span, so the result is 0 instead.
      return headerSize >= BlockAt::kChecked ? headerSize - size_t{BlockAt::kChecked} : 0u;
    }
  }
}

}  // namespace

// Packs the date into the high half and the time into the low half, with years counted from 1980
// and seconds halved, so an odd second is rounded down. 1 January 1980, 00:00:02 gives date 0x21
// and time 1, together 0x00210001. The arguments must be in range: a month of 16 would run into
// the year's bits.
uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(month) << 5) |
                        static_cast<uint32_t>(day);
  const uint32_t time = (static_cast<uint32_t>(hour) << 11) | (static_cast<uint32_t>(minute) << 5) |
                        static_cast<uint32_t>(second / 2);
  return (date << 16) | time;
}

WriterMember StoredMember(const std::string& name, const std::string& content) {
  return StoredMember(name, Bytes(content.begin(), content.end()));
}

WriterMember StoredMember(const std::string& name, const Bytes& content) {
  WriterMember member;
  member.name = name;
  member.data = content;
  return member;
}

WriterMember DirectoryMember(const std::string& name) {
  WriterMember member;
  member.name = name;
  // This code is what marks a directory in the archive: the header writers shift it into the
  // flags. The attribute 0x10 is the DOS directory bit.
  member.dictionaryCode = kDictionaryDirectory;
  member.fileAttributes = 0x10;
  return member;
}

void BeginArchive(ArchiveImage* image, const ArchiveLayout& layout) {
  *image = ArchiveImage{};
  image->format = layout.format;
  // Compressor state belongs to the program, not to the image, so beginning a second archive while
  // another is still being filled would break the first one's solid stream.
  ResetV15Packer();
  ResetV20Packer();
  Append(&image->bytes, layout.sfxModule);
  // BuildVolumeSet counts a volume's capacity from here, which keeps the module out of it.
  image->archiveStart = image->bytes.size();
  if (layout.format == WriterFormat::kOld) {
    BeginOld(image, layout);
  } else {
    BeginCurrent(image, layout);
  }
}

size_t AddMember(ArchiveImage* image, const WriterMember& member) {
  const size_t pos = image->format == WriterFormat::kOld ? AddOldMember(image, member) : AddCurrentMember(image, member);
  // Blocks from AddBlock and AddAuthenticityBlock are not listed, so BuildVolumeSet, which walks
  // this list, sees members alone.
  image->memberOffsets.push_back(pos);
  return pos;
}

size_t AddBlock(ArchiveImage* image, const WriterBlock& block) {
  BlockHeader header;
  header.blockType = block.blockType;
  header.flags = block.hasData ? static_cast<uint16_t>(block.flags | BlockHasData) : block.flags;
  const size_t fixed = block.hasData ? kBlockHeaderWithDataSize : kBlockHeaderSize;
  header.headerSize = CheckedU16(fixed + block.extraHeader.size(), "block header");
  header.dataSize = static_cast<uint32_t>(block.data.size());
  const size_t pos = image->bytes.size();
  uint8_t raw[kBlockHeaderWithDataSize];
  const int used = EncodeBlockHeader(header, raw);
  Append(&image->bytes, raw, static_cast<size_t>(used));
  Append(&image->bytes, block.extraHeader);
  // The extra header must already be in place: for a block type without a case of its own in
  // CheckedSpan the check covers it, and RefreshHeaderCheck would end the program if those bytes
  // were absent.
  RefreshHeaderCheck(image, pos);
  if (block.hasData) Append(&image->bytes, block.data);
  return pos;
}

size_t AddAuthenticityBlock(ArchiveImage* image, const AuthenticityBlock& fields, const Bytes& recordData) {
  // The type and header size of the copy are overwritten below, so whatever the caller put there
  // has no effect.
  AuthenticityBlock block = fields;
  block.blockType = kAuthenticityType;
  block.headerSize = CheckedU16(kAuthenticityBlockSize + recordData.size(), "authenticity block");
  const size_t pos = image->bytes.size();
  uint8_t raw[kAuthenticityBlockSize];
  EncodeAuthenticityBlock(block, raw);
  PutLe16(raw, CheckOf(raw + BlockAt::kChecked, kAuthenticityBlockSize - BlockAt::kChecked));
  Append(&image->bytes, raw, kAuthenticityBlockSize);
  Append(&image->bytes, recordData);
  // The main header names the block by its offset in the whole file.
  uint8_t* main = image->bytes.data() + image->mainHeaderPos;
  // The pointer is fetched after the appends, since they may move the buffer. Flag and position
  // both lie under the main header's check, which is therefore computed again afterwards. A second
  // call makes the header name the newer block.
  PutLe16(main + BlockAt::kFlags, static_cast<uint16_t>(GetLe16(main + BlockAt::kFlags) | ArchiveAuthenticity));
  PutLe32(main + MainHeaderAt::kAvPosition, static_cast<uint32_t>(pos));
  RefreshHeaderCheck(image, image->mainHeaderPos);
  return pos;
}

Bytes BuildArchive(const ArchiveLayout& layout, const std::vector<WriterMember>& members) {
  ArchiveImage image;
  BeginArchive(&image, layout);
  for (const WriterMember& member : members) AddMember(&image, member);
  return image.bytes;
}

bool SaveBytes(const Bytes& bytes, const std::string& path) {
  // An existing file is emptied on opening, so its old content is gone even if the write then
  // fails.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool SaveArchive(const ArchiveImage& image, const std::string& path) { return SaveBytes(image.bytes, path); }

// The pattern adds at most 0x37 to 0x20, so its bytes run from 0x20 to 0x57 and repeat every 8:
// index 8 gives 56 % 56 = 0, which is 0x20 again.
Bytes MakeSfxModule(size_t size, bool oldFormatMark) {
  Bytes module(size);
  // "MZ" and then a pattern of bytes below 'Z' (0x5A), so that no signature
  // can appear by chance.
  for (size_t i = 0; i < size; ++i) module[i] = static_cast<uint8_t>(0x20 + (i * 7) % 0x38);
  if (size >= 2) {
    module[0] = 'M';
    module[1] = 'Z';
  }
  if (oldFormatMark) {
    if (size < kSfxMarkOffset + 4) WriterFail("module too small for its mark", std::to_string(size));
    std::memcpy(module.data() + kSfxMarkOffset, kSfxMark, sizeof kSfxMark);
  }
  return module;
}

// The offset counts from the start of the image, module included. The header check is not
// recomputed, so a change to a covered field needs RefreshHeaderCheck afterwards.
void PatchLe16(ArchiveImage* image, size_t offset, uint16_t value) {
  if (offset + 2 > image->bytes.size()) WriterFail("patch outside the archive", std::to_string(offset));
  PutLe16(image->bytes.data() + offset, value);
}

void PatchLe32(ArchiveImage* image, size_t offset, uint32_t value) {
  if (offset + 4 > image->bytes.size()) WriterFail("patch outside the archive", std::to_string(offset));
  PutLe32(image->bytes.data() + offset, value);
}

void RefreshHeaderCheck(ArchiveImage* image, size_t blockPos) {
  const size_t span = CheckedSpan(*image, blockPos);
  // A header size or name length patched too large would make the check read past the end of the
  // vector.
  if (blockPos + BlockAt::kChecked + span > image->bytes.size()) WriterFail("header outside the archive", std::to_string(blockPos));
  PatchLe16(image, blockPos, CheckOf(image->bytes.data() + blockPos + BlockAt::kChecked, span));
}

void BreakHeaderCheck(ArchiveImage* image, size_t blockPos) {
  // XOR with a nonzero constant changes the check whatever its value, and a second call restores
  // it.
  PatchLe16(image, blockPos, static_cast<uint16_t>(GetLe16(image->bytes.data() + blockPos) ^ 0x5A5A));
}

void SetHeaderSize(ArchiveImage* image, size_t blockPos, uint16_t headerSize) {
  // Unlike SetDataSize this leaves the check as it was. For block types without a fixed span a
  // later refresh also covers a different range: a size of 10 instead of 7 checks 8 bytes instead
  // of 5.
  PatchLe16(image, blockPos + BlockAt::kHeaderSize, headerSize);
}

void SetDataSize(ArchiveImage* image, size_t blockPos, uint32_t dataSize) {
  // Only the field changes, not the data behind the header, so the two can be made to disagree.
  PatchLe32(image, blockPos + BlockAt::kDataSize, dataSize);
  RefreshHeaderCheck(image, blockPos);
}

void Truncate(ArchiveImage* image, size_t size) {
  // A size at or beyond the end changes nothing. memberOffsets is not trimmed, so its entries may
  // point past the new end.
  if (size < image->bytes.size()) image->bytes.resize(size);
}
