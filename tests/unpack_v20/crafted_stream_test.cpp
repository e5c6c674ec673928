// Hand-made streams whose codes are listed with them: the code tables,
// match lengths and their adjustments, matches before the first byte, and
// table reads with absolute and delta lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dezok/unpack/v20_state.h"
#include "tests/reference/reference.h"
#include "tests/unpack_v20/v20_test_support.h"

namespace {

uint16_t NoInput(uint8_t*, uint16_t) { return 0; }
uint16_t NoOutput(const uint8_t*, uint16_t count) { return count; }

// Lengths 1, 2, 2 for symbols 0, 1, 2: codes 0, 10 and 11.
TEST(HuffTable, ThreeSymbolCode) {
  ResetV20DecoderForTests();
  const uint8_t lengths[3] = {1, 2, 2};
  HuffTable t;
  BuildHuffTable(lengths, t, 3);
  EXPECT_EQ(t.limit[1], 0x8000);
  EXPECT_EQ(t.limit[2], 0xFFFF);  // 0x10000, clamped
  EXPECT_EQ(t.firstIndex[1], 0);
  EXPECT_EQ(t.firstIndex[2], 1);
  uint8_t buffer[kInputBytes] = {0x58};  // 0 10 11 000
  v20.bits.buffer = buffer;
  EXPECT_EQ(DecodeSymbol(t), 0);
  EXPECT_EQ(DecodeSymbol(t), 1);
  EXPECT_EQ(DecodeSymbol(t), 2);
  EXPECT_EQ(v20.bits.inPos, 0);
  EXPECT_EQ(v20.bits.inBitOffset, 5);
}

// Codes longer than the look-up width take the search by limits; an index
// past the table maps to the table's first entry.
TEST(HuffTable, LongCodesAndIndexPastTheTable) {
  ResetV20DecoderForTests();
  uint8_t lengths[20] = {};
  for (int i = 0; i < 12; ++i) lengths[i] = static_cast<uint8_t>(i + 1);  // 0, 10, 110, ...
  lengths[12] = 12;  // 1111 1111 1111 completes the code at 12 bits
  HuffTable t;
  BuildHuffTable(lengths, t, 20);
  uint8_t buffer[kInputBytes] = {0xFF, 0xF0, 0x00};  // 1111 1111 1111 0000: symbol 12
  v20.bits.buffer = buffer;
  EXPECT_EQ(DecodeSymbol(t), 12);
  EXPECT_EQ(v20.bits.inBitOffset, 4);
  // Only symbol 1 has a code ("0"): the bits 1111... find no length up to
  // 14, take 15, and give an index past the table, which maps to entry 0.
  const uint8_t single[3] = {0, 1, 0};
  BuildHuffTable(single, t, 3);
  uint8_t ones[kInputBytes] = {0xFF, 0xFF, 0xFF};
  v20.bits.buffer = ones;
  v20.bits.inPos = 0;
  v20.bits.inBitOffset = 0;
  EXPECT_EQ(DecodeSymbol(t), 1);
  EXPECT_EQ(v20.bits.inPos, 1);
  EXPECT_EQ(v20.bits.inBitOffset, 7);
}

// Every 16-bit input decodes as the reference decoder's table does, in
// symbol and length: complete, incomplete and over-subscribed codes, codes
// of up to 15 bits, and the look-up width's edge.
TEST(HuffTable, EveryInputAsTheReferenceDecodes) {
  std::mt19937 rng(20);
  for (int round = 0; round < 48; ++round) {
    const int size = round % 3 == 0 ? kMainSymbols : round % 3 == 1 ? kDistSymbols : kBitLengthSymbols;
    uint8_t lengths[kMaxHuffSymbols] = {};
    if (round < 16) {
      // Complete codes: a random prefix code, lengths up to 15.
      std::vector<int> lens{0};
      while (static_cast<int>(lens.size()) < size) {
        const size_t k = rng() % lens.size();
        if (lens[k] == 15) break;
        ++lens[k];
        lens.push_back(lens[k]);
      }
      for (size_t k = 0; k < lens.size(); ++k) lengths[rng() % size] = static_cast<uint8_t>(lens[k]);
    } else {
      // Random lengths: mostly over-subscribed or incomplete codes.
      const int top = round < 32 ? 15 : 11;
      for (int k = 0; k < size; ++k) lengths[k] = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng() % (top + 1));
    }
    HuffTable t;
    BuildHuffTable(lengths, t, size);
    zokref::HuffTable r;
    zokref::BuildHuffTable(lengths, r, size);
    static uint8_t buffer[kInputBytes];
    for (uint32_t bits = 0; bits < 0x10000; ++bits) {
      buffer[0] = static_cast<uint8_t>(bits >> 8);
      buffer[1] = static_cast<uint8_t>(bits);
      v20.bits.buffer = buffer;
      v20.bits.inPos = 0;
      v20.bits.inBitOffset = 0;
      unsigned count = 0;
      const uint16_t expected = zokref::DecodeSymbolBits(r, static_cast<uint16_t>(bits), &count);
      ASSERT_EQ(DecodeSymbol(t), expected) << "round " << round << " bits " << bits;
      ASSERT_EQ(v20.bits.inPos * 8u + v20.bits.inBitOffset, count) << "round " << round << " bits " << bits;
    }
  }
}

class CraftedStream : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override { ResetV20DecoderForTests(); }
  TestPool pool_{16};
};

// Codes: main {'A', 277 = length code 7}, distance {0}. Stream: 'A', then a
// match of length 7 + 3 = 10 at distance 1, which repeats 'A' ten times.
TEST_P(CraftedStream, DistanceOneRepeatsTheLastByte) {
  const CraftedTables t{{'A', 277}, {0}, {}};
  StreamBuilder s;
  PutLzTables(s, t);
  PutCode(s, t.mainSymbols, 'A');
  PutCode(s, t.mainSymbols, 277);
  PutCode(s, t.distSymbols, 0);
  EXPECT_EQ(DecodeMember(GetParam(), s.Finish(), 11, false), -1);
  EXPECT_EQ(decodedOutput, ByteVec(11, 'A'));
}

struct AdjustCase {
  const char* what;
  Variant variant;
  uint32_t distance;
  bool repeat;       // then a match on that distance through symbol 257
  uint32_t length;   // of the last match
};

// A long match of length code 0 (3 bytes) at `distance`, which reaches
// before the first byte and so copies zeros; with `repeat`, symbol 257 with
// repeat-length code 0 (2 bytes) on the same distance follows. The length
// adjustments show in the number of bytes produced.
const AdjustCase kAdjust[] = {
    {"long_8191", Variant::kSmall, 8191, false, 3},
    {"long_8192", Variant::kSmall, 8192, false, 4},
    {"repeat_256", Variant::kSmall, 256, true, 2},
    {"repeat_257", Variant::kSmall, 257, true, 3},
    {"repeat_8192", Variant::kSmall, 8192, true, 4},
    {"large_long_8192", Variant::kLarge, 8192, false, 4},
    {"large_long_3ffff", Variant::kLarge, 0x3FFFF, false, 4},
    {"large_long_40000", Variant::kLarge, 0x40000, false, 5},
    {"large_repeat_257", Variant::kLarge, 257, true, 3},
    {"large_repeat_3ffff", Variant::kLarge, 0x3FFFF, true, 4},
    {"large_repeat_40000", Variant::kLarge, 0x40000, true, 5},
    {"large_long_1m", Variant::kLarge, 0x100000, false, 5},
};

class LengthAdjustment : public ::testing::TestWithParam<AdjustCase> {
 protected:
  void SetUp() override { ResetV20DecoderForTests(); }
  TestPool pool_{16};
};

TEST_P(LengthAdjustment, AddsItsBytes) {
  const AdjustCase& c = GetParam();
  const uint32_t value = c.distance - 1;
  int d = 47;
  while (kDistBase[d] > value) --d;
  const CraftedTables t{{'A', 257, 270}, {d}, {0}};
  StreamBuilder s;
  PutLzTables(s, t);
  PutCode(s, t.mainSymbols, 'A');
  PutCode(s, t.mainSymbols, 270);
  PutCode(s, t.distSymbols, d);
  s.Put(value - kDistBase[d], kDistBits[d]);
  const bool small = c.variant == Variant::kSmall;
  const uint32_t firstLength = 3 + (c.distance >= 0x2000) + (!small && c.distance >= 0x40000);
  uint32_t expected = 1 + firstLength;
  if (c.repeat) {
    PutCode(s, t.mainSymbols, 257);
    PutCode(s, t.repeatSymbols, 0);
    expected += c.length;
  } else {
    EXPECT_EQ(firstLength, c.length);
  }
  EXPECT_EQ(DecodeMember(c.variant, s.Finish(), expected, false), -1);
  ASSERT_EQ(decodedOutput.size(), expected);
  EXPECT_EQ(decodedOutput[0], 'A');
  for (size_t i = 1; i < expected; ++i) EXPECT_EQ(decodedOutput[i], 0) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Matches, LengthAdjustment, ::testing::ValuesIn(kAdjust),
                         [](const auto& info) { return std::string(info.param.what); });

// Codes: main {'A', 294 = length code 24}, distance {31}. 'A', then a
// match of 128 + 3 + 1 bytes at distance 65,500 (code 31, extra 16,347):
// its source wraps to 36 bytes ahead of the output and overlaps it; it
// reads the zeros of the fresh window.
TEST_P(CraftedStream, SourceWrappedAheadOfTheOutput) {
  const CraftedTables t{{'A', 294}, {31}, {}};
  StreamBuilder s;
  PutLzTables(s, t);
  PutCode(s, t.mainSymbols, 'A');
  PutCode(s, t.mainSymbols, 294);
  s.Put(0, 5);
  PutCode(s, t.distSymbols, 31);
  s.Put(65500 - 1 - 49152, 14);
  EXPECT_EQ(DecodeMember(GetParam(), s.Finish(), 133, false), -1);
  ByteVec want(133, 0);
  want[0] = 'A';
  EXPECT_EQ(FirstDifference(decodedOutput, want), "");
}

// Codes: main {'A', 'B', 270, 297 = length code 27}, distance {0, 31}.
// 'B', 'A', 254 matches of 224 + 3 + 31 = 258 bytes at distance 1, 'A',
// 'A': 65,536 bytes. Then a match of length code 0 at distance 65,536
// (code 31, extra 16,383), which copies from the first byte on. The 64 KB
// window carries that distance as 0 in 16 bits: it reads the byte about to
// be overwritten (the same byte) and gets no extra length; the large window
// adds one byte for a distance of 8,192 or more.
TEST_P(CraftedStream, DistanceOf64KWrapsInTheSmallWindow) {
  const CraftedTables t{{'A', 'B', 270, 297}, {0, 31}, {}};
  StreamBuilder s;
  PutLzTables(s, t);
  PutCode(s, t.mainSymbols, 'B');
  PutCode(s, t.mainSymbols, 'A');
  for (int i = 0; i < 254; ++i) {
    PutCode(s, t.mainSymbols, 297);
    s.Put(31, 5);
    PutCode(s, t.distSymbols, 0);
  }
  PutCode(s, t.mainSymbols, 'A');
  PutCode(s, t.mainSymbols, 'A');
  PutCode(s, t.mainSymbols, 270);
  PutCode(s, t.distSymbols, 31);
  s.Put(16383, 14);
  const bool large = GetParam() == Variant::kLarge;
  ByteVec want(65536, 'A');
  want[0] = 'B';
  const char* tail = large ? "BAAA" : "BAA";
  for (const char* c = tail; *c != 0; ++c) want.push_back(static_cast<uint8_t>(*c));
  EXPECT_EQ(DecodeMember(GetParam(), s.Finish(), static_cast<int64_t>(want.size()), false), -1);
  EXPECT_EQ(FirstDifference(decodedOutput, want), "");
}

// Codes: main {'A', 'B', 269}; then 'A', 269 and a delta set in which 'B'
// loses its code (12 + 4 = 0 modulo 16) and 'C' gets one; then 'C', now
// the second code of main {'A', 'C', 269}.
TEST_P(CraftedStream, DeltaTableReplacesCodes) {
  const CraftedTables first{{'A', 'B', 269}, {}, {}};
  const CraftedTables second{{'A', 'C', 269}, {}, {}};
  StreamBuilder s;
  PutLzTables(s, first);
  PutCode(s, first.mainSymbols, 'A');
  PutCode(s, first.mainSymbols, 269);
  uint8_t previous[kLzTableSize] = {};
  previous[int{'A'}] = previous[int{'B'}] = previous[269] = 4;
  PutLzTables(s, second, true, previous);
  PutCode(s, second.mainSymbols, 'C');
  EXPECT_EQ(DecodeMember(GetParam(), s.Finish(), 2, false), -1);
  EXPECT_EQ(decodedOutput, (ByteVec{'A', 'C'}));
  EXPECT_EQ(v20.prevLengths[int{'B'}], 0);
  EXPECT_EQ(v20.prevLengths[int{'C'}], 4);
}

// A member of size 0 reads its tables and produces nothing; one of size 1
// decodes exactly one symbol (the second 'A' is never read).
TEST_P(CraftedStream, SizesZeroAndOne) {
  const CraftedTables t{{'A', 'B'}, {}, {}};
  StreamBuilder s;
  PutLzTables(s, t);
  PutCode(s, t.mainSymbols, 'B');
  PutCode(s, t.mainSymbols, 'A');
  const ByteVec stream = s.Finish();
  EXPECT_EQ(DecodeMember(GetParam(), stream, 0, false), -1);
  EXPECT_TRUE(decodedOutput.empty());
  EXPECT_EQ(DecodeMember(GetParam(), stream, 1, false), -1);
  EXPECT_EQ(decodedOutput, ByteVec{'B'});
}

INSTANTIATE_TEST_SUITE_P(Windows, CraftedStream, ::testing::Values(Variant::kSmall, Variant::kLarge),
                         [](const auto& info) { return VariantName(info.param); });

// Table reads straight from a buffer: the header bits, the 19 bit-length
// lengths (16 symbols of 5 bits: symbol v has code v), then 5-bit symbols.
struct TableRead {
  uint8_t bytes[kInputBytes] = {};
  StreamBuilder s;
  void Run() {
    const ByteVec b = s.Finish();
    std::memcpy(bytes, b.data(), std::min(b.size(), sizeof bytes));
    v20.bits.buffer = bytes;
    v20.bits.inPos = 0;
    v20.bits.inBitOffset = 0;
    v20.bits.inFill = v20.bits.inDataEnd = kInputBytes;
    int32_t destLeft = 0;
    ReadCodeLengths(DecoderIo{NoInput, NoOutput, &destLeft});
  }
  void BitLengthTable() {
    for (int i = 0; i < kBitLengthSymbols; ++i) s.Put(i < 16 ? 5 : 0, 4);
  }
};

// Previous lengths 4, 4, 4, 0; symbols 15, 12, 0, 5: delta gives 3, 0, 4, 5
// (modulo 16), absolute gives 15, 12, 0, 5.
TEST(ReadCodeLengths, DeltaAddsModulo16AndAbsoluteReplaces) {
  for (const bool delta : {true, false}) {
    ResetV20DecoderForTests();
    v20.prevLengths[0] = v20.prevLengths[1] = v20.prevLengths[2] = 4;
    v20.prevLengths[400] = 9;  // beyond the LZ set: cleared either way
    TableRead r;
    r.s.Put(0, 1);
    r.s.Put(delta ? 1 : 0, 1);
    r.BitLengthTable();
    const int symbols[4] = {15, 12, 0, 5};
    for (int i = 0; i < kLzTableSize; ++i) r.s.Put(i < 4 ? symbols[i] : 0, 5);
    r.Run();
    static const uint8_t kDelta[4] = {3, 0, 4, 5};
    static const uint8_t kAbsolute[4] = {15, 12, 0, 5};
    const uint8_t* want = delta ? kDelta : kAbsolute;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v20.prevLengths[i], want[i]) << "delta " << delta << " entry " << i;
    EXPECT_EQ(v20.prevLengths[400], 0);
    EXPECT_FALSE(v20.multimediaMode);
  }
}

struct ChannelCase {
  uint16_t indexBefore;
  uint16_t newCount;
  uint16_t indexAfter;
};

// channelIndex restarts at 0 only when it is not below the new count.
TEST(ReadCodeLengths, ChannelIndexSurvivesWhenItFits) {
  const ChannelCase kCases[] = {{1, 2, 1}, {3, 2, 0}, {2, 2, 0}, {2, 4, 2}, {0, 1, 0}};
  for (const ChannelCase& c : kCases) {
    ResetV20DecoderForTests();
    v20.channelCount = 4;
    v20.channelIndex = c.indexBefore;
    TableRead r;
    r.s.Put(1, 1);  // multimedia
    r.s.Put(0, 1);
    r.s.Put(c.newCount - 1, 2);
    r.BitLengthTable();
    for (int i = 0; i < c.newCount * kAudioSymbols; ++i) r.s.Put(8, 5);
    r.Run();
    EXPECT_TRUE(v20.multimediaMode);
    EXPECT_EQ(v20.channelCount, c.newCount);
    EXPECT_EQ(v20.channelIndex, c.indexAfter) << "from index " << c.indexBefore << " to " << c.newCount;
  }
}

// Runs: 16 repeats the previous length (0 at the first place), 17 and 18
// write zeros, and every run stops at the table size.
TEST(ReadCodeLengths, RunsStopAtTheTableSize) {
  ResetV20DecoderForTests();
  // All 19 bit-length symbols get 5-bit codes: symbol v has code v.
  TableRead r;
  r.s.Put(0, 2);
  for (int i = 0; i < kBitLengthSymbols; ++i) r.s.Put(5, 4);
  r.s.Put(16, 5); r.s.Put(3, 2);    // repeat "0" six times at the start
  r.s.Put(7, 5);                    // one length 7
  r.s.Put(16, 5); r.s.Put(0, 2);    // three more 7s
  r.s.Put(17, 5); r.s.Put(7, 3);    // ten zeros
  r.s.Put(9, 5);                    // one length 9 at index 20
  for (int n = 0; n < 4; ++n) { r.s.Put(18, 5); r.s.Put(127, 7); }  // 4 x 138 zeros: past 374
  r.Run();
  const uint8_t* l = v20.prevLengths;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(l[i], 0);
  for (int i = 6; i < 10; ++i) EXPECT_EQ(l[i], 7);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(l[i], 0);
  EXPECT_EQ(l[20], 9);
  EXPECT_EQ(l[373], 0);
  // The runs stopped at 374 entries: the next bits are still unread.
  EXPECT_LT(v20.bits.inPos, 60);
}

}  // namespace
