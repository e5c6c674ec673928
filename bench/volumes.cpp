// dezok x on one 64 MiB member: split across volumes of 336 KiB (about
// 200 changes, near the most the volume names allow) and of 1 MiB, against the same member in a single
// archive, in the same run. A change only reopens a file and reads one
// header, so the times should agree within noise. Stored and packed
// (version 2.0) members both.
//
// The fixture lives in a temporary folder made once per run; each set
// from our writer has a folder of its own.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "writer/volumes.h"
#include "writer/writer.h"

namespace {

constexpr size_t kMemberSize = 64u << 20;

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Half noise, half repeated text, so that the packed member still has
// tens of megabytes of packed data.
Bytes MemberData() {
  Bytes data(kMemberSize);
  std::mt19937 random(99);
  const char* text = "volumes of a set, each a complete archive of its own; ";
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = (i / 4096) % 2 == 0 ? uint8_t(random()) : uint8_t(text[i % 55]);
  }
  return data;
}

std::string& Root() {
  static std::string root = [] {
    char pattern[] = "/tmp/zok_bench_volumes_XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return root;
}

// Folder name for the set: <method><capacity in KiB, 0 for one archive>.
std::string Prepared(char method, size_t capacity) {
  const std::string folder = Root() + "/" + method + std::to_string(capacity / 1024);
  struct stat info;
  if (stat(folder.c_str(), &info) == 0) return folder;
  static const Bytes data = MemberData();
  Run("mkdir -p '" + folder + "/OUT'");
  WriterMember member = StoredMember("BIG.BIN", data);
  member.method = uint8_t(method);
  if (capacity == 0) {
    SaveBytes(BuildArchive(ArchiveLayout{}, {member}), folder + "/SET.ZOK");
  } else {
    VolumeSetLayout layout;
    layout.capacity = capacity;
    SaveVolumeSet(BuildVolumeSet(layout, {member}), folder + "/");
  }
  return folder;
}

std::string DezokPath() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, size_t(n)) : std::string();
  return path.substr(0, path.find_last_of('/') + 1) + "dezok";
}

// state.range(0): the method digit; range(1): volume capacity in bytes,
// 0 for the single archive.
void BM_Extract(benchmark::State& state) {
  const std::string folder = Prepared(char(state.range(0)), size_t(state.range(1)));
  const std::string command = "cd '" + folder + "' && ZOK_DRIVES='C=" + folder + "' ZOK_CURRENT_DRIVE=C '" +
                              DezokPath() + "' x -y SET.ZOK 'OUT\\' >/dev/null </dev/null";
  for (auto _ : state) {
    state.PauseTiming();
    Run("rm -f '" + folder + "/OUT/BIG.BIN'");
    state.ResumeTiming();
    Run(command);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kMemberSize));
}

BENCHMARK(BM_Extract)
    ->ArgNames({"method", "capacity"})
    ->Args({'0', 0})
    ->Args({'0', 1 << 20})
    ->Args({'0', 336 << 10})
    ->Args({'3', 0})
    ->Args({'3', 1 << 20})
    ->Args({'3', 336 << 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Run("rm -rf '" + Root() + "'");
  return 0;
}
