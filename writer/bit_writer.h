// Bits into bytes, most significant bit first: the bit order of both packed
// formats, for both compressors.
#ifndef ZOK_WRITER_BIT_WRITER_H
#define ZOK_WRITER_BIT_WRITER_H

#include <cstdint>
#include <vector>

struct BitWriter {
  std::vector<uint8_t> bytes;  // finished bytes
  uint64_t acc = 0;            // pending bits, right-aligned
  unsigned count = 0;          // bits in acc, < 32 between calls

  // Appends the low `n` bits of `bits` (n at most 32); whole 32-bit words
  // go to `bytes`.
  void Put(uint32_t bits, unsigned n) {
    acc = (acc << n) | (bits & ((uint64_t{1} << n) - 1));
    count += n;
    if (count < 32) return;
    count -= 32;
    const uint32_t word = static_cast<uint32_t>(acc >> count);
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    bytes[at] = static_cast<uint8_t>(word >> 24);
    bytes[at + 1] = static_cast<uint8_t>(word >> 16);
    bytes[at + 2] = static_cast<uint8_t>(word >> 8);
    bytes[at + 3] = static_cast<uint8_t>(word);
    acc &= (uint64_t{1} << count) - 1;
  }
  // Appends every bit `other` holds.
  void Append(const BitWriter& other) {
    for (uint8_t b : other.bytes) Put(b, 8);
    Put(static_cast<uint32_t>(other.acc), other.count);
  }
  void Clear() {
    bytes.clear();
    acc = 0;
    count = 0;
  }
  // Pads the last byte with zero bits; every bit is then in `bytes`.
  void Finish() {
    if (count % 8 != 0) Put(0, 8 - count % 8);
    while (count > 0) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(acc >> count));
    }
    acc = 0;
  }
};

#endif
