// The last step of a run: the fresh volumes renamed over a set of the same
// name. Whatever stops it part way (a rename that fails, a signal) leaves
// either the whole old set or the whole new one, never a mix; every rename
// of the sequence is tried in turn.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/host_paths.h"
#include "tests/packer/packer_fixture.h"
#include "zokpack/packer.h"

namespace {

using namespace packer_test;

int hookAt = -1;         // the rename the hook acts on
bool hookSignals = false;  // raise SIGTERM there rather than fail it
bool hookActed = false;

bool RenameHook(int number) {
  if (number != hookAt) return true;
  hookActed = true;
  if (hookSignals) raise(SIGTERM);
  return hookSignals;
}

PackerRequest SetRequest(const ProgramDir& dir, const std::string& archive) {
  PackerRequest request;
  request.quiet = true;
  request.jobs = 1;
  request.volumeSize = 15000;
  request.archiveName = dir.HostPath(archive);
  request.inputs = {dir.HostPath("TREE")};
  return request;
}

// The files of the folder `folder` (the set and anything else), by name.
std::map<std::string, std::string> FilesIn(const ProgramDir& dir, const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.List(folder)) files[name] = dir.Read(folder + "/" + name);
  return files;
}

// Which set each file left belongs to: "SET.ZOK new, SET.Z00 old, ...".
std::string Sets(const std::map<std::string, std::string>& left, const std::map<std::string, std::string>& fresh,
                 const std::map<std::string, std::string>& old) {
  std::string out;
  for (const auto& [name, bytes] : left) {
    const auto inFresh = fresh.find(name);
    const auto inOld = old.find(name);
    const char* which = inFresh != fresh.end() && inFresh->second == bytes ? "new"
                        : inOld != old.end() && inOld->second == bytes     ? "old"
                                                                           : "neither";
    out += (out.empty() ? "" : ", ") + name + " " + which;
  }
  return out;
}

TEST(PackerCommit, StoppedRenamesLeaveOneWholeSet) {
  ProgramDir dir;
  MakeTree(dir);
  // The new set as a run that is not stopped writes it.
  dir.MakeDirectory("NEW");
  ASSERT_EQ(RunPacking(SetRequest(dir, "NEW/SET.ZOK")), kPackerOk);
  const std::map<std::string, std::string> fresh = FilesIn(dir, "NEW");
  ASSERT_GE(fresh.size(), 4u);
  std::map<std::string, std::string> old;
  for (const auto& [name, bytes] : fresh) old[name] = "the old " + name;
  for (const bool signals : {false, true}) {
    for (int at = 0;; ++at) {
      SCOPED_TRACE((signals ? "SIGTERM at rename " : "failure of rename ") + std::to_string(at));
      dir.MakeDirectory("OUT");
      for (const auto& [name, bytes] : FilesIn(dir, "OUT")) std::remove(dir.HostPath("OUT/" + name).c_str());
      for (const auto& [name, bytes] : old) dir.Write("OUT/" + name, bytes);
      hookAt = at;
      hookSignals = signals;
      hookActed = false;
      int status = -1;
      bool ended = false;
      if (!signals) {
        HostSetRenameHook(RenameHook);
        status = RunPacking(SetRequest(dir, "OUT/SET.ZOK"));
        HostSetRenameHook(nullptr);
      } else {
        const pid_t pid = fork();
        if (pid == 0) {
          HostSetRenameHook(RenameHook);
          _exit(RunPacking(SetRequest(dir, "OUT/SET.ZOK")) + (hookActed ? 0 : 100));
        }
        int wait = 0;
        ASSERT_EQ(waitpid(pid, &wait, 0), pid);
        ended = WIFSIGNALED(wait);
        if (ended) {
          EXPECT_EQ(WTERMSIG(wait), SIGTERM);
        }
        status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
        hookActed = ended;
      }
      const std::map<std::string, std::string> left = FilesIn(dir, "OUT");
      const std::string sets = Sets(left, fresh, old);
      if (!hookActed) {
        // Past the last rename: the run went through.
        EXPECT_EQ(status, signals ? 100 : kPackerOk);
        EXPECT_TRUE(left == fresh) << sets;
        break;
      }
      if (signals) {
        EXPECT_TRUE(left == fresh || left == old) << sets;
      } else {
        EXPECT_EQ(status, kPackerWriteError);
        EXPECT_TRUE(left == old) << sets;
      }
      ASSERT_LT(at, 100);
    }
  }
}

}  // namespace
