// The reference decoder on its own: check values, the cipher identities,
// and tiny streams written by hand whose output follows from the format by
// hand calculation (each stream's comment lists its symbols).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/reference/format_values.h"
#include "tests/reference/reference.h"
#include "tests/reference/stream_builder.h"

namespace zokref {
namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ReferenceChecks, CrcAndOldSumCheckValues) {
  const Bytes digits = Text("123456789");
  EXPECT_EQ(Crc32(digits), 0xCBF43926u);
  const Bytes abc = Text("abc");
  EXPECT_EQ(UpdateOldSum(0, abc.data(), abc.size()), 0x0556);
  // Pieces fold to the same value as one call.
  uint32_t crc = UpdateCrc32(0xFFFFFFFFu, digits.data(), 4);
  crc = UpdateCrc32(crc, digits.data() + 4, 5);
  EXPECT_EQ(~crc, 0xCBF43926u);
  EXPECT_EQ(CrcEntry(1), 0x77073096u);
  EXPECT_EQ(CrcEntry(255), 0x2D02EF8Du);
}

TEST(ReferenceCiphers, EmptyPasswordLeavesTheInitialKeys) {
  CipherKeys keys;
  DeriveCipherKeys(keys, "");
  EXPECT_EQ(keys.key15[0], 0xFFFF);
  EXPECT_EQ(keys.key15[1], 0xFFFF);
  EXPECT_EQ(keys.key15[2], 0);
  EXPECT_EQ(keys.key15[3], 0);
  EXPECT_EQ(keys.key13[0] | keys.key13[1] | keys.key13[2], 0);
  EXPECT_EQ(std::memcmp(keys.key20, kInitialKey20, sizeof kInitialKey20), 0);
  EXPECT_EQ(std::memcmp(keys.subst, kInitialSubst, sizeof kInitialSubst), 0);
}

TEST(ReferenceCiphers, PasswordChangesSubstitutionAndStaysAPermutation) {
  for (const char* password : {"a", "secret", "seventeen chars!!", "x"}) {
    CipherKeys keys;
    DeriveCipherKeys(keys, password);
    bool seen[256] = {};
    for (uint8_t v : keys.subst) seen[v] = true;
    for (bool s : seen) EXPECT_TRUE(s) << password;
    EXPECT_NE(std::memcmp(keys.key20, kInitialKey20, sizeof kInitialKey20), 0) << password;
  }
}

TEST(ReferenceCiphers, BlockCipherInvertsAndKeepsKeysInStep) {
  CipherKeys a;
  DeriveCipherKeys(a, "password");
  CipherKeys b = a;
  uint8_t block[16];
  for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i * 17 + 3);
  uint8_t original[16];
  std::memcpy(original, block, 16);
  EncipherBlock20(a, block);
  EXPECT_NE(std::memcmp(block, original, 16), 0);
  DecipherBlock20(b, block);
  EXPECT_EQ(std::memcmp(block, original, 16), 0);
  EXPECT_EQ(std::memcmp(a.key20, b.key20, sizeof a.key20), 0);
}

TEST(ReferenceCiphers, EveryGenerationRoundTripsAndPiecesMatchTheWhole) {
  Bytes plain(1008);  // whole 16-byte blocks
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + i / 13);
  for (CipherGeneration g : {CipherGeneration::kV13, CipherGeneration::kV15, CipherGeneration::kV20}) {
    const Bytes enciphered = EncryptPacked(g, "pw", plain);
    EXPECT_NE(enciphered, plain);
    EXPECT_EQ(DecryptPacked(g, "pw", enciphered), plain);
    EXPECT_NE(DecryptPacked(g, "pW", enciphered), plain);
  }
  // The stream ciphers give the same bytes in two pieces as in one.
  CipherKeys whole, pieces;
  DeriveCipherKeys(whole, "pw");
  pieces = whole;
  Bytes one = plain, two = plain;
  Crypt15(whole, one.data(), one.size());
  Crypt15(pieces, two.data(), 333);
  Crypt15(pieces, two.data() + 333, two.size() - 333);
  EXPECT_EQ(one, two);
  EXPECT_EQ(std::memcmp(whole.key15, pieces.key15, sizeof whole.key15), 0);
}

TEST(ReferenceHuffman, LengthsOneTwoTwo) {
  const uint8_t lengths[3] = {1, 2, 2};
  HuffTable t;
  BuildHuffTable(lengths, t, 3);
  EXPECT_EQ(t.limit[1], 0x8000);
  EXPECT_EQ(t.limit[2], 0xFFFF);
  EXPECT_EQ(t.firstIndex[1], 0);
  EXPECT_EQ(t.firstIndex[2], 1);
  unsigned n = 0;
  EXPECT_EQ(DecodeSymbolBits(t, 0x0000, &n), 0);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(DecodeSymbolBits(t, 0x8000, &n), 1);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(DecodeSymbolBits(t, 0xC000, &n), 2);
  EXPECT_EQ(n, 2u);
}

// LZ table set for the v2.0 streams below: main symbols 'a', 'b', 256, 261
// (short match, distance base 0 and 2 extra bits), 269 (new tables) and 270
// (long match, length code 0) with 3 bits each, 271-276 with 3 bits too so
// that the code is complete; distance code 0 with 1 bit; repeat-length code
// 0 with 1 bit.
std::vector<uint8_t> SmallLzLengths() {
  std::vector<uint8_t> l(374, 0);
  for (int s : {int{'a'}, int{'b'}, 256, 261, 269, 270, 271, 272}) l[s] = 3;
  l[298 + 0] = 1;
  l[346 + 0] = 1;
  return l;
}

TEST(ReferenceV20, TinyLzStreamOnBothWindows) {
  // Tables, then: 'a' 'b' | 270 (length 0 + 3) with distance code 0
  // (distance 1): "bbb" | 261 with extra bits 01 (distance 2, length 2):
  // "bb" | 'a' | 256 (the previous match again, 2 at distance 2): "ba".
  const std::vector<uint8_t> lengths = SmallLzLengths();
  const CodeBook main(std::vector<uint8_t>(lengths.begin(), lengths.begin() + 298));
  BitWriter w;
  PutV20Tables(w, lengths);
  main.Put(w, 'a');
  main.Put(w, 'b');
  main.Put(w, 270);
  w.Put(0, 1);  // distance code 0
  main.Put(w, 261);
  w.Put(1, 2);
  main.Put(w, 'a');
  main.Put(w, 256);
  const Bytes packed = w.Finish(4);
  for (V20Window window : {V20Window::k64K, V20Window::kLarge}) {
    const std::vector<Decoded> out = DecodeV20Group(window, {{packed, 10}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, Text("abbbbbbaba"));
    EXPECT_FALSE(out[0].overrun);
  }
}

TEST(ReferenceV20, RepeatOfTheEmptyFirstMatchWritesNothing) {
  // 256 as the first symbol: the previous match has length 0, so nothing
  // is copied and distance 0 enters the history; then 'a'.
  const std::vector<uint8_t> lengths = SmallLzLengths();
  const CodeBook main(std::vector<uint8_t>(lengths.begin(), lengths.begin() + 298));
  BitWriter w;
  PutV20Tables(w, lengths);
  main.Put(w, 256);
  main.Put(w, 'a');
  const Bytes packed = w.Finish(4);
  for (V20Window window : {V20Window::k64K, V20Window::kLarge}) {
    V20Decoder d;
    ResetV20(d, window);
    const Decoded out = DecodeV20Member(d, packed, 1, false);
    EXPECT_EQ(out.bytes, Text("a"));
    EXPECT_EQ(d.recentDistCount, 1);
    EXPECT_EQ(d.recentDist[0], 0u);
  }
}

TEST(ReferenceV20, OverrunStopsAndMarksWhatIsStable) {
  // 'a' and then 'b' up to a whole byte; the data ends there while 30
  // bytes are owed.
  const std::vector<uint8_t> lengths = SmallLzLengths();
  const CodeBook main(std::vector<uint8_t>(lengths.begin(), lengths.begin() + 298));
  BitWriter w;
  PutV20Tables(w, lengths);
  main.Put(w, 'a');
  std::string expected = "a";
  do {
    main.Put(w, 'b');
    expected += 'b';
  } while (w.used != 8);
  const std::vector<Decoded> out = DecodeV20Group(V20Window::k64K, {{w.Finish(), 30}});
  EXPECT_TRUE(out[0].overrun);
  EXPECT_EQ(out[0].stableSize, expected.size());
  ASSERT_GE(out[0].bytes.size(), expected.size());
  EXPECT_EQ(Bytes(out[0].bytes.begin(), out[0].bytes.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            Text(expected));
  EXPECT_LT(out[0].bytes.size(), 30u);
}

TEST(ReferenceV20, MultimediaFirstBytesAreMinusTheSymbol) {
  // One channel; symbol 0 gives byte 0, symbol 1 gives 255 on fresh state.
  AudioState audio;
  EXPECT_EQ(PredictAudioByte(audio, 0), 0);
  AudioState fresh;
  EXPECT_EQ(PredictAudioByte(fresh, 1), 255);
  // A whole member: one channel table where symbols 0, 1 and 256 have 2
  // bits (and 2 has 2 bits to complete the code).
  std::vector<uint8_t> lengths(257, 0);
  lengths[0] = lengths[1] = lengths[2] = lengths[256] = 2;
  const CodeBook book(lengths);
  BitWriter w;
  PutV20Tables(w, lengths, true, 1);
  book.Put(w, 1);
  book.Put(w, 0);
  const Bytes packed = w.Finish(4);
  const std::vector<Decoded> out = DecodeV20Group(V20Window::k64K, {{packed, 2}});
  // Byte 1: 0 - 1 = 255. Byte 2: the channel predicts from prevByte 255
  // with zero weights, p = (8 * 255) >> 3 = 255, minus symbol 0.
  EXPECT_EQ(out[0].bytes, (Bytes{255, 255}));
}

TEST(ReferenceV20, TableChangeAfterTheLastByteCarriesToTheNextMember) {
  // Member 1: 'a', then 269 with a table set where 'z' is the only short
  // code besides 'a'; member 2 (solid) uses it: 'z'.
  const std::vector<uint8_t> first = SmallLzLengths();
  const CodeBook main1(std::vector<uint8_t>(first.begin(), first.begin() + 298));
  std::vector<uint8_t> second(374, 0);
  second['a'] = 1;
  second['z'] = 1;
  second[298] = 1;
  second[346] = 1;
  const CodeBook main2(std::vector<uint8_t>(second.begin(), second.begin() + 298));
  BitWriter w1;
  PutV20Tables(w1, first);
  main1.Put(w1, 'a');
  main1.Put(w1, 269);
  PutV20Tables(w1, second);
  BitWriter w2;
  main2.Put(w2, 'z');
  const std::vector<Decoded> out =
      DecodeV20Group(V20Window::kLarge, {{w1.Finish(8), 1}, {w2.Finish(8), 1}});
  EXPECT_EQ(out[0].bytes, Text("a"));
  EXPECT_EQ(out[1].bytes, Text("z"));
}

// Version 1.5 bits, for the streams below.
void PutFixed(BitWriter& w, FixedCodeKind kind, uint16_t number) {
  uint32_t bits = 0;
  unsigned n = 0;
  ASSERT_TRUE(EncodeByLimits(FixedCodeOf(kind), number, &bits, &n)) << number;
  w.Put(bits, n);
}

TEST(ReferenceV15, LiteralsMoveUpTheRankedList) {
  // Flag byte 0xFF (place 1 of the fresh flag list, value (256 - 1) & 0xFF)
  // so every step is a literal; weights are equal, so flag 1 is a literal.
  // Literal place code: literalPlaceAvg 0x3500 -> placeCode1.
  // Places 65, 0, 65: 'A' moves to place 0 (class 1), place 65 then holds
  // 0; 'A' again; then the 0 byte.
  BitWriter w;
  PutFixed(w, FixedCodeKind::kPlace2, 1);
  PutFixed(w, FixedCodeKind::kPlace1, 65);
  PutFixed(w, FixedCodeKind::kPlace1, 0);
  PutFixed(w, FixedCodeKind::kPlace1, 65);
  V15Decoder d;
  ResetV15(d);
  const Decoded out = DecodeV15Member(d, w.Finish(4), 3, false);
  EXPECT_EQ(out.bytes, (Bytes{'A', 'A', 0}));
  EXPECT_FALSE(out.overrun);
  EXPECT_EQ(RankValue(d.model.literalRanks.entry[0]), 'A');
  EXPECT_EQ(d.model.literalRanks.entry[0] & 0xFF, 2);
}

TEST(ReferenceV15, ShortAndLongMatches) {
  // Flag byte 0xC4 = 1100 0100 (place 60: (256 - 60) & 0xFF = 0xC4):
  //   1  literal 'A' (place 65)        1  literal 'B' (place 66)
  //   00 short match: set A code 1 (101, length 3), placeCode2 place 0
  //      (shortDistRanks[0] = 0: distance 1) -> "BBB"
  //   01 long match: unary length "1" (coded 0), placeCode0 place 0
  //      (longDistRanks value 0), 7 bits 0000001: distance 1. Length
  //      0 + 3, and + 8 for a distance of at most 256: 11 bytes of 'B'.
  //   00 short match: code 9 (1100), the previous match again: 11 'B'.
  BitWriter w;
  PutFixed(w, FixedCodeKind::kPlace2, 60);
  PutFixed(w, FixedCodeKind::kPlace1, 65);
  PutFixed(w, FixedCodeKind::kPlace1, 66);
  w.Put(0b101, 3);
  PutFixed(w, FixedCodeKind::kPlace2, 0);
  w.Put(1, 1);
  PutFixed(w, FixedCodeKind::kPlace0, 0);
  w.Put(1, 7);
  w.Put(0b1100, 4);
  const Bytes expected = Text("AB" + std::string(3 + 11 + 11, 'B'));
  V15Decoder d;
  ResetV15(d);
  const Decoded out = DecodeV15Member(d, w.Finish(4), static_cast<uint32_t>(expected.size()), false);
  EXPECT_EQ(out.bytes, expected);
  EXPECT_EQ(d.model.repeatState, 1);
  EXPECT_EQ(d.model.prevMatchLen, 11);
  EXPECT_EQ(d.model.distThreshold, 0x7F00);  // literalPlaceAvg >= 0x2A00, longLenAvg was 0
}

TEST(ReferenceV15, EmptyRepeatAndZeroDistanceAfterReset) {
  // Flag byte 0x00 (place 0): short matches. Code 9 (1100): the previous
  // match has length 0 -> nothing. Then code 10 (1000, recent distance 1
  // back = 0 after the repeat pushed nothing) with lengthCodeA number 0:
  // length 2 at distance 0, which reads 65,536 back: zeros before the
  // first byte.
  BitWriter w;
  PutFixed(w, FixedCodeKind::kPlace2, 0);
  w.Put(0b1100, 4);
  w.Put(0b1000, 4);
  PutFixed(w, FixedCodeKind::kLengthA, 0);
  V15Decoder d;
  ResetV15(d);
  const Decoded out = DecodeV15Member(d, w.Finish(4), 2, false);
  EXPECT_EQ(out.bytes, (Bytes{0, 0}));
  EXPECT_EQ(d.model.recentDist[0], 0);
}

TEST(ReferenceV15, CopyStopsAtTheMembersSize) {
  // Flag byte 0xA0 (place 96) = 1010 0000: 1 literal 'A', 01 long match
  // (unary "1", placeCode0 place 0, 7 bits 0000001: length 11 at distance
  // 1) where only 3 more bytes are owed: the copy stops there.
  BitWriter w;
  PutFixed(w, FixedCodeKind::kPlace2, 96);
  PutFixed(w, FixedCodeKind::kPlace1, 65);
  w.Put(1, 1);
  PutFixed(w, FixedCodeKind::kPlace0, 0);
  w.Put(1, 7);
  V15Decoder d;
  ResetV15(d);
  const Decoded out = DecodeV15Member(d, w.Finish(4), 4, false);
  EXPECT_EQ(out.bytes, Text("AAAA"));
  EXPECT_EQ(d.model.prevMatchLen, 11);
}

TEST(ReferenceDamage, RandomStreamsEndNearTheirSizeOnEveryDecoder) {
  // Noise as packed data: every decoder stops, and never hands on more than
  // the member's size plus one step (a version-2.0 match of up to 260
  // bytes; version 1.5 cuts its copies at the size).
  uint32_t x = 12345;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return x >> 8;
  };
  for (int i = 0; i < 300; ++i) {
    Bytes packed(next() % 3000 + 1);
    for (uint8_t& b : packed) b = static_cast<uint8_t>(next());
    const uint32_t size = next() % 70000;
    for (V20Window window : {V20Window::k64K, V20Window::kLarge}) {
      const Decoded d = DecodeV20Group(window, {{packed, size}})[0];
      EXPECT_LE(d.bytes.size(), size + 260u) << i;
      EXPECT_LE(d.stableSize, d.bytes.size()) << i;
    }
    const Decoded d = DecodeV15Group({{packed, size}})[0];
    EXPECT_LE(d.bytes.size(), size) << i;
    EXPECT_LE(d.stableSize, d.bytes.size()) << i;
    EXPECT_TRUE(d.overrun || d.bytes.size() == size) << i;
  }
}

}  // namespace
}  // namespace zokref
