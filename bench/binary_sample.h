// The benchmarks' sample of program code: the C++ run-time library (the
// same bytes in every build), or this benchmark's own program file where
// the library is missing, repeated or cut to the size asked for.
#ifndef ZOK_BENCH_BINARY_SAMPLE_H
#define ZOK_BENCH_BINARY_SAMPLE_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

inline std::vector<uint8_t> BinarySample(size_t bytes) {
  std::ifstream f("/usr/lib/x86_64-linux-gnu/libstdc++.so.6", std::ios::binary);
  if (!f) f = std::ifstream("/proc/self/exe", std::ios::binary);
  const std::vector<uint8_t> one((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> out;
  while (out.size() < bytes && !one.empty()) out.insert(out.end(), one.begin(), one.end());
  out.resize(bytes);
  return out;
}

#endif  // ZOK_BENCH_BINARY_SAMPLE_H
