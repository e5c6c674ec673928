// A folder that another program swaps, again and again, for a link to a
// sentinel folder elsewhere while launch or the interpreter works in it:
// nothing in the sentinel changes, in every one of a fixed number of runs.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/launch/launch_fixture.h"
#include "writer/writer.h"

namespace {

// Swaps `folder` with a link to `target` and back until stopped, from the
// moment `startWhen` first holds: the folder is renamed away, the link put
// in its place, and the folder renamed back.
class Swapper {
 public:
  Swapper(std::string folder, std::string target, std::function<bool()> startWhen)
      : folder_(std::move(folder)), aside_(folder_ + ".real"), target_(std::move(target)) {
    thread_ = std::thread([this, startWhen] {
      bool started = false;
      while (!stop_) {
        if (!started && !(started = startWhen())) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          continue;
        }
        if (std::rename(folder_.c_str(), aside_.c_str()) != 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(50));
          continue;
        }
        if (symlink(target_.c_str(), folder_.c_str()) == 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          unlink(folder_.c_str());
        }
        std::rename(aside_.c_str(), folder_.c_str());
        ++swaps_;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  }
  ~Swapper() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Swaps() const { return swaps_; }

 private:
  std::string folder_;
  std::string aside_;
  std::string target_;
  std::atomic<bool> stop_{false};
  std::atomic<int> swaps_{0};
  std::thread thread_;
};

// The sentinel: files named as the package's and with the extensions the
// delete steps remove, and the names the interpreter's batch deletes and
// renames.
std::map<std::string, std::string> SentinelFiles() {
  std::map<std::string, std::string> files = {
      {"a.hex", "sentinel hex"}, {"b.hog", "sentinel hog"},  {"c.exe", "sentinel exe"},
      {"d.inh", "sentinel inh"}, {"e.mod", "sentinel mod"},  {"im.dat", "sentinel im"},
      {"menu.dat", "sentinel menu"}, {"SAVE.DAT", "sentinel save"}, {"IM.EXE", "sentinel program"},
  };
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.hex", i);
    files[name] = "sentinel " + std::string(name);
    std::snprintf(name, sizeof name, "r%03d.dat", i);
    files[name] = "sentinel " + std::string(name);
  }
  return files;
}

void WriteSentinel(const ProgramDir& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) dir.Write(name, bytes);
}

void ExpectSentinelUnchanged(const ProgramDir& dir, const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) {
    names.push_back(name);
    EXPECT_TRUE(dir.Read(name) == bytes) << name << " changed";
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir.List(), names);
}

constexpr int kRuns = 8;

TEST(SwappedFolder, LaunchNeverActsInTheSentinel) {
  const std::string dezok = ProgramBytes("dezok");
  ASSERT_FALSE(dezok.empty());
  std::vector<WriterMember> members = {DirectoryMember("data")};
  members.push_back(StoredMember("data\\im.dat", ProgramBytes("im")));
  members.push_back(StoredMember("data\\menu.dat", std::string("start\r\n")));
  members.push_back(StoredMember("data\\title.hex", std::string("00 01\r\n")));
  members.push_back(StoredMember("data\\levels.inh", std::string("level 1\r\n")));
  members.push_back(StoredMember("data\\music.mod", std::string(500, 'M')));
  const Bytes archive = BuildArchive(ArchiveLayout{}, members);
  const std::map<std::string, std::string> sentinelFiles = SentinelFiles();
  int swaps = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ProgramDir dir;
    ProgramDir sentinel;
    WriteSentinel(sentinel, sentinelFiles);
    dir.Write("morvika1.inc", dezok);
    dir.Write("morvika1.dat", std::string(archive.begin(), archive.end()));
    // The swapping runs through the whole run: the unpack into data, the
    // steps that enter data, act in it, leave it and remove it.
    Swapper swapper(dir.HostPath("data"), sentinel.Path(), [] { return true; });
    RunOptions o;
    o.noInput = true;
    // Drive C: is the host's root, so the sentinel can be named from the
    // DOS side too.
    o.env["ZOK_DRIVES"] = "C=/;D=" + std::string(ZOK_BIN_DIR);
    o.env["PATH"] = "D:\\";
    o.env["COMSPEC"] = "D:\\doscommand";
    o.killAfterSeconds = 60;
    const RunResult r = dir.Run("launch", o);
    swapper.Stop();
    swaps += swapper.Swaps();
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ExpectSentinelUnchanged(sentinel, sentinelFiles);
  }
  EXPECT_GT(swaps, 0);
}

TEST(SwappedFolder, InterpreterDeletesAndRenamesOnlyInItsFolder) {
  const std::map<std::string, std::string> sentinelFiles = SentinelFiles();
  std::string batch = "CD data\r\n";
  for (int i = 0; i < 100; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "DEL f%03d.hex\r\nREN r%03d.dat r%03d.exe\r\n", i, i, i);
    batch += line;
  }
  batch += "DEL *.exe\r\nDEL *.hex\r\nCD ..\r\nRD data\r\n";
  int swaps = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ProgramDir dir;
    ProgramDir sentinel;
    WriteSentinel(sentinel, sentinelFiles);
    for (int i = 0; i < 100; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "data/f%03d.hex", i);
      dir.Write(name, "x");
      std::snprintf(name, sizeof name, "data/r%03d.dat", i);
      dir.Write(name, "x");
    }
    dir.Write("go.bat", batch);
    Swapper swapper(dir.HostPath("data"), sentinel.Path(), [] { return true; });
    RunOptions o;
    o.args = {"/C", "go"};
    o.noInput = true;
    o.killAfterSeconds = 60;
    const RunResult r = dir.Run("doscommand", o);
    swapper.Stop();
    swaps += swapper.Swaps();
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.status, 0);
    ExpectSentinelUnchanged(sentinel, sentinelFiles);
  }
  EXPECT_GT(swaps, 0);
}

}  // namespace
