// The writer's comment bytes against the layout, with zlib's CRC-32 as an
// independent reference for both checks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "writer/comments.h"

namespace {

// Builds comments with the writer and reads the bytes back field by field, with little-endian
// reads and CRC values computed apart from the writer. The current format puts a 13-byte header
// before the text, while the old format has only one or two size fields. Each test keeps a
// layout's text as the reference, so that sizes, checks and content are all measured against the
// same input.
uint16_t Low16Crc(const uint8_t* data, size_t size) {
  return static_cast<uint16_t>(crc32(0L, data, static_cast<uInt>(size)));
}

uint16_t At16(const Bytes& b, size_t offset) { return static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8)); }

TEST(WriterComments, StoredBlockFieldsAndChecks) {
  CommentLayout c;
  c.text = "Hello, comment.";
  c.neededVersion = 18;
  const Bytes b = BuildCommentBlock(c);
  ASSERT_EQ(b.size(), 13 + c.text.size());
  EXPECT_EQ(b[2], 0x75);
  EXPECT_EQ(At16(b, 5), 13 + c.text.size());
  EXPECT_EQ(At16(b, 7), c.text.size());
  EXPECT_EQ(b[9], 18);
  EXPECT_EQ(b[10], '0');
  EXPECT_EQ(At16(b, 11), Low16Crc(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()));
  // The header check covers the eleven bytes 2 to 12, so it also depends on the text check at 11.
  EXPECT_EQ(At16(b, 0), Low16Crc(b.data() + 2, 11));
  EXPECT_EQ(std::string(b.begin() + 13, b.end()), c.text);

  CommentLayout broken = c;
  broken.breakHeaderCheck = true;
  broken.breakTextCheck = true;
  const Bytes f = BuildCommentBlock(broken);
  EXPECT_NE(At16(f, 11), At16(b, 11));
  // The broken text check already changes the header, so comparing with the good block would prove
  // nothing; the check is recomputed over this block's own bytes.
  EXPECT_NE(At16(f, 0), Low16Crc(f.data() + 2, 11));  // wrong for its own bytes
}

TEST(WriterComments, PackedBlockCarriesTheTextsSizeAndCheck) {
  CommentLayout c;
  c.text = std::string(5000, 'p');
  c.method = '4';
  c.neededVersion = 20;
  const Bytes b = BuildCommentBlock(c);
  // 5000 equal letters must pack into fewer than 13 + 500 = 513 bytes, header included.
  EXPECT_LT(b.size(), 13 + c.text.size() / 10);
  EXPECT_EQ(At16(b, 5), b.size());
  EXPECT_EQ(At16(b, 7), 5000);
  EXPECT_EQ(b[10], '4');
  EXPECT_EQ(At16(b, 11), Low16Crc(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()));
}

TEST(WriterComments, OldFormatSizesFrameTheComment) {
  CommentLayout c;
  c.text = std::string(3000, 'o') + "end";
  const Bytes stored = BuildOldArchiveComment(c);
  EXPECT_EQ(At16(stored, 0), c.text.size());
  EXPECT_EQ(std::string(stored.begin() + 2, stored.end()), c.text);
  c.method = '3';
  const Bytes packed = BuildOldArchiveComment(c);
  // The first size counts everything behind itself: the two bytes of the text's size and the
  // packed stream.
  EXPECT_EQ(At16(packed, 0), packed.size() - 2);
  EXPECT_EQ(At16(packed, 2), c.text.size());
  // Enciphered: the packed stream is not the plain one.
  const Bytes plain = PackCommentText(c.text, '3', 15);
  // With equal lengths assured first, the inequality below can only come from different bytes.
  ASSERT_EQ(plain.size(), packed.size() - 4);
  EXPECT_NE(Bytes(packed.begin() + 4, packed.end()), plain);
}

}  // namespace
