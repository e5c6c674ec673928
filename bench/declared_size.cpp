// dezok x on archives far smaller than the sizes they declare: one member
// of 40 bytes claiming 4 GiB (the archive under 1 KiB), the same in a solid
// run of three, and a hundred such members. Each run must end quickly with
// the broken members deleted (status 3): the figure is the whole run of the
// program, start-up included, beside the run of `true` for the cost of
// starting a process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "dezok/archive/format.h"
#include "writer/writer.h"

namespace {

std::string DezokPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "dezok").string();
}

Bytes LyingArchive(int members, bool solid) {
  ArchiveImage image;
  ArchiveLayout layout;
  if (solid) layout.archiveFlags = ArchiveSolid;
  BeginArchive(&image, layout);
  for (int i = 0; i < members; ++i) {
    WriterMember m;
    char name[16];
    std::snprintf(name, sizeof name, "F%d.BIN", i);
    m.name = name;
    const std::string text = "some forty bytes of text, some more text";
    m.data = Bytes(text.begin(), text.end());
    m.method = '3';
    m.neededVersion = 20;
    if (solid && i > 0) m.flags = FileSolid;
    const size_t at = AddMember(&image, m);
    PatchLe32(&image, at + 11, 0xFFFFFFFF);
    RefreshHeaderCheck(&image, at);
  }
  return image.bytes;
}

void RunDeclared(benchmark::State& state, int members, bool solid) {
  const std::string dezok = DezokPath();
  if (!std::filesystem::exists(dezok)) {
    state.SkipWithError("dezok is not built");
    return;
  }
  char folder[] = "/tmp/bench_declared_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const Bytes archive = LyingArchive(members, solid);
  SaveBytes(archive, std::string(folder) + "/BIG.ZOK");
  const std::string command = "cd '" + std::string(folder) + "' && '" + dezok + "' x BIG >/dev/null </dev/null";
  for (auto _ : state) {
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 3) state.SkipWithError("dezok x did not end with status 3");
  }
  state.counters["archive_bytes"] = static_cast<double>(archive.size());
  std::filesystem::remove_all(folder);
}

void BM_DeclaredOneMember(benchmark::State& state) { RunDeclared(state, 1, false); }
void BM_DeclaredSolidThree(benchmark::State& state) { RunDeclared(state, 3, true); }
void BM_DeclaredHundred(benchmark::State& state) { RunDeclared(state, 100, false); }
void BM_StartProcess(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::system("true"));
}

BENCHMARK(BM_DeclaredOneMember)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeclaredSolidThree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeclaredHundred)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartProcess)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
