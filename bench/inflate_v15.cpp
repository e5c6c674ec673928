// Version-1.5 decode throughput (output bytes per second) on text and on a
// binary, against zlib's inflate (and, where installed, libdeflate) of the
// same data at level 6 and our
// version-2.0 decoder in the same run. The counters give the packed sizes of our compressor and of zlib
// level 6, the setting of gzip -6.
#include <benchmark/benchmark.h>
#include <zlib.h>
#if ZOK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/binary_sample.h"
#include "dezok/unpack/unpack.h"
#include "dezok/unpack/v15.h"
#include "writer/compress_v15.h"
#include "writer/compress_v20.h"

namespace {

constexpr size_t kBytes = size_t{1} << 20;

// Builds the text from a fixed seed, so that each run packs and decodes the same bytes and the
// packed sizes can be compared between runs.
std::vector<uint8_t> Text() {
  static const char* const kWords[] = {
      "the", "window", "of", "and", "archive", "member", "packed", "data", "is", "a",
      "distance", "length", "literal", "stream", "to", "in", "decoder", "flag", "byte",
      "solid", "volume", "header", "checksum", "rank", "list", "class", "match", "code",
      "extract", "directory", "password", "comment", "format", "version", "table"};
  std::vector<uint8_t> v;
  uint32_t x = 2463534242u;
  unsigned column = 0;
  while (v.size() < kBytes) {
    // A 32-bit xorshift step. The seed must not be zero, since zero would only ever yield zero
    // again.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The product of two numbers from 0 to 34, divided by 35, favours the front of the list,
    // giving the uneven word frequencies a compressor can use. Draws of 10 and 20 give 200 / 35 =
    // 5, "member"; the largest result is 34 * 34 / 35 = 33, inside the list.
    const unsigned pick = (x % 35) * ((x >> 8) % 35) / 35;
    for (const char* p = kWords[pick]; *p != 0; ++p) v.push_back(static_cast<uint8_t>(*p));
    // Each eleventh word ends its line with CR LF instead of a space.
    if (++column % 11 == 0) {
      v.push_back('\r');
      v.push_back('\n');
    } else {
      v.push_back(' ');
    }
  }
  // The loop stops only after a whole word and its separator, so the surplus is cut here.
  v.resize(kBytes);
  return v;
}

// The first megabyte of program code stands for a binary.
std::vector<uint8_t> Binary() { return BinarySample(kBytes); }

struct Sample {
  std::vector<uint8_t> data;
  std::vector<uint8_t> v15;
  std::vector<uint8_t> v20;
  std::vector<uint8_t> zlib6;
};

// Packs one sample in the three formats. The compressors read s.data, not the parameter, which has
// been moved from by then.
Sample Make(std::vector<uint8_t> data) {
  Sample s;
  s.data = std::move(data);
  ResetV15Compressor();
  s.v15 = CompressV15(s.data, false);
  s.v20 = CompressV20(s.data.data(), s.data.size(), CompressV20Options{});
  // n goes into compress2 as the room available, the worst case from compressBound, and comes back
  // as the length written; the second resize cuts the buffer to that.
  uLongf n = compressBound(static_cast<uLong>(s.data.size()));
  s.zlib6.resize(n);
  compress2(s.zlib6.data(), &n, s.data.data(), static_cast<uLong>(s.data.size()), 6);
  s.zlib6.resize(n);
  return s;
}

// The first call builds both samples, whichever is asked for. As statics they live to the end of
// the program, so the references and the pointers kept in feed stay valid.
const Sample& SampleOf(int which) {
  static const Sample text = Make(Text());
  static const Sample binary = Make(Binary());
  return which == 0 ? text : binary;
}

// State shared by the Input and Output callbacks, whose signatures have no room for a context
// pointer. It must be set afresh before each decode.
struct Feed {
  const std::vector<uint8_t>* packed = nullptr;
  size_t pos = 0;
  uint64_t written = 0;
  int32_t destLeft = 0;
} feed;

// Hands out at most count bytes and moves pos on; once the packed data is used up it returns 0.
// The result fits 16 bits because n never exceeds count.
uint16_t Input(uint8_t* buffer, uint16_t count) {
  const size_t left = feed.packed->size() - feed.pos;
  const size_t n = left < count ? left : count;
  std::copy_n(feed.packed->data() + feed.pos, n, buffer);
  feed.pos += n;
  return static_cast<uint16_t>(n);
}

// Drops the data but reports all of it as taken, so no file or copy cost enters the figure.
uint16_t Output(const uint8_t* buffer, uint16_t count) {
  benchmark::DoNotOptimize(buffer);
  feed.written += count;
  return count;
}

// Throughput is counted in unpacked bytes, which makes the formats comparable although their
// packed sizes differ.
void Counters(benchmark::State& state, const Sample& s) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.data.size()));
  state.counters["size"] = static_cast<double>(s.data.size());
  state.counters["v15"] = static_cast<double>(s.v15.size());
  state.counters["zlib6"] = static_cast<double>(s.zlib6.size());
}

void BM_DecodeV15(benchmark::State& state) {
  const Sample& s = SampleOf(static_cast<int>(state.range(0)));
  static std::vector<uint8_t> window(65536);
  for (auto _ : state) {
    // Replacing the whole struct rewinds the input and clears the output count. destLeft starts at
    // the unpacked size, and the decoder receives its address.
    feed = Feed{&s.v15, 0, 0, static_cast<int32_t>(s.data.size())};
    DecodeV15(window.data(), V15Io{Input, Output, &feed.destLeft}, false);
    // Checks the length only; the decoded contents are not compared with the sample.
    if (feed.written != s.data.size()) state.SkipWithError("wrong size");
  }
  Counters(state, s);
}

// The version-2.0 decoder with its 64 KB window on the same data, for how
// much the adaptive lists cost.
void BM_DecodeV20(benchmark::State& state) {
  const Sample& s = SampleOf(static_cast<int>(state.range(0)));
  static std::vector<uint8_t> window(65536);
  static std::vector<uint8_t> dataSegment(8224);
  for (auto _ : state) {
    feed = Feed{&s.v20, 0, 0, static_cast<int32_t>(s.data.size())};
    DecodeV20(window.data(), dataSegment.data(), DecoderIo{Input, Output, &feed.destLeft}, false);
    if (feed.written != s.data.size()) state.SkipWithError("wrong size");
  }
  Counters(state, s);
  state.counters["v20"] = static_cast<double>(s.v20.size());
}

void BM_InflateZlib(benchmark::State& state) {
  const Sample& s = SampleOf(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(s.data.size());
  for (auto _ : state) {
    // Set again on each pass, because uncompress takes the room in n and overwrites it with the
    // length produced.
    uLongf n = static_cast<uLongf>(out.size());
    uncompress(out.data(), &n, s.zlib6.data(), static_cast<uLong>(s.zlib6.size()));
    benchmark::DoNotOptimize(out.data());
    if (n != s.data.size()) state.SkipWithError("wrong size");
  }
  Counters(state, s);
}

#if ZOK_HAVE_LIBDEFLATE
// libdeflate on the same zlib level-6 bytes, into one buffer.
void BM_InflateLibdeflate(benchmark::State& state) {
  const Sample& s = SampleOf(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(s.data.size());
  // Allocated once and reused for all passes, so its set-up is not timed.
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t n = 0;
    // With a pointer for the actual size, libdeflate accepts output shorter than the buffer as
    // success, hence the separate test of n.
    if (libdeflate_zlib_decompress(d, s.zlib6.data(), s.zlib6.size(), out.data(), out.size(), &n) !=
            LIBDEFLATE_SUCCESS ||
        n != s.data.size())
      state.SkipWithError("libdeflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  Counters(state, s);
}
BENCHMARK(BM_InflateLibdeflate)->Arg(0)->Arg(1);
#endif

}  // namespace

// Argument 0: text, 1: binary.
BENCHMARK(BM_DecodeV15)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeV20)->Arg(0)->Arg(1);
BENCHMARK(BM_InflateZlib)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
