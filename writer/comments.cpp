// Comment blocks for the writer: framing, packing, the old format's cipher
// and the faults.
#include "writer/comments.h"

#include <cstdio>
#include <cstdlib>
#include <span>

#include "writer/compress_v15.h"
#include "writer/compress_v20.h"
#include "writer/encrypt.h"

namespace {

// Turns a comment's text and settings into the bytes a header carries, then hangs them on an
// archive layout or a member along with the matching flag bits. The two Set functions pick a
// builder by format: current-format comments become a checked block followed by data, old-format
// ones are size-prefixed bytes. Packing goes through the compressor shared with the members, so
// its global state has to survive each call.
constexpr uint8_t kLastV15Version = 15;

[[noreturn]] void CommentFail(const char* what, size_t size) {
  std::fprintf(stderr, "archive writer: %s: %zu bytes do not fit in 16 bits\n", what, size);
  std::abort();
}

// Stops the program rather than cutting a size: 65,535 passes, 65,536 aborts.
uint16_t Size16(size_t size, const char* what) {
  if (size > 0xFFFF) CommentFail(what, size);
  return static_cast<uint16_t>(size);
}

const uint8_t* TextBytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// A 16-bit little-endian value followed by `data`.
Bytes SizedBytes(uint16_t value, const uint8_t* data, size_t size) {
  Bytes out;
  out.reserve(2 + size);
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
  for (size_t i = 0; i < size; ++i) out.push_back(data[i]);
  return out;
}

}  // namespace

Bytes PackCommentText(const std::string& text, uint8_t method, uint8_t neededVersion) {
  if (neededVersion <= kLastV15Version) {
    // A comment is a stream of its own: the members' compressor state (a
    // solid chain being built) is kept as it was.
    const V15CompressorState saved = v15Compressor;
    // Passing false for solid resets the global state except its seed, so without the copy a later
    // solid member would lose its history and model.
    Bytes packed = CompressV15(std::span<const uint8_t>(TextBytes(text), text.size()), false);
    v15Compressor = saved;
    return packed;
  }
  CompressV20Options options;
  options.level = method >= '1' && method <= '5' ? method - '0' : 3;
  return CompressV20(TextBytes(text), text.size(), options);
}

Bytes BuildCommentBlock(const CommentLayout& comment) {
  const bool packed = comment.method != '0';
  const Bytes data = packed ? PackCommentText(comment.text, comment.method, comment.neededVersion)
                            : Bytes(comment.text.begin(), comment.text.end());
  CommentBlock block;
  block.blockType = kCommentType;
  block.flags = comment.flags;
  // Counts the fixed part and the data together, so with a 13-byte block the data can be at most
  // 65,522 bytes.
  block.headerSize = Size16(kCommentBlockSize + data.size(), "comment block");
  // Any override of 0 or more skips the size check and is cut to 16 bits.
  block.unpackedSize = comment.unpackedSizeField >= 0 ? static_cast<uint16_t>(comment.unpackedSizeField)
                                                      : Size16(comment.text.size(), "comment text");
  block.neededVersion = comment.neededVersion;
  block.method = comment.method;
  // Taken over the unpacked text, so it is the same for every method; only the CRC's low 16 bits
  // are kept.
  block.textCheck = static_cast<uint16_t>(FormatCrc32(TextBytes(comment.text), comment.text.size()));
  // Altered before encoding, so the header check below covers the wrong value and still matches.
  if (comment.breakTextCheck) block.textCheck ^= 0xA5A5;
  Bytes out(kCommentBlockSize);
  EncodeCommentBlock(block, out.data());
  // Needs the encoded bytes, and covers the fixed part only, not the data after it.
  uint16_t check =
      static_cast<uint16_t>(FormatCrc32(out.data() + BlockAt::kChecked, kCommentBlockSize - BlockAt::kChecked));
  if (comment.breakHeaderCheck) check ^= 0x5A5A;
  PutLe16(out.data(), check);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes BuildOldArchiveComment(const CommentLayout& comment) {
  if (comment.method == '0') return BuildOldFileComment(comment.text);
  const uint16_t unpackedSize = comment.unpackedSizeField >= 0 ? static_cast<uint16_t>(comment.unpackedSizeField)
                                                               : Size16(comment.text.size(), "comment text");
  // The fixed version selects the version-1.5 compressor whatever neededVersion says.
  Bytes packed = PackCommentText(comment.text, comment.method, kLastV15Version);
  SetOldCommentKeys();
  EncryptStream(packed.data(), static_cast<uint32_t>(packed.size()), StreamMode::kV13);
  // The sizes nest, and both stay plain: 100 packed bytes give a 102-byte body, an outer size of
  // 102 and 104 bytes in all.
  const Bytes body = SizedBytes(unpackedSize, packed.data(), packed.size());
  return SizedBytes(Size16(body.size(), "old comment"), body.data(), body.size());
}

Bytes BuildOldFileComment(const std::string& text) {
  return SizedBytes(Size16(text.size(), "old comment"), TextBytes(text), text.size());
}

// Reads layout->format at once, so the format must be set before this call.
void SetArchiveComment(ArchiveLayout* layout, const CommentLayout& comment) {
  layout->archiveFlags |= ArchiveComment;
  if (layout->format == WriterFormat::kOld) {
    layout->archiveCommentBytes = BuildOldArchiveComment(comment);
    if (comment.method != '0') layout->archiveFlags |= ArchivePackedComment;
  } else {
    layout->archiveCommentBytes = BuildCommentBlock(comment);
  }
}

void SetFileComment(WriterMember* member, const CommentLayout& comment, WriterFormat format) {
  member->flags |= FileComment;
  member->commentBytes = format == WriterFormat::kOld ? BuildOldFileComment(comment.text) : BuildCommentBlock(comment);
}
