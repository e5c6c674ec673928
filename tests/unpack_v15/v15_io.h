// Test helpers for the version-1.5 decoder: packed bytes from memory, output
// collected in memory, a 64 KB window of the test's own, and crafted bit
// strings.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dezok/unpack/v15.h"

struct V15Feed {
  std::vector<uint8_t> packed;
  size_t readPos = 0;
  unsigned inputCalls = 0;
  std::vector<uint8_t> out;
  int32_t destLeft = 0;
  std::vector<uint8_t> window = std::vector<uint8_t>(65536);
};
inline V15Feed v15Feed;

inline uint16_t FeedInput(uint8_t* buffer, uint16_t count) {
  ++v15Feed.inputCalls;
  const size_t left = v15Feed.packed.size() - v15Feed.readPos;
  const size_t n = left < count ? left : count;
  for (size_t i = 0; i < n; ++i) buffer[i] = v15Feed.packed[v15Feed.readPos + i];
  v15Feed.readPos += n;
  return static_cast<uint16_t>(n);
}

inline uint16_t CollectOutput(const uint8_t* buffer, uint16_t count) {
  v15Feed.out.insert(v15Feed.out.end(), buffer, buffer + count);
  return count;
}

inline V15Io FeedIo() { return V15Io{FeedInput, CollectOutput, &v15Feed.destLeft}; }

// Decodes one member of `size` bytes; the window carries over between calls.
inline std::vector<uint8_t> DecodeMember(std::span<const uint8_t> packed, int32_t size,
                                         bool solid) {
  v15Feed.packed.assign(packed.begin(), packed.end());
  v15Feed.readPos = 0;
  v15Feed.inputCalls = 0;
  v15Feed.out.clear();
  v15Feed.destLeft = size;
  DecodeV15(v15Feed.window.data(), FeedIo(), solid);
  return v15Feed.out;
}

// "0101 1..." -> bytes, most significant bit first, zero padded; spaces
// only separate codes for the reader.
inline std::vector<uint8_t> Bits(std::string_view text) {
  std::vector<uint8_t> bytes;
  unsigned n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) bytes.push_back(0);
    if (c == '1') bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80 >> (n % 8)));
    ++n;
  }
  return bytes;
}

// Puts crafted bits at the start of the decoder's input for step tests.
inline void LoadBits(std::string_view text) {
  const std::vector<uint8_t> bytes = Bits(text);
  for (size_t i = 0; i < kV15InputSize; ++i) v15State.input[i] = i < bytes.size() ? bytes[i] : 0;
  v15State.inPos = 0;
  v15State.inBitOffset = 0;
  v15State.inFill = static_cast<uint16_t>(bytes.size());
}
