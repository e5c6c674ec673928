// Decoding throughput of the version-2.0 decoder with the paged 1 MB window
// by where its older slots live, in output MB/s: all 16 in conventional
// blocks; the default machine (614,400 bytes, 4 MiB EMS: 8 blocks, then EMS
// pages); one block, then EMS pages; one block, then the temporary file.
// The same packed member in every row, so the rows differ only by the slot
// accesses and the page-out copies.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/binary_sample.h"
#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/unpack/v20_state.h"
#include "platform/ems.h"
#include "writer/compress_v20.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text of words, with whole sentences repeated from far back, so that
// matches reach into every slot.
Bytes Text() {
  static const char* const kWords[] = {"the ",   "archive ", "member ", "window ", "of ",   "a ",     "decoder ",
                                       "table ", "and ",     "volume ", "DOS ",    "slot ", "page ",  "solid ",
                                       ".\r\n",  ", ",       "When ",   "The ",    "name ", "bytes ", "which "};
  std::mt19937 rng(1);
  std::geometric_distribution<int> pick(0.15);
  std::uniform_int_distribution<size_t> back(1, 1000000);
  Bytes out;
  while (out.size() < 8u << 20) {
    if (out.size() > 1100000 && rng() % 8 == 0) {
      const size_t from = out.size() - back(rng);
      out.insert(out.end(), out.begin() + static_cast<long>(from), out.begin() + static_cast<long>(from) + 40);
      continue;
    }
    const char* w = kWords[std::min<size_t>(static_cast<size_t>(pick(rng)), std::size(kWords) - 1)];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  return out;
}

Bytes Binary() { return BinarySample(4u << 20); }

const Bytes* source = nullptr;
size_t sourcePos = 0;
uint16_t Read(uint8_t* b, uint16_t n) {
  const size_t k = std::min<size_t>(n, source->size() - sourcePos);
  std::memcpy(b, source->data() + sourcePos, k);
  sourcePos += k;
  return static_cast<uint16_t>(k);
}
uint16_t Write(const uint8_t* b, uint16_t n) {
  benchmark::DoNotOptimize(b);
  return n;
}

struct Layout {
  const char* name;
  int32_t memoryLeft;
  bool ems;
};

constexpr int32_t Blocks(int n) { return static_cast<int32_t>(kInputBufferBytes + kSlotBytes * (n + 1)); }

const Layout kLayouts[] = {
    {"16 blocks", Blocks(16), false},
    {"default machine: 8 blocks, EMS", 614400 - static_cast<int32_t>(kPoolTopReserve), true},
    {"1 block, EMS", Blocks(1), true},
    {"1 block, file", Blocks(1), false},
};

// The original and its packed form, made once per kind.
struct Member {
  Bytes original;
  Bytes packed;
};
const Member& Data(int64_t kind) {
  static Member members[2];
  Member& m = members[kind];
  if (m.original.empty()) {
    m.original = kind == 0 ? Text() : Binary();
    CompressV20Options o;
    o.level = 3;
    o.dictionaryBytes = 1 << 20;
    m.packed = CompressV20(m.original.data(), m.original.size(), o);
  }
  return m;
}

void BM_PagedWindow(benchmark::State& state) {
  const Bytes& original = Data(state.range(0)).original;
  const Bytes& packed = Data(state.range(0)).packed;
  const Layout& layout = kLayouts[state.range(1)];
  std::unique_ptr<uint8_t[]> pool(new uint8_t[static_cast<size_t>(layout.memoryLeft) + 64]());
  memoryBudget.emulatedPool = pool.get();
  memoryBudget.freeAtStart = static_cast<uint32_t>(layout.memoryLeft) + 64;
  memoryBudget.memoryLeft = layout.memoryLeft;
  commandOptions.useExpandedMemory = layout.ems;
  char dir[] = "/tmp/zok_bench_paged_XXXXXX";
  if (mkdtemp(dir) == nullptr) state.SkipWithError("no work directory");
  std::snprintf(commandOptions.workDir, sizeof commandOptions.workDir, "%s/", dir);
  for (auto _ : state) {
    source = &packed;
    sourcePos = 0;
    int32_t destLeft = static_cast<int32_t>(original.size());
    const DecoderIo io{Read, Write, &destLeft};
    DecodeV20Large(io, false);
    if (destLeft != -1) state.SkipWithError("decode incomplete");
  }
  ReleasePagedWindow(false);
  rmdir(dir);
  memoryBudget = MemoryBudget{};
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original.size()));
  state.SetLabel(std::string(state.range(0) == 0 ? "text" : "binary") + ", " + layout.name);
}

}  // namespace

BENCHMARK(BM_PagedWindow)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
