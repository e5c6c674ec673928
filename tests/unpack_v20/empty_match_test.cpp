// Degenerate matches on both windows: a repeat of the empty match a fresh
// stream starts with, zero distances from the reset history, matches that
// end exactly on a 64 KB boundary of the output, and (in the paged window)
// sources that start exactly at the write position or just before it.
//
// Each stream is written symbol by symbol (the steps are listed per case)
// under one table set where every literal and every other main symbol has
// 9 bits, every distance code 6 and every repeat-length code 5. The bytes
// the steps mean are built alongside; the reference decoder, dezok's
// decoders in process, and `dezok x` on an archive holding the stream as a
// pre-packed member must all give exactly those bytes.
#include <gtest/gtest.h>

#include <string>

#include "tests/reference/reference.h"
#include "tests/reference/stream_builder.h"
#include "tests/support/packed_member.h"
#include "tests/unpack_v20/v20_test_support.h"

namespace {

using zokref::BitWriter;
using zokref::CodeBook;

std::vector<uint8_t> TableLengths() {
  std::vector<uint8_t> l(374, 0);
  for (int s = 0; s < 298; ++s) l[s] = 9;
  for (int d = 0; d < 48; ++d) l[298 + d] = 6;
  for (int r = 0; r < 28; ++r) l[346 + r] = 5;
  return l;
}

constexpr uint16_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

uint32_t DistBase(int code) { return code < 4 ? code : (2u + (code & 1)) << ((code >> 1) - 1); }
int DistBits(int code) { return code < 4 ? 0 : (code >> 1) - 1 > 16 ? 16 : (code >> 1) - 1; }

// A stream under construction and the bytes it stands for.
struct Crafted {
  Variant window;
  BitWriter bits;
  CodeBook main{std::vector<uint8_t>(298, 9)};
  CodeBook dist{std::vector<uint8_t>(48, 6)};
  CodeBook repeat{std::vector<uint8_t>(28, 5)};
  ByteVec expected;
  // The match history as the stream leaves it.
  uint32_t recent[4] = {};
  unsigned recentCount = 0;
  uint32_t prevDist = 0;
  uint32_t prevLen = 0;

  explicit Crafted(Variant v) : window(v) { zokref::PutV20Tables(bits, TableLengths()); }

  bool Large() const { return window == Variant::kLarge; }
  void Copy(uint32_t length, uint32_t distance) {
    recent[recentCount++ % 4] = distance;
    prevDist = distance;
    prevLen = length;
    const uint64_t back = distance == 0 ? 65536 : distance;
    for (uint32_t i = 0; i < length; ++i)
      expected.push_back(back > expected.size() ? 0 : expected[expected.size() - back]);
  }
  void Literals(const ByteVec& bytes) {
    for (uint8_t b : bytes) {
      main.Put(bits, b);
      expected.push_back(b);
    }
  }
  // Symbol 256: the previous match again.
  void RepeatLast() {
    main.Put(bits, 256);
    Copy(prevLen, prevDist);
  }
  // Symbols 270-297: `length` bytes from `distance` back (distance as coded,
  // 1 .. the window's reach).
  void Match(uint32_t length, uint32_t distance) {
    // The 64 KB window holds 65,536 as 0, which earns no extra length.
    const uint32_t held = Large() ? distance : distance & 0xFFFF;
    uint32_t coded = length - 3 - (held >= 0x2000 ? 1 : 0) - (Large() && held >= 0x40000 ? 1 : 0);
    int q = 27;
    while (kLengthBase[q] > coded) --q;
    int d = 47;
    while (DistBase(d) + 1 > distance) --d;
    main.Put(bits, 270 + q);
    bits.Put(coded - kLengthBase[q], kLengthBits[q]);
    dist.Put(bits, d);
    bits.Put(distance - DistBase(d) - 1, DistBits(d));
    Copy(length, held);
  }
  // Symbols 257-260: recent distance `back` (1 = the last), repeat-length
  // code q with no extra bits (q < 8): length q + 2 plus the adjustments.
  void Recent(int back, int q) {
    const uint32_t distance = recent[(recentCount - back) % 4];
    main.Put(bits, 256 + back);
    repeat.Put(bits, q);
    uint32_t length = q + 2u;
    if (distance >= 0x2000) ++length;
    if (distance >= 0x101) ++length;
    if (Large() && distance >= 0x40000) ++length;
    Copy(length, distance);
  }
  ByteVec Packed() const { return bits.Finish(8); }
};

ByteVec Noise(size_t n, uint32_t seed) { return RandomBytes(n, seed); }

struct EmptyMatchCase {
  const char* what;
  void (*write)(Crafted&);
  bool largeOnly;  // reaches further back than the 64 KB window
};
void PrintTo(const EmptyMatchCase& c, std::ostream* os) { *os << c.what; }

const EmptyMatchCase kCases[] = {
    {"RepeatFirst",  // 256 | 300 literals
     [](Crafted& c) {
       c.RepeatLast();
       c.Literals(Noise(300, 1));
     },
     false},
    {"RepeatFirstTwiceThenMatch",  // 256 256 | 20 literals | match 12 at 5 | 256
     [](Crafted& c) {
       c.RepeatLast();
       c.RepeatLast();
       c.Literals(Noise(20, 2));
       c.Match(12, 5);
       c.RepeatLast();
     },
     false},
    {"RepeatAfter65536Literals",  // 65,536 literals | 256 | 100 literals | match 10 at 65,536 | 256
     [](Crafted& c) {
       c.Literals(Noise(65536, 3));
       c.RepeatLast();
       c.Literals(Noise(100, 4));
       c.Match(10, 65536);
       c.RepeatLast();
     },
     false},
    {"ZeroDistanceFromResetHistory",  // 257 (distance 0: 65,536 back, zeros) | 65,541 literals | 258 (0 again)
     [](Crafted& c) {
       c.Recent(1, 3);
       c.Literals(Noise(65541, 5));
       c.Recent(2, 5);
       c.Literals(Noise(10, 6));
     },
     false},
    {"MatchEndsOnTheBoundary",  // 65,526 literals | match 10 at 1 (ends at 65,536) | 256 | 256 | 5 literals
     [](Crafted& c) {
       c.Literals(Noise(65526, 7));
       c.Match(10, 1);
       c.RepeatLast();
       c.RepeatLast();
       c.Literals(Noise(5, 8));
     },
     false},
    {"SourceAtTheWritePosition",  // 65,636 literals | match 20 at 100 | match 20 at 121 | match 30 at 65,677
     [](Crafted& c) {
       c.Literals(Noise(65636, 9));
       // The paged window's newest 64 KB starts 100 bytes back: the first
       // source starts exactly there, the second (the write position is 120
       // now) one byte before it and runs on into it, the third one byte
       // before the group's first byte (a zero), running on into the
       // oldest 64 KB.
       c.Match(20, 100);
       c.Match(20, 121);
       c.Match(30, 65677);
       c.Literals(Noise(3, 10));
     },
     true},
};

using WindowCase = std::tuple<EmptyMatchCase, Variant>;

std::vector<WindowCase> WindowCases() {
  std::vector<WindowCase> out;
  for (const EmptyMatchCase& c : kCases) {
    if (!c.largeOnly) out.emplace_back(c, Variant::kSmall);
    out.emplace_back(c, Variant::kLarge);
  }
  return out;
}

std::string CaseName(const ::testing::TestParamInfo<WindowCase>& info) {
  return std::string(std::get<0>(info.param).what) + "_" + VariantName(std::get<1>(info.param));
}

class EmptyMatches : public ::testing::TestWithParam<WindowCase> {};

TEST_P(EmptyMatches, EveryDecoderGivesTheBytesTheStreamMeans) {
  const auto& [c, window] = GetParam();
  Crafted stream(window);
  c.write(stream);
  const ByteVec packed = stream.Packed();
  const ByteVec& want = stream.expected;
  const uint32_t size = static_cast<uint32_t>(want.size());

  const std::vector<zokref::Decoded> ref = zokref::DecodeV20Group(
      window == Variant::kLarge ? zokref::V20Window::kLarge : zokref::V20Window::k64K, {{packed, size}});
  EXPECT_FALSE(ref[0].overrun);
  EXPECT_EQ(FirstDifference(ref[0].bytes, want), "") << "reference decoder";

  {
    ResetV20DecoderForTests();
    TestPool pool(4);
    DecodeMember(window, packed, size, false);
    EXPECT_EQ(FirstDifference(decodedOutput, want), "") << "in process";
  }

  const PackedMemberRun r =
      ExtractPackedMember(packed, size, zokref::Crc32(want), 20, window == Variant::kLarge ? 2 : 0);
  EXPECT_EQ(r.run.status, 0) << r.run.out;
  EXPECT_EQ(FirstDifference(ByteVec(r.out.begin(), r.out.end()), want), "") << "dezok x\n" << r.run.out;
}

INSTANTIATE_TEST_SUITE_P(Crafted, EmptyMatches, ::testing::ValuesIn(WindowCases()), CaseName);

}  // namespace
