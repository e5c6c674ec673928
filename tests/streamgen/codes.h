// Canonical prefix codes for the generator: code lengths chosen at random
// (never over-subscribed), and the code words a decoder's canonical table
// gives them (shortest first, then by symbol value).
#ifndef ZOK_TESTS_STREAMGEN_CODES_H
#define ZOK_TESTS_STREAMGEN_CODES_H

#include <cstdint>
#include <vector>

#include "tests/streamgen/bits.h"

namespace streamgen {

struct PrefixCode {
  std::vector<uint8_t> length;  // per symbol, 0 = no code
  std::vector<uint16_t> word;   // per symbol, right-aligned
  std::vector<int> present;     // the symbols with a code, ascending
  bool Has(int symbol) const {
    return symbol >= 0 && symbol < static_cast<int>(length.size()) && length[symbol] != 0;
  }
  void Put(BitWriter& w, int symbol) const { w.Put(word[symbol], length[symbol]); }
};

// The code a table of `size` symbols with these lengths (0-15) stands for.
inline PrefixCode MakeCode(const uint8_t* lengths, int size) {
  PrefixCode c;
  c.length.assign(lengths, lengths + size);
  c.word.assign(size, 0);
  int count[16] = {};
  for (int s = 0; s < size; ++s) ++count[lengths[s]];
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int k = 1; k < 16; ++k) {
    code = (code + count[k - 1]) << 1;
    next[k] = code;
  }
  for (int s = 0; s < size; ++s) {
    if (lengths[s] == 0) continue;
    c.word[s] = static_cast<uint16_t>(next[lengths[s]]++);
    c.present.push_back(s);
  }
  return c;
}

// Lengths of 1 to 15 for `symbols` (written into lengths[symbol]) whose
// code space sums to at most one: a random walk from equal lengths that
// keeps the sum in bounds, so codes come out complete or incomplete, flat
// or skewed, up to the longest length.
inline void RandomLengths(Rng& rng, const std::vector<int>& symbols, uint8_t* lengths) {
  const size_t m = symbols.size();
  if (m == 0) return;
  if (m == 1) {
    lengths[symbols[0]] = static_cast<uint8_t>(rng.Chance(70) ? 1 : rng.Range(1, 15));
    return;
  }
  int start = 1;
  while ((size_t{1} << start) < m) ++start;
  std::vector<int> len(m, start);
  uint32_t used = static_cast<uint32_t>(m) << (15 - start);  // in units of 2^-15
  const int steps = static_cast<int>(rng.Range(0, static_cast<uint32_t>(m * 6)));
  for (int i = 0; i < steps; ++i) {
    const size_t j = rng.Range(0, static_cast<uint32_t>(m - 1));
    if (rng.Chance(50)) {
      if (len[j] > 1 && used + (1u << (15 - len[j])) <= 32768u) {
        used += 1u << (15 - len[j]);
        --len[j];
      }
    } else if (len[j] < 15) {
      used -= 1u << (14 - len[j]);
      ++len[j];
    }
  }
  for (size_t j = 0; j < m; ++j) lengths[symbols[j]] = static_cast<uint8_t>(len[j]);
}

}  // namespace streamgen

#endif
