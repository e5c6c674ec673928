// Decoding throughput of the version-2.0 decoder (64 KB window and 1 MB
// paged window) against zlib's inflate and, where installed, libdeflate on
// the same original data (gzip level 6), in output MB/s. Data: text, a binary (the C++ run-time library), and 16-bit
// stereo samples (the multimedia mode). The compression ratios show as
// counters (packed bytes per 100 original bytes).
#include <benchmark/benchmark.h>
#include <zlib.h>
#if ZOK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "bench/binary_sample.h"
#include "dezok/base/memory.h"
#include "dezok/unpack/v20_state.h"
#include "writer/compress_v20.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The seed is fixed, so each run gets the same text. It ends with the first whole word that
// reaches 8 MiB and is not cut, so it may be a few bytes longer.
Bytes Text() {
  static const char* const kWords[] = {
      "the ", "archive ", "member ", "window ", "of ", "a ", "decoder ", "table ", "and ", "volume ",
      "DOS ", "memory ", "expanded ", "slot ", "page ", "solid ", "to ", "is ", "in ", "with ",
      "file ", "data ", "length ", "distance ", "code ", "Huffman ", "bits ", "output ", "input ",
      ".\r\n", ", ", "When ", "The ", "program ", "extracts ", "every ", "name ", "list ", "0x",
      "1,024 ", "65,536 ", "bytes ", "that ", "which ", "from ", "into "};
  std::mt19937 rng(1);
  // Index 0 comes up with probability 0.12 and each next index 0.88 times as often as the one
  // before, so words near the front dominate.
  std::geometric_distribution<int> pick(0.12);
  Bytes out;
  while (out.size() < 8u << 20) {
    // The distribution has no upper end; draws past the last index, 45, are held to the last word.
    const char* w = kWords[std::min<size_t>(pick(rng), std::size(kWords) - 1)];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  return out;
}

// 4 MiB; a shorter source file is repeated until it fills this.
Bytes Binary() { return BinarySample(4u << 20); }

// 2^20 frames of two 16-bit samples make 4 MiB. The peaks, 9000 + 3000 = 12000 on the left and
// 7000 + 2500 = 9500 on the right, stay within the 16-bit range.
Bytes Stereo() {
  Bytes out;
  for (size_t i = 0; i < (1u << 20); ++i) {
    const double t = static_cast<double>(i) / 22050.0;
    const int l = static_cast<int>(9000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 97 * t));
    const int r = static_cast<int>(7000 * std::sin(2 * M_PI * 660 * t + 1) + 2500 * std::sin(2 * M_PI * 51 * t));
    // Left before right, low byte first: -2 is stored as FE FF.
    for (int v : {l, r}) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return out;
}

// Kind 0 is text, 1 is binary and any other value is stereo. The first call builds all three, so
// callers fetch the data before their timed loops.
const Bytes& Data(int kind) {
  static const Bytes text = Text(), binary = Binary(), stereo = Stereo();
  return kind == 0 ? text : kind == 1 ? binary : stereo;
}

const char* KindName(int kind) { return kind == 0 ? "text" : kind == 1 ? "binary" : "stereo16"; }

// The packed member's source and a sink that only counts.
const Bytes* source = nullptr;
size_t sourcePos = 0;
uint64_t sinkBytes = 0;
// Gives at most n bytes from source and returns 0 once it is used up.
uint16_t Read(uint8_t* b, uint16_t n) {
  const size_t k = std::min<size_t>(n, source->size() - sourcePos);
  std::memcpy(b, source->data() + sourcePos, k);
  sourcePos += k;
  return static_cast<uint16_t>(k);
}
uint16_t Write(const uint8_t* b, uint16_t n) {
  benchmark::DoNotOptimize(b);
  sinkBytes += n;
  return n;
}

// The decoder's working memory. The constructor also enters the pool in the global memoryBudget,
// which keeps a raw pointer to it, so the object must outlive the decoding that uses it.
struct Areas {
  Areas() {
    pool.reset(new uint8_t[kPoolBytes]());
    memoryBudget.emulatedPool = pool.get();
    memoryBudget.freeAtStart = kPoolBytes;
    memoryBudget.memoryLeft = kPoolBytes - 20;  // 8 blocks, as a 640 KB PC would not have: all conventional
  }
  static constexpr uint32_t kPoolBytes = 8192 + 65536 * 18 + 64;
  std::unique_ptr<uint8_t[]> pool;
  alignas(16) uint8_t window[65536];
  alignas(16) uint8_t data[8224];
};

void BM_DecodeV20(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool large = state.range(1) != 0;
  const Bytes& original = Data(kind);
  CompressV20Options o;
  o.level = 3;
  // Only the stereo data is packed with two channels; text and binary pass 0.
  o.channels = kind == 2 ? 2 : 0;
  if (large) o.dictionaryBytes = 1 << 20;
  // Packed before the timed loop, so compression is not part of the figure.
  const Bytes packed = CompressV20(original.data(), original.size(), o);
  // Made once and never deleted, because memoryBudget goes on pointing into its pool between runs
  // of this benchmark.
  static Areas* areas = new Areas();
  for (auto _ : state) {
    // source points at a local of this call, so each run sets it anew; the position has to go back
    // to 0 for each pass.
    source = &packed;
    sourcePos = 0;
    int32_t destLeft = static_cast<int32_t>(original.size());
    const DecoderIo io{Read, Write, &destLeft};
    // Only the 64 KB decoder is handed its window and data area; the large one is called without
    // buffers, after Areas has filled in memoryBudget.
    if (large) {
      DecodeV20Large(io, false);
    } else {
      DecodeV20(areas->window, areas->data, io, false);
    }
    // A finished decode must leave destLeft at -1; a remainder of 0 counts as incomplete too.
    if (destLeft != -1) state.SkipWithError("decode incomplete");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original.size()));
  // Packed bytes per 100 original ones, so smaller is better: 1 MiB packed from 4 MiB shows 25.
  state.counters["packed_percent"] = 100.0 * static_cast<double>(packed.size()) / static_cast<double>(original.size());
  state.SetLabel(std::string(KindName(kind)) + (large ? " 1MB window" : " 64KB window"));
}

// The original data as gzip -6 writes it.
Bytes Gzip6(const Bytes& original) {
  z_stream z{};
  // Window bits of 15 ask for the full 32 KB window, and the added 16 selects the gzip wrapper
  // instead of the zlib one.
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Asked for after deflateInit2, since the bound depends on the stream's settings. With this much
  // room a single deflate call with Z_FINISH completes the stream.
  Bytes packed(deflateBound(&z, original.size()));
  z.next_in = const_cast<uint8_t*>(original.data());
  z.avail_in = static_cast<uInt>(original.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  return packed;
}

void BM_Inflate(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Bytes& original = Data(kind);
  const Bytes packed = Gzip6(original);
  // Output in 64 KB pieces, as the decoder hands it on.
  Bytes out(65536);
  for (auto _ : state) {
    // A new stream for each pass, so zlib's set-up and release are part of its time.
    z_stream u{};
    inflateInit2(&u, 15 + 16);
    u.next_in = const_cast<uint8_t*>(packed.data());
    u.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    // A full output buffer returns Z_OK and the next call overwrites it; 8 MiB of text needs at
    // least 128 calls. Input that ends early also leaves the loop, with an error code that the
    // check below catches.
    while (rc == Z_OK) {
      u.next_out = out.data();
      u.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&u, Z_NO_FLUSH);
      benchmark::DoNotOptimize(out.data());
    }
    if (rc != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&u);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original.size()));
  state.counters["packed_percent"] = 100.0 * static_cast<double>(packed.size()) / static_cast<double>(original.size());
  state.SetLabel(std::string(KindName(kind)) + " gzip -6");
}

#if ZOK_HAVE_LIBDEFLATE
// libdeflate decodes the whole stream into one buffer, its fastest use.
void BM_Libdeflate(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Bytes& original = Data(kind);
  const Bytes packed = Gzip6(original);
  Bytes out(original.size());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t got = 0;
    // Success alone is not enough: output shorter than the buffer is accepted when got is
    // supplied, so the length is compared as well.
    if (libdeflate_gzip_decompress(d, packed.data(), packed.size(), out.data(), out.size(), &got) != LIBDEFLATE_SUCCESS ||
        got != original.size())
      state.SkipWithError("libdeflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original.size()));
  state.SetLabel(std::string(KindName(kind)) + " gzip -6, libdeflate");
}
BENCHMARK(BM_Libdeflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// Six runs: each of the three kinds of data with the 64 KB window (0) and the 1 MB window (1).
BENCHMARK(BM_DecodeV20)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
