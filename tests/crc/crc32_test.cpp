// CRC-32 and the old sum against their definitions and against zlib.
#include "dezok/integrity/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

// The definition, one byte per step, for comparison.
uint32_t ReferenceCrc(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Both loops: folding where the machine has it, and the portable tables.
class Crc32 : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    InitCrcTable();
    UseCrcFoldingForTests(GetParam());
  }
  void TearDown() override { UseCrcFoldingForTests(true); }
};

TEST_P(Crc32, CheckValuesAndTable) {
  const char* digits = "123456789";
  EXPECT_EQ(UpdateCrc32(0xFFFFFFFF, digits, 9, ChecksumKind::kCrc32), 0x340BC6D9u);
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFF, digits, 9, ChecksumKind::kCrc32), 0xCBF43926u);
  EXPECT_EQ(CrcTable[0], 0u);
  EXPECT_EQ(CrcTable[1], 0x77073096u);
  EXPECT_EQ(CrcTable[255], 0x2D02EF8Du);
  // Any kind other than the old sum is CRC-32.
  EXPECT_EQ(UpdateCrc32(0xFFFFFFFF, digits, 9, static_cast<ChecksumKind>(0)), 0x340BC6D9u);
}

TEST_P(Crc32, SizeZeroReturnsStartForBothKinds) {
  const uint8_t byte = 0x55;
  for (uint32_t start : {0u, 0x12345678u, 0xFFFFFFFFu}) {
    EXPECT_EQ(UpdateCrc32(start, &byte, 0, ChecksumKind::kCrc32), start);
    EXPECT_EQ(UpdateCrc32(start, &byte, 0, ChecksumKind::kOldSum), start);
  }
}

TEST_P(Crc32, MatchesZlibOnRandomDataInPiecesOfAnySize) {
  // Lengths around the 16- and 64-byte steps of the folding loop, odd
  // alignments, and pieces up to the 16-bit limit.
  const std::vector<uint8_t> data = RandomBytes(300000, 20260101);
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    const size_t offset = rng() % 17;
    const size_t total = round < 20 ? rng() % 300 : rng() % (data.size() - offset);
    uint32_t crc = 0xFFFFFFFF;
    size_t done = 0;
    while (done < total) {
      size_t piece = std::min<size_t>(total - done, round % 2 ? 65535 : 1 + rng() % 200);
      crc = UpdateCrc32(crc, data.data() + offset + done, static_cast<uint16_t>(piece), ChecksumKind::kCrc32);
      done += piece;
    }
    const uint32_t expected = static_cast<uint32_t>(crc32(0, data.data() + offset, static_cast<uInt>(total)));
    ASSERT_EQ(~crc, expected) << "round " << round << " offset " << offset << " length " << total;
    ASSERT_EQ(Crc32Bytes(0xFFFFFFFF, data.data() + offset, total), crc);
  }
}

TEST_P(Crc32, EveryShortLengthMatchesTheDefinition) {
  const std::vector<uint8_t> data = RandomBytes(300, 99);
  for (size_t n = 0; n <= 260; ++n) {
    for (uint32_t start : {0u, 0xFFFFFFFFu, 0xA5A5A5A5u}) {
      ASSERT_EQ(Crc32Bytes(start, data.data() + 1, n), ReferenceCrc(start, data.data() + 1, n)) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, Crc32, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fastest" : "Tables"; });

// The old sum: add the byte, then rotate left by one within 16 bits.
TEST(OldSum, KnownValueAndPieces) {
  EXPECT_EQ(UpdateCrc32(0, "abc", 3, ChecksumKind::kOldSum), 0x0556u);
  // Only the low half of the start counts, and the high half comes back 0.
  EXPECT_EQ(UpdateCrc32(0xABCD0000, "abc", 3, ChecksumKind::kOldSum), 0x0556u);
  EXPECT_EQ(UpdateCrc32(0, "\xff\xff", 2, ChecksumKind::kOldSum), 0x05FAu);
  const std::vector<uint8_t> data = RandomBytes(70000, 5);
  uint16_t v = 0;
  for (uint8_t b : data) {
    v = static_cast<uint16_t>(v + b);
    v = static_cast<uint16_t>((v << 1) | (v >> 15));
  }
  uint32_t sum = 0;
  for (size_t done = 0, piece = 1; done < data.size(); done += piece, piece = piece * 3 + 1) {
    piece = std::min(piece, data.size() - done);
    piece = std::min<size_t>(piece, 65535);
    sum = UpdateCrc32(sum, data.data() + done, static_cast<uint16_t>(piece), ChecksumKind::kOldSum);
  }
  EXPECT_EQ(sum, v);
}

}  // namespace
