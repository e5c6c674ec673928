// The program harness itself, driven with host tools so that it is checked
// before any of our programs exists.
#include "tests/support/harness.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

TEST(Harness, RunsInItsDirectoryWithDrivesMappedThere) {
  ProgramDir dir;
  dir.Write("in/a.txt", "abc");
  RunOptions o;
  o.args = {"-c", "pwd; echo \"$ZOK_DRIVES|$ZOK_CURRENT_DRIVE|$ZOK_X\"; cat in/a.txt >&2; exit 3"};
  o.env.emplace("ZOK_X", "y");
  o.drives.push_back('A');
  RunResult r = dir.Run("/bin/sh", o);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, dir.Path() + "\n" + "C=" + dir.Path() + ";A=" + dir.Path() + "/A|C|y\n");
  EXPECT_EQ(r.err, "abc");
  EXPECT_TRUE(dir.IsDirectory("A"));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"A", "in"}));
}

TEST(Harness, PassesInputBytesExactly) {
  ProgramDir dir;
  std::string bytes("a\0b\r\n\xff", 6);
  RunResult r = dir.Run("/bin/cat", {}, bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, bytes);
  // A large input is fed while output is read, without a deadlock.
  std::string big(1 << 20, 'x');
  EXPECT_EQ(dir.Run("/bin/cat", {}, big).out, big);
}

TEST(Harness, FeedsStepsAfterPromptsAndRunsCallbacksBetween) {
  ProgramDir dir;
  // The script asks twice; the callback between the answers makes a file
  // that the script then sees.
  RunOptions o;
  o.args = {"-c", "printf 'one? '; read a; printf 'two? '; read b; echo \"$a,$b\"; test -f made && echo seen"};
  o.steps = {{"one? ", nullptr, "1\n"}, {"two? ", [&] { dir.Write("made", ""); }, "2\n"}};
  RunResult r = dir.Run("/bin/sh", o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "one? two? 1,2\nseen\n");
}

TEST(Harness, ReportsSignalsAndKillsHungPrograms) {
  ProgramDir dir;
  RunResult r = dir.Run("/bin/sh", {"-c", "kill -INT $$"});
  EXPECT_EQ(r.signal, 2);
  RunOptions o;
  o.args = {"-c", "sleep 30"};
  o.killAfterSeconds = 1;
  RunResult hung = dir.Run("/bin/sh", o);
  EXPECT_TRUE(hung.killed);
  EXPECT_EQ(hung.status, -1);
}

TEST(Harness, NoInputMeansTheNullDevice) {
  ProgramDir dir;
  RunOptions o;
  o.args = {"-c", "cat; echo end"};
  o.noInput = true;
  EXPECT_EQ(dir.Run("/bin/sh", o).out, "end\n");
}

}  // namespace

namespace {

TEST(Harness, RunsOnAPseudoTerminal) {
  ProgramDir dir;
  RunOptions o;
  o.args = {"-c", "test -t 0 && test -t 1 && ! test -t 2 && echo tty; printf 'name? '; read x; echo \"got $x\""};
  o.terminal = true;
  o.steps = {{"name? ", nullptr, "abc\n"}};
  RunResult r = dir.Run("/bin/sh", o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tty\nname? got abc\n");
  // Ctrl-C typed on the terminal interrupts the program.
  RunOptions c;
  c.args = {"-c", "printf 'wait '; read x; echo not reached"};
  c.terminal = true;
  c.steps = {{"wait ", nullptr, "\x03"}};
  RunResult broken = dir.Run("/bin/sh", c);
  EXPECT_EQ(broken.signal, 2);
}

TEST(Harness, SendsASignalAtAStep) {
  ProgramDir dir;
  RunOptions o;
  o.args = {"-c", "trap 'echo caught; exit 7' TERM; echo waiting; while :; do sleep 0.01; done"};
  o.steps = {{"waiting", nullptr, "", SIGTERM}};
  RunResult r = dir.Run("/bin/sh", o);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out, "waiting\ncaught\n");
}

}  // namespace
