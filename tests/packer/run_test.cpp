// The packing run as a whole: memory that does not grow with the input,
// the same archive from any number of workers, nothing left behind by a
// run that fails or is broken off, and what the records say by default.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/packer/child_run.h"
#include "tests/packer/packer_fixture.h"

namespace {

using namespace packer_test;
namespace fs = std::filesystem;

constexpr long kPeakLimitKiB = 64 * 1024;

void Sparse(const ProgramDir& dir, const std::string& name, uint64_t bytes) {
  dir.Write(name, "");
  fs::resize_file(dir.HostPath(name), bytes);
}

// Peak resident memory, read from the system for the child, stays under
// 64 MB for a file of 1 GiB stored and 96 MiB packed, and is the same
// (within a few MB) for a file a sixteenth of the size: it does not
// depend on the file's size. (3 GB of input in volumes runs in
// scripts/bench_packer_memory.sh, as it writes 3 GB.)
TEST(PackerRun, PeakMemoryDoesNotDependOnFileSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory and quarantine make the peak meaningless";
#endif
  struct SizeCase {
    const char* method;
    uint64_t bytes;
  };
  for (const SizeCase& c : {SizeCase{"-m0", uint64_t{1} << 30}, SizeCase{"-m1", uint64_t{96} << 20}}) {
    SCOPED_TRACE(c.method);
    ProgramDir dir;
    Sparse(dir, "BIG/big.img", c.bytes);
    Sparse(dir, "SMALL/small.img", c.bytes / 16);
    const ChildResult big = RunChild(dir, {c.method, "--jobs", "2", "BIG.ZOK", "BIG"}, false);
    const ChildResult small = RunChild(dir, {c.method, "--jobs", "2", "SMALL.ZOK", "SMALL"}, false);
    ASSERT_EQ(big.status, 0) << big.err;
    ASSERT_EQ(small.status, 0) << small.err;
    EXPECT_LT(big.peakKiB, kPeakLimitKiB);
    EXPECT_LT(big.peakKiB, small.peakKiB + 8 * 1024) << "small: " << small.peakKiB;
    const json d = ListJson(dir, "BIG.ZOK");
    EXPECT_EQ(d["members"][1]["unpackedSize"].get<uint64_t>(), c.bytes);
  }
}

// The members of a tree compressed on one thread or on eight give the
// same bytes, solid or not, in one archive or a volume set.
TEST(PackerRun, SameArchiveFromAnyNumberOfWorkers) {
  ProgramDir dir;
  MakeTree(dir);
  for (int i = 0; i < 24; ++i) dir.Write("TREE/MANY/F" + std::to_string(i) + ".TXT", ProseText(2000 + i * 499, i));
  dir.Write("TREE/MANY/LARGE.BIN", ProseText(300000, 77) + NoiseText(60000, 78));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-m3"}, {"-m4", "-d2"}, {"-m2", "-V15"}, {"-m3", "-s"}, {"-m3", "-v", "60K", "-pkey"}}) {
    std::string shown;
    for (const std::string& o : options) shown += o + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> one = options, eight = options;
    one.insert(one.end(), {"--jobs", "1", "ONE.ZOK", "TREE"});
    eight.insert(eight.end(), {"--jobs", "8", "EIGHT.ZOK", "TREE"});
    ASSERT_EQ(dir.Run("zokpack", one).status, 0);
    ASSERT_EQ(dir.Run("zokpack", eight).status, 0);
    EXPECT_EQ(dir.Read("ONE.ZOK"), dir.Read("EIGHT.ZOK"));
    EXPECT_GT(dir.Read("ONE.ZOK").size(), 1000u);
    EXPECT_EQ(dir.Exists("ONE.Z00"), options.size() > 2);
    if (dir.Exists("ONE.Z00")) {
      EXPECT_EQ(dir.Read("ONE.Z00"), dir.Read("EIGHT.Z00"));
    }
  }
}

// What the run writes goes under fresh names until it has succeeded: a
// run that fails, or that a signal ends, leaves the archive that was there
// as it was and nothing of its own.
TEST(PackerRun, FailureLeavesNothingOfItsOwn) {
  ProgramDir dir;
  MakeTree(dir);
  dir.Write("OUT.ZOK", "the archive before");
  // A device in place of the archive: written by way of a temporary file
  // (in a temporary folder of this test's own, as other tests' runs stage
  // theirs in the system's), whose end is reported with the system's reason.
  dir.MakeDirectory("TMP");
  const std::string temp = dir.HostPath("TMP");
  RunOptions device;
  device.args = {"-m1", "/dev/full", "TREE"};
  device.env["TMPDIR"] = temp;
  const RunResult full = dir.Run("zokpack", device);
  EXPECT_EQ(full.status, 3);
  EXPECT_NE(full.err.find("zokpack: cannot write '/dev/full': No space left on device"), std::string::npos) << full.err;
  // A volume set that needs more volumes than the names allow, found
  // while writing.
  dir.Write("NOISE/N.BIN", NoiseText(300000, 9));
  RunOptions tooMany;
  tooMany.args = {"-m5", "-v", "1K", "OUT.ZOK", "NOISE"};
  tooMany.env["TMPDIR"] = temp;
  const RunResult many = dir.Run("zokpack", tooMany);
  EXPECT_EQ(many.status, 2);
  EXPECT_NE(many.err.find("needs more than 202 volumes"), std::string::npos) << many.err;
  // A break or an end signal in the middle of a large member, written
  // beside the archive's name or staged in the temporary folder (for a
  // device); with the progress shown, as when packing from a terminal.
  Sparse(dir, "BIG/big.img", (uint64_t{1} << 31) - 1);
  const std::vector<std::string> names = {"BIG", "NOISE", "OUT.ZOK", "TMP", "TREE"};
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* archive : {"OUT.ZOK", "/dev/null"}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " writing " + archive);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);  // never kill(-1, ...)
      if (pid == 0) {
        const std::string program = ProgramPath("zokpack");
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(dir.Path().c_str()) != 0 || setenv("TMPDIR", temp.c_str(), 1) != 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(program.c_str(), program.c_str(), "-m1", archive, "BIG", static_cast<char*>(nullptr));
        _exit(127);
      }
      // Wait until the member's data, past the headers, is being written to
      // the fresh file (a loaded machine may take a while to start the run),
      // then signal.
      uint64_t fresh = 0;
      for (int i = 0; i < 12000 && fresh <= 512; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fresh = 0;
        for (const std::string& folder : {std::string(), std::string("TMP")}) {
          for (const std::string& name : dir.List(folder)) {
            if (!folder.empty() || std::find(names.begin(), names.end(), name) == names.end()) {
              std::error_code gone;  // the run may end meanwhile
              const uint64_t size = fs::file_size(dir.HostPath(folder.empty() ? name : folder + "/" + name), gone);
              if (!gone) fresh += size;
            }
          }
        }
      }
      EXPECT_GT(fresh, 512u) << "the run wrote to its fresh file";
      kill(pid, sig);
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_TRUE(dir.Read("OUT.ZOK") == "the archive before");
      EXPECT_EQ(dir.List(), names);
      EXPECT_EQ(dir.List("TMP"), std::vector<std::string>{});
    }
  }
}

// An archive name that cannot seek (a pipe) gets the finished archive,
// the same bytes as a file of that name would; a volume set is refused.
TEST(PackerRun, PipeGetsTheWholeArchive) {
  ProgramDir dir;
  MakeTree(dir);
  ASSERT_EQ(dir.Run("zokpack", {"-m3", "FILE.ZOK", "TREE"}).status, 0);
  ASSERT_EQ(mkfifo(dir.HostPath("PIPE.ZOK").c_str(), 0644), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(dir.HostPath("PIPE.ZOK"), std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  // Staged in a temporary folder of its own, not in the one parallel
  // tests look at.
  ProgramDir temp;
  RunOptions o;
  o.args = {"-m3", "PIPE.ZOK", "TREE"};
  o.env["TMPDIR"] = temp.Path();
  const RunResult r = dir.Run("zokpack", o);
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(received, dir.Read("FILE.ZOK"));
  EXPECT_EQ(temp.List(), std::vector<std::string>{});
  // A volume set cannot go to one: its further volumes have no names to
  // be found by.
  const RunResult set = dir.Run("zokpack", {"-m3", "-v", "2K", "PIPE.ZOK", "TREE"});
  EXPECT_EQ(set.status, 2);
  EXPECT_NE(set.err.find("zokpack: a volume set is written to files: 'PIPE.ZOK' is not a regular file"), std::string::npos)
      << set.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"FILE.ZOK", "PIPE.ZOK", "TREE"}));
}

// Packing that does not pay stores the member; -A without -T and -C
// takes the time of packing and the user.
TEST(PackerRun, StoredWhenPackingDoesNotPayAndSignedHonestly) {
  ProgramDir dir;
  dir.Write("IN/noise.bin", NoiseText(20000, 4));
  dir.Write("IN/text.txt", ProseText(20000, 5));
  const RunResult r = dir.Run("zokpack", {"-m5", "-A", "Mine", "OUT.ZOK", "IN"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json d = ListJson(dir, "OUT.ZOK");
  ASSERT_EQ(d["members"].size(), 3u);
  EXPECT_EQ(d["members"][1]["method"], 0);
  EXPECT_EQ(d["members"][1]["packedSize"], 20000);
  EXPECT_EQ(d["members"][2]["method"], 5);
  const RunResult listed = dir.Run("dezok", {"t", "OUT.ZOK"});
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_EQ(listed.out.find("Test author"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("22-12-2026 18:00:00"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(geteuid() == 0 ? "root" : ""), std::string::npos) << listed.out;
  char year[8];
  const std::time_t now = std::time(nullptr);
  std::strftime(year, sizeof year, "%Y", std::localtime(&now));
  EXPECT_NE(listed.out.find(year), std::string::npos) << listed.out;
}

}  // namespace
