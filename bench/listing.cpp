// The listing over archives of 10,000 members: the same member count with
// members of 16 bytes and of 4 KiB (an archive about 200 times larger).
// Opening and stepping through the headers never read member data, so both
// take about the same time: proportional to the members, not to the
// archive's size. Measured twice: the header walk in this process, and the
// command l of the built dezok program with its output thrown away.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "dezok/archive/archive.h"
#include "dezok/base/file_ops.h"
#include "dezok/integrity/crc32.h"
#include "writer/writer.h"

namespace {

constexpr int kMembers = 10000;

// Writes the archive once per member size and returns its host path.
std::string ArchiveFor(size_t memberBytes) {
  const std::string path = "/tmp/zok_bench_listing_" + std::to_string(getpid()) + "_" + std::to_string(memberBytes) + ".zok";
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  for (int i = 0; i < kMembers; ++i) {
    AddMember(&image, StoredMember("DIR\\MEMBER" + std::to_string(i) + ".DAT", Bytes(memberBytes, static_cast<uint8_t>(i))));
  }
  SaveArchive(image, path);
  return path;
}

void BM_ListingWalk(benchmark::State& state) {
  InitCrcTable();
  const std::string path = ArchiveFor(static_cast<size_t>(state.range(0)));
  int members = 0;
  for (auto _ : state) {
    ResetArchiveFile();
    SetArchiveHandle(DosOpen(path.c_str(), DosAccess::kRead, DosShare::kDenyWrite, nullptr));
    OpenArchive();
    SeekChecked(archive.handle, archive.mainHeader.headerSize - archive.mainHeaderRead, DosSeekFrom::kCurrent);
    members = 0;
    while (ReadBlockHeader(kFileHeaderType) > 0) {
      ++members;
      SeekChecked(archive.handle, archive.nextBlockPos, DosSeekFrom::kStart);
    }
    CloseArchive();
  }
  std::remove(path.c_str());
  if (members != kMembers) state.SkipWithError("not every member was read");
  state.counters["members"] = members;
  state.counters["per_member"] =
      benchmark::Counter(kMembers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListingWalk)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);

// dezok beside this program (both go to the build's program folder).
std::string DezokPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "dezok").string();
}

void BM_ListingCommand(benchmark::State& state) {
  const std::string dezok = DezokPath();
  if (!std::filesystem::exists(dezok)) {
    state.SkipWithError("dezok is not built");
    return;
  }
  const std::string path = ArchiveFor(static_cast<size_t>(state.range(0)));
  // Run in the archive's folder: a leading "/" would read as a switch.
  const std::filesystem::path archivePath(path);
  const std::string command = "cd '" + archivePath.parent_path().string() + "' && '" + dezok + "' l '" +
                              archivePath.filename().string() + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("dezok l failed");
  }
  std::remove(path.c_str());
  state.counters["per_member"] =
      benchmark::Counter(kMembers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListingCommand)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
