// The edges of the decoding loop's fast paths: the match copy by pieces,
// and packed data that ends at or near the end of the input buffer, in
// both windows, against the reference decoder.
#include <gtest/gtest.h>

#include <cstring>

#include "dezok/unpack/v20_state.h"
#include "tests/reference/reference.h"
#include "tests/unpack_v20/v20_test_support.h"
#include "writer/compress_v20.h"

namespace {

// Every distance from 1 to 16 with lengths up to 70: the bytes come out as
// a byte-by-byte copy gives them, and nothing past the match is written.
TEST(CopyFromBehind, EveryShortDistanceAsByteByByte) {
  for (uint32_t distance = 1; distance <= 16; ++distance) {
    for (uint32_t length = 0; length <= 70; ++length) {
      uint8_t got[128];
      for (int i = 0; i < 128; ++i) got[i] = static_cast<uint8_t>(i * 7 + 1);
      uint8_t want[128];
      std::memcpy(want, got, sizeof want);
      uint8_t* d = want + 20;
      for (uint32_t i = 0; i < length; ++i) *(d + i) = *(d + i - distance);
      CopyFromBehind(got + 20, distance, length);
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
        ResetV20DecoderForTests();
        TestPool pool(16);
        const int32_t left = DecodeMember(v, member, static_cast<int64_t>(n), false);
        zokref::V20Decoder ref;
        zokref::ResetV20(ref, v == Variant::kSmall ? zokref::V20Window::k64K : zokref::V20Window::kLarge);
        const zokref::Decoded want = zokref::DecodeV20Member(ref, member, static_cast<uint32_t>(n), false);
        EXPECT_EQ(v20.inputOverrun, want.overrun);
        const size_t stable = want.overrun ? want.stableSize : want.bytes.size();
        ASSERT_GE(decodedOutput.size(), stable);
        EXPECT_EQ(FirstDifference(ByteVec(decodedOutput.begin(), decodedOutput.begin() + static_cast<std::ptrdiff_t>(stable)),
                                  ByteVec(want.bytes.begin(), want.bytes.begin() + static_cast<std::ptrdiff_t>(stable))),
                  "");
        if (!want.overrun) {
          EXPECT_EQ(left, -1);
          EXPECT_EQ(decodedOutput, original);
        }
      }
    }
  }
  EXPECT_GT(cases, 80);  // the sweep reached the sizes it is about
}

}  // namespace
