// CRC-32 throughput over 1 GiB in memory: UpdateCrc32 in the 65,535-byte
// pieces its callers fold, the inner loop in one call, and zlib's crc32 on
// the same buffer for comparison.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dezok/integrity/crc32.h"

namespace {

// A multiple of 8, so the fill loop in Buffer() covers every byte; with another size up to seven
// bytes at the end would stay zero.
constexpr size_t kBytes = size_t{1} << 30;

const std::vector<uint8_t>& Buffer() {
  // Built once, on the first call. The benchmarks call Buffer() before their timed loops, so
  // filling 1 GiB stays out of the figures.
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kBytes);
    std::mt19937_64 rng(42);
    for (size_t i = 0; i + 8 <= v.size(); i += 8) {
      uint64_t r = rng();
      for (int k = 0; k < 8; ++k) v[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    return v;
  }();
  return data;
}

void BM_UpdateCrc32Pieces(benchmark::State& state) {
  InitCrcTable();
  const std::vector<uint8_t>& data = Buffer();
  for (auto _ : state) {
    uint32_t crc = 0xFFFFFFFF;
    // 1 GiB splits into 16,384 full pieces of 65,535 bytes and a last one of 16,384; a piece of
    // 65,536 would become 0 in the cast to uint16_t.
    for (size_t done = 0; done < data.size();) {
      const size_t piece = std::min<size_t>(65535, data.size() - done);
      crc = UpdateCrc32(crc, data.data() + done, static_cast<uint16_t>(piece), ChecksumKind::kCrc32);
      done += piece;
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Crc32BytesOneCall(benchmark::State& state) {
  InitCrcTable();
  const std::vector<uint8_t>& data = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(Crc32Bytes(0xFFFFFFFF, data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Crc32TablesOnly(benchmark::State& state) {
  InitCrcTable();
  // The setting outlasts this function, so it is turned back on after the loop; otherwise a later
  // run of another benchmark here could be timed without folding.
  UseCrcFoldingForTests(false);
  const std::vector<uint8_t>& data = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(Crc32Bytes(0xFFFFFFFF, data.data(), data.size()));
  UseCrcFoldingForTests(true);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const std::vector<uint8_t>& data = Buffer();
  for (auto _ : state) {
    // zlib inverts the value on entry and exit itself, so its start value is 0 where ours is
    // 0xFFFFFFFF.
    uLong crc = crc32(0, Z_NULL, 0);
    for (size_t done = 0; done < data.size();) {
      // The cap keeps each piece within zlib's uInt length; at the present size the loop runs
      // once.
      const size_t piece = std::min<size_t>(size_t{1} << 30, data.size() - done);
      crc = crc32(crc, data.data() + done, static_cast<uInt>(piece));
      done += piece;
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_UpdateCrc32Pieces)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Crc32BytesOneCall)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Crc32TablesOnly)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
