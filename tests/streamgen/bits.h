// Inner pieces of the stream generator: the bit writer (most significant
// bit first, as the decoders read) and the seeded choice helpers.
#ifndef ZOK_TESTS_STREAMGEN_BITS_H
#define ZOK_TESTS_STREAMGEN_BITS_H

#include <cstdint>
#include <random>
#include <vector>

#include "tests/streamgen/streamgen.h"

namespace streamgen {

class BitWriter {
 public:
  // Appends the low `count` bits of `value`, most significant first.
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80 >> (bits_ % 8)));
      ++bits_;
    }
  }
  uint64_t BitCount() const { return bits_; }
  // The bytes so far, the last one padded with zero bits, then `extra`
  // zero bytes.
  Bytes Finish(size_t extra) const {
    Bytes out = bytes_;
    out.insert(out.end(), extra, 0);
    return out;
  }

 private:
  Bytes bytes_;
  uint64_t bits_ = 0;
};

class Rng {
 public:
  explicit Rng(uint32_t seed) : engine_(seed) {}
  // Uniform in [lo, hi].
  uint32_t Range(uint32_t lo, uint32_t hi) {
    return lo + static_cast<uint32_t>(engine_() % (uint64_t{hi} - lo + 1));
  }
  bool Chance(unsigned percent) { return Range(0, 99) < percent; }
  // A value of `bits` bits, biased towards its extremes (all zeros, all
  // ones) a fifth of the time each.
  uint32_t Extra(int bits) {
    if (bits == 0) return 0;
    const uint32_t max = (bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    const uint32_t pick = Range(0, 9);
    if (pick < 2) return 0;
    if (pick < 4) return max;
    return Range(0, max);
  }
  template <class T>
  const T& Pick(const std::vector<T>& from) {
    return from[Range(0, static_cast<uint32_t>(from.size() - 1))];
  }

 private:
  std::mt19937 engine_;
};

}  // namespace streamgen

#endif
