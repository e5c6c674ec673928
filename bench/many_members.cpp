// dezok x of archives of 1,000, 10,000 and 100,000 empty members into a
// destination typed as a DOS path in upper case (C:\TMP\OUT\, whose host
// folders are tmp/out) and, for comparison, into the current folder; and the
// same with every member in SUB where the host folder is sub. The
// counter us_per_member is the time per member in microseconds (the library
// prints it with an "s"): it should stay flat as the count grows, and be
// about the same for both destinations.
//
// The fixture lives in a temporary folder made once per run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "writer/writer.h"

namespace {

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string Root() {
  static const std::string root = [] {
    char pattern[] = "/tmp/zok_bench_many_XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return root;
}

// The archive of `members` in the fixture's folder, made once per count:
// flat names, or all in the folder SUB.
std::string Archive(int64_t members, bool inSub) {
  static std::map<std::pair<int64_t, bool>, std::string> made;
  auto it = made.find({members, inSub});
  if (it != made.end()) return it->second;
  std::vector<WriterMember> list;
  list.reserve(size_t(members));
  for (int64_t i = 0; i < members; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%sF%06lld.TXT", inSub ? "SUB\\" : "", static_cast<long long>(i % 1000000));
    list.push_back(StoredMember(name, ""));
  }
  char file[32];
  std::snprintf(file, sizeof file, "%s%lld.ZOK", inSub ? "S" : "M", static_cast<long long>(members));
  const std::string name = file;
  SaveBytes(BuildArchive(ArchiveLayout{}, list), Root() + "/" + name);
  made[{members, inSub}] = name;
  return name;
}

// dezok sits beside this program in the build's program folder.
std::string DezokPath() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, size_t(n)) : std::string();
  return path.substr(0, path.find_last_of('/') + 1) + "dezok";
}

// Extracts the archive of `members` from `folder` (below the root, the
// drive C:) with `destination` ("" for the current folder).
void Extract(benchmark::State& state, const std::string& folder, const std::string& destination,
             bool inSub = false) {
  const int64_t members = state.range(0);
  const std::string archive = Archive(members, inSub);
  for (auto _ : state) {
    state.PauseTiming();
    Run("rm -rf '" + Root() + "/tmp' '" + Root() + "/here' && mkdir -p '" + Root() + "/tmp/out/sub' '" + Root() +
        "/here'");
    state.ResumeTiming();
    Run("cd '" + Root() + "/" + folder + "' && ZOK_DRIVES='C=" + Root() + "' ZOK_CURRENT_DRIVE=C '" + DezokPath() +
        "' x -y 'C:\\" + archive + "' " + destination + " >/dev/null </dev/null");
  }
  state.counters["us_per_member"] =
      benchmark::Counter(double(members) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_IntoDosSpelledDestination(benchmark::State& state) { Extract(state, "here", "'C:\\TMP\\OUT\\'"); }
void BM_IntoCurrentFolder(benchmark::State& state) { Extract(state, "here", ""); }
// Every member in SUB, where the host folder is spelled sub: each member's
// walk finds it in another case.
void BM_IntoFolderOfAnotherCase(benchmark::State& state) { Extract(state, "here", "'C:\\TMP\\OUT\\'", true); }

BENCHMARK(BM_IntoDosSpelledDestination)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_IntoCurrentFolder)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_IntoFolderOfAnotherCase)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Run("rm -rf '" + Root() + "'");
  return 0;
}
