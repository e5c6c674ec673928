// doscommand sends a batch file that needs DOS's own interpreter to one
// session of the emulator: ECHO, IF ERRORLEVEL after DOS programs, SET,
// GOTO and a label, and the batch file's arguments. The caller sees 0.
#include <string>

#include "tests/dos/dos_fixture.h"

namespace {

TEST_F(DosRunTest, BatchFileWithDosProgramsRunsInOneSession) {
  dir_.Write("RUN.BAT",
             "@echo off\r\n"
             "echo first %1\r\n"
             "SHOW.COM one\r\n"
             "if errorlevel 3 echo level three\r\n"
             "if errorlevel 4 echo level four\r\n"
             "set ZT=7w\r\n"
             "show two\r\n"
             "if errorlevel 7 goto seven\r\n"
             "echo not seven\r\n"
             ":seven\r\n"
             "echo %2 done\r\n");
  RunOptions o = Options("3");
  o.args = {"/C", "RUN.BAT", "arg", "second"};
  const RunResult r = dir_.Run("doscommand", o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "first arg\r\n[ one]\r\nlevel three\r\n[ two]\r\nsecond done\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.Read("WROTE.TXT"), "written\r\n");
  ExpectNothingLeft();
}

}  // namespace
