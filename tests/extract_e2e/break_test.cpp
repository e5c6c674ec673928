// A user break in the middle of a member: the file being written is
// deleted and the run ends with status 255.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/extract_e2e/e2e.h"

namespace {

TEST(Break, ControlBreakDeletesThePartialFile) {
  ProgramDir dir;
  WriteArchive(dir, "B.ZOK", {StoredMember("DONE.TXT", "complete"), StoredMember("BIG.BIN", std::string(1 << 20, 'b'))});
  // The output file is a pipe that the test holds open without reading, so
  // the program is certainly in the middle of the member, blocked in a
  // write, when the break arrives; no timing is involved.
  ASSERT_EQ(mkfifo(dir.HostPath("BIG.BIN").c_str(), 0644), 0);
  RunOptions o;
  o.args = {"-c", "echo $$ > PID.TXT && exec '" + ProgramPath("dezok") + "' x -y B.ZOK"};
  int reader = -1;
  o.steps.push_back({"Extracting from B.ZOK", [&] {
                       reader = open(dir.HostPath("BIG.BIN").c_str(), O_RDONLY);
                       char first = 0;
                       ASSERT_EQ(read(reader, &first, 1), 1);  // the member's data is flowing
                       kill(pid_t(std::stol(dir.Read("PID.TXT"))), SIGINT);
                       close(reader);
                     },
                     ""});
  const RunResult r = dir.Run("/bin/sh", o);
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\nControl-Break pressed")));
  EXPECT_EQ(dir.Read("DONE.TXT"), "complete");
  EXPECT_FALSE(dir.Exists("BIG.BIN"));
}

}  // namespace
