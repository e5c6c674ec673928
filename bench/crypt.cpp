// Deciphering throughput of the three archive ciphers over 64 MiB in the
// 8,192-byte pieces the packed reader asks for, and the key set-up for a
// password of 79 characters.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dezok/integrity/crc32.h"
#include "dezok/integrity/crypt.h"

namespace {

constexpr size_t kBytes = size_t{64} << 20;
// Must divide kBytes, because Decrypt passes the full kPiece on each call: 64 MiB gives 8,192
// whole pieces, while a remainder would send the last call past the end of the buffer.
constexpr uint32_t kPiece = 8192;

void Decrypt(benchmark::State& state, uint16_t cryptVersion) {
  InitCrcTable();
  std::vector<uint8_t> data(kBytes);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  // Keys are set up once, before the timed loop, so the figure holds the deciphering alone;
  // BM_DeriveCipherKeys times the set-up.
  DeriveCipherKeys("benchmark");
  for (auto _ : state) {
    for (size_t at = 0; at < data.size(); at += kPiece) DecryptPacked(data.data() + at, kPiece, cryptVersion);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_DecryptV13(benchmark::State& state) { Decrypt(state, 13); }
void BM_DecryptV15(benchmark::State& state) { Decrypt(state, 15); }
void BM_DecryptV20(benchmark::State& state) { Decrypt(state, 20); }

void BM_DeriveCipherKeys(benchmark::State& state) {
  InitCrcTable();
  const char* password = "a password of exactly seventy-nine characters, the longest a user may type...";
  for (auto _ : state) {
    DeriveCipherKeys(password);
    // The keys land in the global cryptState, not in a return value; handing one of them to
    // DoNotOptimize gives the work a visible use.
    benchmark::DoNotOptimize(cryptState.key20[0]);
  }
}

BENCHMARK(BM_DecryptV13)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptV15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptV20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeriveCipherKeys)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
