// Empty and degenerate matches of the version-1.5 decoder: the repeat code
// while the previous match is still the empty one of a fresh stream (also
// through the repeat bit, and after exactly 65,536 literals, in stream
// mode, at the window's wrap), recent distances still 0 from the reset,
// which read 65,536 back, and a match that ends exactly at the wrap.
//
// The streams are written step by step while the reference decoder's model
// is followed (flag bytes, ranked lists, code choices and stream mode all
// come from it); the bytes the steps mean are built alongside. The
// reference decoder, dezok's decoder in process and `dezok x` on an
// archive holding the stream as a pre-packed member must give exactly
// those bytes.
#include <gtest/gtest.h>

#include <string>

#include "tests/reference/reference.h"
#include "tests/reference/stream_builder.h"
#include "tests/support/packed_member.h"
#include "tests/support/sample_bytes.h"
#include "tests/unpack_v15/v15_io.h"

namespace {

using zokref::BitWriter;
using zokref::FixedCodeEncoder;
using zokref::FixedCodeKind;
using zokref::V15Model;

enum class StepKind {
  kLiteral,          // one byte
  kRepeat,           // short code 9: the previous match again
  kRepeatBit,        // with repeatState 2: repeat bit 1, the previous match again
  kRecent,           // short codes 10-13: recent distance k - 9 back, length number v
};
struct Step {
  StepKind kind;
  uint8_t byte = 0;
  unsigned k = 0;
  uint16_t v = 0;
};

// Writes a plan of steps as a version-1.5 stream.
class V15StreamWriter {
 public:
  V15StreamWriter() {
    zokref::ResetV15Model(m_);
    zokref::StartV15Member(m_);
  }

  void Write(const std::vector<Step>& plan) {
    plan_ = plan;
    LoadFlagByte(0, 0);
    for (size_t i = 0; i < plan_.size(); ++i) WriteStep(i);
  }
  zokref::Bytes Packed() const { return bits_.Finish(8); }
  const Bytes& Expected() const { return expected_; }
  size_t StreamLiterals() const { return streamLiterals_; }

 private:
  const FixedCodeEncoder& Encoder(FixedCodeKind kind) {
    return encoders_[static_cast<int>(kind)];
  }
  void PutNumber(FixedCodeKind kind, uint16_t number) {
    ASSERT_NE(Encoder(kind).count[number], 0u) << number;
    Encoder(kind).Put(bits_, number);
  }

  // The flag bits a step takes in normal mode, with the model as it is.
  static std::vector<unsigned> FlagBitsOf(const Step& s, const V15Model& m) {
    if (s.kind == StepKind::kLiteral) return zokref::MatchesLead(m) ? std::vector<unsigned>{0, 1} : std::vector<unsigned>{1};
    return {0, 0};
  }

  // Chooses the flag byte for the next 8 flag bits, from bit `offset` of
  // step i on, following the weights on a copy of the model.
  void LoadFlagByte(size_t i, size_t offset) {
    V15Model copy = m_;
    unsigned value = 0;
    int filled = 0;
    for (size_t j = i; filled < 8; ++j) {
      if (j >= plan_.size()) {
        value <<= (8 - filled);
        break;
      }
      const std::vector<unsigned> flags = FlagBitsOf(plan_[j], copy);
      for (size_t b = j == i ? offset : 0; b < flags.size() && filled < 8; ++b, ++filled) value = value << 1 | flags[b];
      if (plan_[j].kind == StepKind::kLiteral)
        zokref::ApplyLiteral(copy, zokref::FindRank(copy.literalRanks, plan_[j].byte));
    }
    const uint8_t place = zokref::FindRank(m_.flagRanks, static_cast<uint8_t>(value));
    PutNumber(FixedCodeKind::kPlace2, place);
    zokref::LoadFlagByte(m_, place);
  }

  void Copy(const zokref::V15Copy& c) {
    if (!c.copies) return;
    const size_t back = c.distance == 0 ? 65536 : c.distance;
    for (uint16_t n = 0; n < c.length; ++n)
      expected_.push_back(back > expected_.size() ? 0 : expected_[expected_.size() - back]);
  }

  void WriteStep(size_t i) {
    const Step& s = plan_[i];
    if (m_.streamMode) {
      const FixedCodeKind code = zokref::LiteralPlaceCode(m_);
      if (s.kind == StepKind::kLiteral) {
        const uint8_t place = zokref::FindRank(m_.literalRanks, s.byte);
        PutNumber(code, static_cast<uint16_t>(place + 1));
        expected_.push_back(zokref::ApplyLiteral(m_, place));
        ++streamLiterals_;
        return;
      }
      // Escape, then 1: stream mode ends.
      PutNumber(code, 0);
      bits_.Put(1, 1);
      zokref::LeaveStreamMode(m_);
    }
    const std::vector<unsigned> flags = FlagBitsOf(s, m_);
    for (size_t b = 0; b < flags.size(); ++b) {
      if (zokref::FlagByteDue(m_)) LoadFlagByte(i, b);
      ASSERT_EQ(zokref::TakeFlagBit(m_), flags[b]);
    }
    if (s.kind == StepKind::kLiteral) {
      const uint8_t place = zokref::FindRank(m_.literalRanks, s.byte);
      PutNumber(zokref::LiteralPlaceCode(m_), place);
      zokref::NoteNormalLiteral(m_);
      expected_.push_back(zokref::ApplyLiteral(m_, place));
      return;
    }
    if (zokref::RepeatBitDue(m_)) {
      bits_.Put(s.kind == StepKind::kRepeatBit ? 1 : 0, 1);
      if (s.kind == StepKind::kRepeatBit) {
        Copy(zokref::ApplyRepeatBit(m_));
        return;
      }
    }
    ASSERT_NE(s.kind, StepKind::kRepeatBit) << "no repeat bit is due";
    const unsigned k = s.kind == StepKind::kRepeat ? 9 : s.k;
    const zokref::ShortSet set = zokref::ShortCodeSet(m_);
    const unsigned n = zokref::ShortCodeBits(set, k, m_.altShortCodes);
    bits_.Put(zokref::ShortCodePattern(set, k) >> (8 - n), n);
    if (k == 9) {
      Copy(zokref::ApplyShortRepeat(m_));
    } else {
      PutNumber(FixedCodeKind::kLengthA, s.v);
      Copy(zokref::ApplyRecentMatch(m_, k, s.v));
    }
  }

  V15Model m_;
  BitWriter bits_;
  Bytes expected_;
  std::vector<Step> plan_;
  size_t streamLiterals_ = 0;
  std::vector<FixedCodeEncoder> encoders_ = [] {
    std::vector<FixedCodeEncoder> e;
    for (int kind = 0; kind < 7; ++kind) e.emplace_back(zokref::FixedCodeOf(static_cast<FixedCodeKind>(kind)));
    return e;
  }();
};

void AddLiterals(std::vector<Step>& plan, size_t n, uint32_t seed) {
  for (uint8_t b : NoiseBytes(n, seed)) plan.push_back({StepKind::kLiteral, b});
}

struct V15EmptyCase {
  const char* what;
  std::vector<Step> (*plan)();
};
void PrintTo(const V15EmptyCase& c, std::ostream* os) { *os << c.what; }

const V15EmptyCase kCases[] = {
    {"RepeatFirst",  // 9 | 9 | repeat bit 1 (all empty) | 20 literals | 10 (distance 0: zeros) | 9
     [] {
       std::vector<Step> p = {{StepKind::kRepeat}, {StepKind::kRepeat}, {StepKind::kRepeatBit}};
       AddLiterals(p, 20, 1);
       p.push_back({StepKind::kRecent, 0, 10, 1});
       p.push_back({StepKind::kRepeat});
       AddLiterals(p, 3, 2);
       return p;
     }},
    {"RepeatAfter65536Literals",  // 65,536 literals (stream mode) | 9 | 10 (distance 0: 65,536 back) | 9 | 4 literals
     [] {
       std::vector<Step> p;
       AddLiterals(p, 65536, 3);
       p.push_back({StepKind::kRepeat});
       p.push_back({StepKind::kRecent, 0, 10, 3});
       p.push_back({StepKind::kRepeat});
       AddLiterals(p, 4, 4);
       return p;
     }},
    {"MatchEndsAtTheWrap",  // 65,530 literals | 11 (distance 0, length 6: ends at 65,536) | 9 | 9 | 2 literals
     [] {
       std::vector<Step> p;
       AddLiterals(p, 65530, 5);
       p.push_back({StepKind::kRecent, 0, 11, 4});
       p.push_back({StepKind::kRepeat});
       p.push_back({StepKind::kRepeat});
       AddLiterals(p, 2, 6);
       return p;
     }},
};

class V15EmptyMatches : public ::testing::TestWithParam<V15EmptyCase> {};

TEST_P(V15EmptyMatches, EveryDecoderGivesTheBytesTheStreamMeans) {
  V15StreamWriter writer;
  writer.Write(GetParam().plan());
  if (HasFatalFailure()) return;
  // Long runs of literals go in stream mode, as a packer would send them.
  if (writer.Expected().size() > 65536) {
    EXPECT_GT(writer.StreamLiterals(), 60000u);
  }
  const zokref::Bytes packed = writer.Packed();
  const Bytes& want = writer.Expected();
  const uint32_t size = static_cast<uint32_t>(want.size());

  const std::vector<zokref::Decoded> ref = zokref::DecodeV15Group({{packed, size}});
  EXPECT_FALSE(ref[0].overrun);
  EXPECT_TRUE(ref[0].bytes == want) << "reference decoder";

  ResetV15State();
  EXPECT_TRUE(DecodeMember(packed, static_cast<int32_t>(size), false) == want) << "in process";

  const PackedMemberRun r = ExtractPackedMember(packed, size, zokref::Crc32(want), 15);
  EXPECT_EQ(r.run.status, 0) << r.run.out;
  EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == want) << "dezok x\n" << r.run.out;
}

INSTANTIATE_TEST_SUITE_P(Crafted, V15EmptyMatches, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<V15EmptyCase>& info) { return std::string(info.param.what); });

}  // namespace
