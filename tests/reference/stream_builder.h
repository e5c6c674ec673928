// Small helpers for writing packed streams by hand in tests: a bit writer
// (most significant bit first, as the decoders read) and the canonical
// codes of a set of code lengths. Streams written with these carry a
// comment with their symbols; they are checked against the reference
// decoder and dezok alike.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/reference/reference.h"

namespace zokref {

struct BitWriter {
  Bytes bytes;
  unsigned used = 8;  // bits used of the last byte

  // Appends the low `count` bits of `value`, most significant first.
  void Put(uint32_t value, unsigned count) {
    for (unsigned i = count; i > 0; --i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      const unsigned bit = (value >> (i - 1)) & 1;
      bytes.back() = static_cast<uint8_t>(bytes.back() | (bit << (7 - used)));
      ++used;
    }
  }
  // Pads with `zeroBytes` whole zero bytes, so that a decoder peeking ahead
  // stays inside the data.
  Bytes Finish(unsigned zeroBytes = 0) const {
    Bytes out = bytes;
    out.insert(out.end(), zeroBytes, 0);
    return out;
  }
};

// A canonical code: codes of one length are consecutive in symbol order,
// shorter codes first.
struct CodeBook {
  std::vector<uint32_t> code;
  std::vector<uint8_t> length;

  explicit CodeBook(const std::vector<uint8_t>& lengths) : code(lengths.size()), length(lengths) {
    uint32_t count[16] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t c = 0;
    for (int k = 1; k < 16; ++k) {
      c = (c + count[k - 1]) << 1;
      next[k] = c;
    }
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] != 0) code[s] = next[lengths[s]]++;
  }
  void Put(BitWriter& w, size_t symbol) const { w.Put(code[symbol], length[symbol]); }
};

// The shortest bits that DecodeByLimits reads as `number` from `code`
// (found by trying every 12-bit prefix); returns false if none does.
inline bool EncodeByLimits(const FixedCode& code, uint16_t number, uint32_t* bits, unsigned* count) {
  for (uint32_t prefix = 0; prefix < 4096; ++prefix) {
    unsigned n = 0;
    if (DecodeByLimits(static_cast<uint16_t>(prefix << 4), code, &n) == number) {
      *bits = (prefix << 4) >> (16 - n);
      *count = n;
      return true;
    }
  }
  return false;
}

// The same for every number of a code at once: bits[v] and count[v] are
// the shortest bits for number v (count 0 when no bits give v).
struct FixedCodeEncoder {
  std::vector<uint32_t> bits = std::vector<uint32_t>(257, 0);
  std::vector<unsigned> count = std::vector<unsigned>(257, 0);

  explicit FixedCodeEncoder(const FixedCode& code) {
    for (uint32_t prefix = 0; prefix < 4096; ++prefix) {
      unsigned n = 0;
      const uint16_t v = DecodeByLimits(static_cast<uint16_t>(prefix << 4), code, &n);
      if (v < bits.size() && (count[v] == 0 || n < count[v])) {
        bits[v] = (prefix << 4) >> (16 - n);
        count[v] = n;
      }
    }
  }
  void Put(BitWriter& w, uint16_t number) const { w.Put(bits[number], count[number]); }
};

// Writes a version-2.0 LZ table set with absolute lengths: `lengths` holds
// the 374 code lengths (main 298, distance 48, repeat-length 28). Each
// length goes as its own code-length symbol (no runs), under a bit-length
// table that gives all 16 length symbols 4 bits.
inline void PutV20Tables(BitWriter& w, const std::vector<uint8_t>& lengths, bool multimedia = false,
                         unsigned channels = 1) {
  w.Put(multimedia ? 2 : 0, 2);  // bit 15: multimedia; bit 14 clear: absolute lengths
  if (multimedia) w.Put(channels - 1, 2);
  std::vector<uint8_t> bitLengths(19, 0);
  for (int i = 0; i < 16; ++i) bitLengths[i] = 4;
  for (uint8_t l : bitLengths) w.Put(l, 4);
  const CodeBook book(bitLengths);
  for (uint8_t l : lengths) book.Put(w, l);
}

}  // namespace zokref
