// Sample inputs for version-1.5 round trips, all generated from fixed seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline uint32_t NextRandom(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(NextRandom(seed) >> 7);
  return v;
}

// Words drawn with a skewed distribution, lines of varying length.
inline std::vector<uint8_t> Text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {
      "the", "window", "of", "and", "archive", "member", "packed", "data", "is", "a",
      "distance", "length", "literal", "stream", "to", "in", "decoder", "flag", "byte",
      "solid", "volume", "header", "checksum", "rank", "list", "class", "match", "code"};
  std::vector<uint8_t> v;
  unsigned column = 0;
  while (v.size() < n) {
    const uint32_t r = NextRandom(seed);
    const char* w = kWords[(r % 28) * (r % 28) / 28];
    for (const char* p = w; *p != 0; ++p) v.push_back(static_cast<uint8_t>(*p));
    column += 6;
    if (column > 60 + r % 17) {
      v.push_back('\r');
      v.push_back('\n');
      column = 0;
    } else {
      v.push_back(r & 0x100 ? ' ' : ',');
      if (r & 0x100) continue;
      v.push_back(' ');
    }
  }
  v.resize(n);
  return v;
}

// Runs of one byte, of lengths 1 to 600.
inline std::vector<uint8_t> Runs(size_t n, uint32_t seed) {
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const uint32_t r = NextRandom(seed);
    v.insert(v.end(), 1 + r % 600, static_cast<uint8_t>(r >> 24));
  }
  v.resize(n);
  return v;
}

// 200 KB whose second half repeats blocks from 40 to 60 KB back, so that
// distances beyond 32 KB are needed, with text and a few bytes of change.
inline std::vector<uint8_t> FarRepeats(uint32_t seed) {
  std::vector<uint8_t> v = RandomBytes(70000, seed);
  while (v.size() < 200000) {
    const uint32_t r = NextRandom(seed);
    const size_t back = 40000 + r % 20000;
    const size_t len = 100 + (r >> 16) % 2000;
    const size_t from = v.size() - back;
    for (size_t i = 0; i < len; ++i) v.push_back(v[from + i]);
    v.push_back(static_cast<uint8_t>(r));
  }
  v.resize(200000);
  return v;
}

// A bit of everything, for the exercise mode.
inline std::vector<uint8_t> Mixed(uint32_t seed) {
  std::vector<uint8_t> v = Text(60000, seed);
  const auto runs = Runs(30000, seed + 1);
  v.insert(v.end(), runs.begin(), runs.end());
  const auto far = FarRepeats(seed + 2);
  v.insert(v.end(), far.begin(), far.end());
  const auto text = Text(60000, seed + 3);
  v.insert(v.end(), text.begin(), text.end());
  return v;
}
