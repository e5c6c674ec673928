// The edges of the decoding loop's fast paths, in both windows, against
// the reference decoder: the match copy by pieces, packed data that ends at
// or near the end of the input buffer or early, arbitrary code tables, and
// symbols at the window's and the output's ends.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dezok/unpack/v20_state.h"
#include "tests/reference/reference.h"
#include "tests/unpack_v20/v20_test_support.h"
#include "writer/compress_v20.h"

namespace {

// Decodes `member` (`size` bytes declared) with a fresh decoder of window
// v and with the reference decoder: the same output up to where the packed
// data fixes it, the same overrun, and a complete decode where it has none.
void ExpectAsReference(Variant v, const ByteVec& member, uint32_t size) {
  ResetV20DecoderForTests();
  TestPool pool(16);
  const int32_t left = DecodeMember(v, member, size, false);
  zokref::V20Decoder ref;
  zokref::ResetV20(ref, v == Variant::kSmall ? zokref::V20Window::k64K : zokref::V20Window::kLarge);
  const zokref::Decoded want = zokref::DecodeV20Member(ref, member, size, false);
  EXPECT_EQ(v20.inputOverrun, want.overrun);
  const size_t stable = want.overrun ? want.stableSize : want.bytes.size();
  ASSERT_GE(decodedOutput.size(), stable);
  EXPECT_EQ(FirstDifference(ByteVec(decodedOutput.begin(), decodedOutput.begin() + static_cast<std::ptrdiff_t>(stable)),
                            ByteVec(want.bytes.begin(), want.bytes.begin() + static_cast<std::ptrdiff_t>(stable))),
            "");
  if (!want.overrun) {
    EXPECT_LT(left, 0);
    EXPECT_EQ(decodedOutput.size(), want.bytes.size());
  }
}

// Canonical codes, most significant bit first, of a complete or incomplete
// code: the codes the decoder reads for these lengths.
struct Code {
  uint32_t bits = 0;
  int length = 0;
};
std::vector<Code> CanonicalCodes(const uint8_t* lengths, int size) {
  uint32_t count[16] = {};
  for (int i = 0; i < size; ++i) ++count[lengths[i]];
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int k = 1; k < 16; ++k) {
    code = (code + count[k - 1]) << 1;
    next[k] = code;
  }
  std::vector<Code> codes(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i)
    if (lengths[i] != 0) codes[static_cast<size_t>(i)] = Code{next[lengths[i]]++, lengths[i]};
  return codes;
}

// Writes an LZ stream with a given table set: literals and long matches by
// length and distance, distance codes by number.
struct LzWriter {
  StreamBuilder s;
  bool large;
  std::vector<Code> main, dist;
  uint32_t produced = 0;  // bytes the symbols so far stand for

  LzWriter(const uint8_t* lengths, bool largeWindow) : large(largeWindow) {
    PutLzLengths(s, lengths);
    main = CanonicalCodes(lengths, kMainSymbols);
    dist = CanonicalCodes(lengths + kMainSymbols, kDistSymbols);
  }
  void Put(const Code& c) {
    EXPECT_NE(c.length, 0) << "a symbol without a code";
    s.Put(c.bits, c.length);
  }
  void Literal(uint8_t b) {
    Put(main[b]);
    ++produced;
  }
  // A long match of `length` bytes (3 to 259, 260 for the large window's
  // far distances) at `distance` (1 to 65,536, or more in the large window).
  void Match(uint32_t length, uint32_t distance) {
    const uint32_t coded = length - 3 - (distance >= 0x2000) - (large && distance >= 0x40000);
    int q = 27;
    while (kLengthBase[q] > coded) --q;
    ASSERT_LT(coded - kLengthBase[q], 1u << kLengthBits[q]) << "length " << length;
    Put(main[static_cast<size_t>(kLongMatchSymbol + q)]);
    s.Put(coded - kLengthBase[q], kLengthBits[q]);
    int d = large ? 47 : 31;
    while (kDistBase[d] > distance - 1) --d;
    DistanceCode(d, distance - 1 - kDistBase[d]);
    produced += length;
  }
  // The distance of a long match: code d with the given extra bits.
  void DistanceCode(int d, uint32_t extra) {
    Put(dist[static_cast<size_t>(d)]);
    s.Put(extra, kDistBits[d]);
  }
};

// Lengths of a flat table set: every main symbol 9 bits, every distance
// code 6, every repeat-length code 5 (all incomplete codes).
void FlatLengths(uint8_t* lengths) {
  for (int i = 0; i < kLzTableSize; ++i) lengths[i] = i < kMainSymbols ? 9 : i < kMainSymbols + kDistSymbols ? 6 : 5;
}

// Lengths of a skewed set with codes of 11 to 15 bits, longer than one
// look-up: literals 128-255 and distance codes 16-47 among them.
void SkewedLengths(uint8_t* lengths) {
  for (int i = 0; i < 128; ++i) lengths[i] = 9;
  for (int i = 128; i < 256; ++i) lengths[i] = static_cast<uint8_t>(i < 160 ? 11 : i < 192 ? 12 : i < 224 ? 13 : i < 240 ? 14 : 15);
  for (int i = 256; i < kMainSymbols; ++i) lengths[i] = 8;
  for (int d = 0; d < kDistSymbols; ++d) lengths[kMainSymbols + d] = static_cast<uint8_t>(d < 16 ? 6 : d < 32 ? 10 : 15);
  for (int q = 0; q < kRepeatSymbols; ++q) lengths[kMainSymbols + kDistSymbols + q] = static_cast<uint8_t>(q < 14 ? 5 : 12);
}

// Every distance from 1 to 40 (the overlapping ones and both piece sizes)
// with lengths up to 70: the bytes come out as a byte-by-byte copy gives
// them, and nothing past the match is written.
TEST(CopyFromBehind, EveryShortDistanceAsByteByByte) {
  for (uint32_t distance = 1; distance <= 40; ++distance) {
    for (uint32_t length = 0; length <= 70; ++length) {
      uint8_t got[128];
      for (int i = 0; i < 128; ++i) got[i] = static_cast<uint8_t>(i * 7 + 1);
      uint8_t want[128];
      std::memcpy(want, got, sizeof want);
      uint8_t* d = want + 40;
      for (uint32_t i = 0; i < length; ++i) *(d + i) = *(d + i - distance);
      CopyFromBehind(got + 40, distance, length);
      ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << "distance " << distance << " length " << length;
    }
  }
}

// Members whose packed data ends at every byte from just before the
// main loop's refill point to just past the input buffer's end, cut short
// by a few bytes too: output, remaining count and overrun as the reference
// decoder gives them. Random bytes pack to about one byte per byte, so
// their sizes sweep the packed size.
TEST(FastLoop, PackedDataEndingAtTheInputBufferEnd) {
  int cases = 0;
  for (const Variant v : {Variant::kSmall, Variant::kLarge}) {
    for (size_t n = 8040; n <= 8200; n += 1) {
      const ByteVec original = RandomBytes(n, static_cast<uint32_t>(n));
      CompressV20Options o;
      if (v == Variant::kLarge) o.dictionaryBytes = 1 << 20;
      const ByteVec packed = CompressV20(original.data(), original.size(), o);
      for (size_t cut = 0; cut <= 3; cut += 3) {
        if (cut > packed.size()) continue;
        const ByteVec member(packed.begin(), packed.end() - static_cast<std::ptrdiff_t>(cut));
        if (member.size() < 8150 || member.size() > 8200) continue;
        SCOPED_TRACE(VariantName(v) + " original " + std::to_string(n) + " packed " +
                     std::to_string(member.size()));
        ++cases;
        ExpectAsReference(v, member, static_cast<uint32_t>(n));
        if (cut == 0) {
          EXPECT_EQ(decodedOutput, original);
        }
      }
    }
  }
  EXPECT_GT(cases, 80);  // the sweep reached the sizes it is about
}

// Table sets of random lengths, mostly over-subscribed or incomplete codes
// with lengths up to 15, then random bits as the symbols: whatever the
// tables make of them (further table reads too), until the data ends early
// or the declared size is reached.
TEST(FastLoop, ArbitraryTablesAsTheReferenceDecodes) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 40; ++round) {
    uint8_t lengths[kLzTableSize] = {};
    const int top = round % 4 == 0 ? 15 : round % 4 == 1 ? 11 : 9;
    const int zeroOneIn = round % 5 + 2;
    for (uint8_t& l : lengths) l = rng() % zeroOneIn == 0 ? 0 : static_cast<uint8_t>(1 + rng() % top);
    StreamBuilder s;
    PutLzLengths(s, lengths);
    const ByteVec payload = RandomBytes(200 + rng() % 20000, rng());
    s.bytes.insert(s.bytes.end(), payload.begin(), payload.end());
    const ByteVec member = s.Finish();
    const uint32_t size = round % 2 == 0 ? 1u << 24 : 1 + rng() % 30000;
    for (const Variant v : {Variant::kSmall, Variant::kLarge}) {
      SCOPED_TRACE(VariantName(v) + " round " + std::to_string(round));
      ExpectAsReference(v, member, size);
    }
  }
}

// Literals and matches from a table with codes of up to 15 bits; and
// distance codes 32-47, which the 64 KB window's 16-bit distances wrap,
// after the window has filled.
TEST(FastLoop, LongCodesAndTheLargeDistanceCodes) {
  uint8_t lengths[kLzTableSize];
  SkewedLengths(lengths);
  for (const Variant v : {Variant::kSmall, Variant::kLarge}) {
    SCOPED_TRACE(VariantName(v));
    std::mt19937 rng(47);
    LzWriter w(lengths, v == Variant::kLarge);
    while (w.produced < 70000) {
      if (rng() % 3 != 0) {
        w.Literal(static_cast<uint8_t>(rng()));
      } else {
        const uint32_t reach = std::min<uint32_t>(w.produced, 65536);
        if (reach == 0) continue;
        w.Match(5 + rng() % 200, 1 + rng() % reach);
      }
    }
    // Extra bits that leave the wrapped distance below 8,192 for most codes
    // (no extra length there) and above it.
    for (int d = 32; d < kDistSymbols; ++d) {
      for (uint32_t extra : {5u, 0x2FFFu}) {
        w.Put(w.main[kLongMatchSymbol]);
        w.DistanceCode(d, extra);
        w.Literal('x');
      }
    }
    ExpectAsReference(v, w.s.Finish(), w.produced + 1000);
  }
}

// Overlapping matches of every distance from 1 to 16, short and long, and
// matches reaching back exactly to the first byte (distance = position).
TEST(FastLoop, OverlappingCopiesAndMatchesToTheFirstByte) {
  uint8_t lengths[kLzTableSize];
  FlatLengths(lengths);
  for (const Variant v : {Variant::kSmall, Variant::kLarge}) {
    SCOPED_TRACE(VariantName(v));
    LzWriter w(lengths, v == Variant::kLarge);
    std::mt19937 rng(16);
    for (int i = 0; i < 5; ++i) {
      w.Literal(static_cast<uint8_t>(rng()));
      w.Match(3 + static_cast<uint32_t>(i), w.produced);
    }
    for (int i = 0; i < 16; ++i) w.Literal(static_cast<uint8_t>(rng()));
    for (uint32_t d = 1; d <= 16; ++d) {
      for (uint32_t length : {3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 31u, 32u, 33u, 64u, 258u}) {
        w.Match(length, d);
        w.Literal(static_cast<uint8_t>(rng()));
      }
    }
    w.Match(258, w.produced);
    const ByteVec member = w.s.Finish();
    // The declared size ends with the last match, one byte into it, or
    // one byte before its end.
    for (uint32_t size : {w.produced, w.produced - 258 + 1, w.produced - 1}) ExpectAsReference(v, member, size);
  }
}

// Symbols whose output ends around the 64 KB boundary (the ring's end and
// the write buffer's wrap) and the first flush, from just before the fast
// loop's bound on: literals one by one, then a match of each length
// ending at offsets from 300 bytes before the boundary to 2 past it (every
// one near both ends).
TEST(FastLoop, SymbolsEndingAtThe64KBoundary) {
  uint8_t lengths[kLzTableSize];
  FlatLengths(lengths);
  std::mt19937 rng(64);
  ByteVec start(300);
  for (uint8_t& b : start) b = static_cast<uint8_t>(rng());
  for (const Variant v : {Variant::kSmall, Variant::kLarge}) {
    // The longest matches need far distances: 259 bytes from 8,192 on,
    // 260 in the large window from 0x40000 on (before the first byte).
    for (uint32_t length : {3u, 130u, 258u, 259u, 260u}) {
      if (length == 260 && v == Variant::kSmall) continue;
      const uint32_t distance = length == 260 ? 0x40000 : length == 259 ? 9000 : 300;
      for (int32_t offset = -300; offset <= 2; offset += (offset < -280 || offset > -20) ? 1 : 13) {
        SCOPED_TRACE(VariantName(v) + " length " + std::to_string(length) + " ending at " + std::to_string(offset));
        LzWriter w(lengths, v == Variant::kLarge);
        for (uint8_t b : start) w.Literal(b);
        const uint32_t matchStart = static_cast<uint32_t>(65536 + offset) - length;
        while (w.produced + 258 + 600 <= matchStart) w.Match(258, 300);
        while (w.produced < matchStart) w.Literal(static_cast<uint8_t>(w.produced));
        w.Match(length, distance);
        for (int i = 0; i < 4; ++i) w.Literal(static_cast<uint8_t>(i));
        w.Match(258, 299);
        ExpectAsReference(v, w.s.Finish(), w.produced);
      }
    }
  }
}

// Solid members in the 64 KB window, each starting where the last one left
// the ring: matches that reach back 65,536 bytes (distance code 0 after the
// wrap), 65,535 and 65,534 into the previous members' bytes, and members
// long enough that the decoder's buffer moves down several times, ending
// around those points; members of a quarter megabyte or more are decoded in
// the linear buffer and shorter ones in the ring, so the history goes from
// one to the other both ways; every member's output as the reference
// decodes it.
TEST(FastLoop, SolidMembersReachingAWholeWindowBack) {
  uint8_t lengths[kLzTableSize];
  FlatLengths(lengths);
  std::mt19937 rng(65);
  for (const uint32_t firstSize : {1000u, 65535u, 65536u, 70001u, 131072u, 140000u, 300000u}) {
    SCOPED_TRACE("first member " + std::to_string(firstSize));
    ResetV20DecoderForTests();
    TestPool pool(16);
    zokref::V20Decoder ref;
    zokref::ResetV20(ref, zokref::V20Window::k64K);
    for (int m = 0; m < 3; ++m) {
      SCOPED_TRACE("member " + std::to_string(m));
      LzWriter w(lengths, false);
      if (m > 0) w.s = StreamBuilder{};  // a solid member goes on with the tables
      const uint32_t size = m == 0 ? firstSize : m == 1 ? 300001u : 135602u;
      while (w.produced < size) {
        const uint32_t left = size - w.produced;
        const uint32_t pick = rng() % 8;
        if (left < 300 || pick < 3 || (m == 0 && w.produced < 1000)) {
          w.Literal(static_cast<uint8_t>(rng()));
        } else {
          // Far distances (8,192 on) take 4 to 259 bytes.
          const uint32_t distance = pick == 3   ? 65536
                                    : pick == 4 ? 65535
                                    : pick == 5 ? 65534
                                    : pick == 6 ? 8192 + rng() % 57344
                                                : 1 + rng() % 40;
          w.Match(pick == 6 ? 259 : 4 + rng() % 200, distance);
          // 65,536 wraps to 0 in 16 bits, which gets no far-distance byte.
          if (distance == 65536) --w.produced;
        }
      }
      const ByteVec member = w.s.Finish();
      DecodeMember(Variant::kSmall, member, w.produced, m > 0);
      const zokref::Decoded want = zokref::DecodeV20Member(ref, member, w.produced, m > 0);
      ASSERT_FALSE(want.overrun);
      EXPECT_FALSE(v20.inputOverrun);
      ASSERT_EQ(decodedOutput.size(), want.bytes.size());
      EXPECT_EQ(FirstDifference(decodedOutput, ByteVec(want.bytes.begin(), want.bytes.end())), "");
    }
  }
}

}  // namespace
