// The choice of decoder for a member, row by row in its order.
#include <gtest/gtest.h>

#include "dezok/unpack/unpack.h"

namespace {

// Runs SelectDecoder once per table row and compares the decoder kind it returns, so a failing
// test names the single decision that changed.
struct SelectionCase {
  const char* what;
  uint8_t method;
  uint8_t version;
  uint16_t flags;
  bool largeWindowUsed;
  DecoderKind expected;
};

// Inputs overlap to pin the order: '0' beats large-window flags, and version 13 beats both flag
// 0x20 and an earlier large member. Flag 0x10 alone stays in the 64 KB window until
// largeWindowUsed is true.
const SelectionCase kSelection[] = {
    {"stored_wins_over_everything", '0', 20, 0x80, true, DecoderKind::kStored},
    {"version_15_and_below", '3', 15, 0x00, false, DecoderKind::kV15},
    {"version_13_with_dictionary_bits", '1', 13, 0x20, true, DecoderKind::kV15},
    {"version_20_64k", '5', 20, 0x10, false, DecoderKind::kV20},
    {"version_16_64k", '2', 16, 0x00, false, DecoderKind::kV20},
    {"dictionary_bits_128k", '3', 20, 0x20, false, DecoderKind::kV20Large},
    {"dictionary_bits_1m", '3', 17, 0x80, false, DecoderKind::kV20Large},
    {"after_a_large_member", '3', 20, 0x10, true, DecoderKind::kV20Large},
};

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, PicksTheDecoder) {
  const SelectionCase& c = GetParam();
  EXPECT_EQ(SelectDecoder(c.method, c.version, c.flags, c.largeWindowUsed), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, Selection, ::testing::ValuesIn(kSelection),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
