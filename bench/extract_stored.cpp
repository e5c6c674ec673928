// dezok x and t on a stored archive of 1 GiB (many small members and a few
// large ones), beside copying the same files with cp -r and computing their
// CRC-32 alone, in the same run. Compare the times: x against cp -r, t
// against the CRC.
//
// The fixture lives in a temporary folder made once per run: the source
// tree (for cp -r) and the archive made from it by our writer.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dezok/integrity/crc32.h"
#include "writer/writer.h"

namespace {

constexpr size_t kSmallFiles = 16384;        // 1 .. 64 KiB each, 512 MiB in all on average
constexpr size_t kSmallPerFolder = 256;      // spread over 64 folders
constexpr size_t kLargeFiles = 4;            // 128 MiB each
constexpr size_t kLargeSize = 128u << 20;

struct Fixture {
  std::string root;     // host folder of the run
  std::vector<Bytes> contents;
  uint64_t totalBytes = 0;
};

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

const Fixture& TheFixture() {
  static Fixture f = [] {
    Fixture made;
    char pattern[] = "/tmp/zok_bench_XXXXXX";
    made.root = mkdtemp(pattern);
    for (size_t d = 0; d < kSmallFiles / kSmallPerFolder; ++d) {
      Run("mkdir -p '" + made.root + "/SRC/SMALL/D" + std::to_string(d) + "'");
    }
    std::mt19937 random(1234);
    std::vector<WriterMember> members;
    for (size_t i = 0; i < kSmallFiles + kLargeFiles; ++i) {
      const bool large = i >= kSmallFiles;
      const size_t size = large ? kLargeSize : 1024 + random() % (63 * 1024);
      Bytes data(size);
      for (size_t k = 0; k < size; k += 4) {
        const uint32_t word = random();
        for (size_t b = 0; b < 4 && k + b < size; ++b) data[k + b] = uint8_t(word >> (8 * b));
      }
      char name[40];
      if (large) {
        std::snprintf(name, sizeof name, "LARGE%zu.BIN", i);
      } else {
        std::snprintf(name, sizeof name, "SMALL\\D%zu\\F%05zu.DAT", i / kSmallPerFolder, i);
      }
      std::string host = name;
      for (char& c : host) c = c == '\\' ? '/' : c;
      SaveBytes(data, made.root + "/SRC/" + host);
      members.push_back(StoredMember(name, data));
      made.totalBytes += size;
      made.contents.push_back(std::move(data));
    }
    const Bytes archive = BuildArchive(ArchiveLayout{}, members);
    SaveBytes(archive, made.root + "/BIG.ZOK");
    return made;
  }();
  return f;
}

// dezok sits beside this program in the build's program folder.
std::string DezokPath() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, size_t(n)) : std::string();
  return path.substr(0, path.find_last_of('/') + 1) + "dezok";
}

std::string Dezok(const Fixture& f, const char* command) {
  return "cd '" + f.root + "' && ZOK_DRIVES='C=" + f.root + "' ZOK_CURRENT_DRIVE=C '" + DezokPath() + "' " +
         command + " BIG.ZOK 'OUT\\' >/dev/null </dev/null";
}

void BM_DezokExtract(benchmark::State& state) {
  const Fixture& f = TheFixture();
  for (auto _ : state) {
    state.PauseTiming();
    Run("rm -rf '" + f.root + "/OUT' && mkdir '" + f.root + "/OUT'");
    state.ResumeTiming();
    Run(Dezok(f, "x -y"));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * f.totalBytes));
}

void BM_CopyTree(benchmark::State& state) {
  const Fixture& f = TheFixture();
  for (auto _ : state) {
    state.PauseTiming();
    Run("rm -rf '" + f.root + "/COPY'");
    state.ResumeTiming();
    Run("cp -r '" + f.root + "/SRC' '" + f.root + "/COPY'");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * f.totalBytes));
}

void BM_DezokTest(benchmark::State& state) {
  const Fixture& f = TheFixture();
  for (auto _ : state) Run(Dezok(f, "t"));
  state.SetBytesProcessed(int64_t(state.iterations() * f.totalBytes));
}

void BM_Crc32Alone(benchmark::State& state) {
  const Fixture& f = TheFixture();
  InitCrcTable();
  for (auto _ : state) {
    uint32_t all = 0;
    for (const Bytes& data : f.contents) all ^= Crc32Bytes(0xFFFFFFFF, data.data(), data.size());
    benchmark::DoNotOptimize(all);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * f.totalBytes));
}

BENCHMARK(BM_DezokExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CopyTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DezokTest)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Crc32Alone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Fixture& f = TheFixture();
  Run("rm -rf '" + f.root + "'");
  return 0;
}
