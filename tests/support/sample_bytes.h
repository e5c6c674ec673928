// Member contents for tests: fixed-seed bytes that do or do not compress.
#ifndef ZOK_TESTS_SUPPORT_SAMPLE_BYTES_H
#define ZOK_TESTS_SUPPORT_SAMPLE_BYTES_H

#include <cstddef>
#include <cstdint>

#include "writer/writer.h"

// `size` bytes from a fixed seed that no compressor can shrink.
inline Bytes NoiseBytes(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 23);
  }
  return out;
}

// Text-like bytes that compress, with enough variety to need many codes.
inline Bytes TextBytes(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"volume ", "member ", "split ", "archive ", "disk ",  "next ",
                                       "packed ", "window ", "stream ", "header ", "data\n", "of "};
  Bytes out;
  uint32_t x = seed + 7;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* word = kWords[(x >> 16) % 12];
    for (const char* c = word; *c != '\0' && out.size() < size; ++c) out.push_back(uint8_t(*c));
    if ((x >> 8) % 7 == 0) out.push_back(uint8_t('0' + (x >> 12) % 10));
  }
  return out;
}

#endif
