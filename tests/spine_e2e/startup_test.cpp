// dezok run as a program: the banner, the usage text, every fatal message of
// start-up and parsing with its exit status, and no temporary file left.
#include <gtest/gtest.h>

#include <ostream>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/text.h"

namespace {

// Expected texts are written with bare "\n", and the tests pass them through Crlf before
// comparing. A row of kRunCases that leaves the banner out expects the program to stop before
// printing it, as with DOS 2.
const std::string kBanner = "\nDEZOK 2.04  Extractor for ZOK archives\n";
const std::string kUsage =
    "\nUsage:     DEZOK <command> -<switch 1> -<switch N> <archive> <files...>"
    "\n                 <@listfiles...> <path_to_extract\\>"
    "\n<Commands>"
    "\n  x     Extract with full path        e    Extract to current directory"
    "\n  t     Test archive files            p    Print file to stdout"
    "\n  l     List contents of archive      v    Verbosely list contents of archive"
    "\n\n<Switches>"
    "\n  r     Recurse subdirectories        y     Assume Yes on all queries"
    "\n  o+    Overwrite existing files      o-    Do not overwrite existing files"
    "\n  f     Freshen files                 u     Update files"
    "\n  c-    Disable comments show         ems-  Disable expanded memory usage"
    "\n  v     List all volumes              av-   Disable AV check"
    "\n  x<file>       Exclude specified file"
    "\n  x@<list>      Exclude files in specified list file"
    "\n  p<password>   Set password"
    "\n  p-            Do not query password"
    "\n  kb            Keep broken extracted files"
    "\n  w<path>       Assign work directory";

// Frames a message that ends in "Program aborted". The "Cannot open" and "Cannot create" rows
// spell their text out instead, because they expect no such closing line.
std::string Fatal(const std::string& message) { return "\n" + message + "\nProgram aborted\n\n"; }

// A list file of 30 names, more than a 90-byte region holds.
std::string LongList() {
  std::string text;
  // Gives NAME100.TXT to NAME129.TXT, each 11 characters plus CR LF, so 30 * 13 = 390 bytes in
  // all.
  for (int i = 0; i < 30; ++i) text += "NAME" + std::to_string(100 + i) + ".TXT\r\n";
  return text;
}

bool HasTempFile(const ProgramDir& dir) {
  for (const std::string& name : dir.List()) {
    // rfind with start position 0 can match just at the front of the name, which makes this a
    // prefix test. $ZOK$_AA.AAA, the name in the expected "Cannot create" message, passes it.
    if (name.rfind("$ZOK$_", 0) == 0) return true;
  }
  return false;
}

struct RunCase {
  const char* what;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int status;
  std::string out;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of RunCase.
// Without it a failing case would be shown as raw bytes instead of its description.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.what; }

// These rows build their text from kBanner and kUsage when the program starts, so both strings
// must stay defined above the table. The memory rows come in pairs around a limit: 8298 still
// reaches the usage text with status 7, while 8297 ends with status 8. A budget of 74100 together
// with @long is what drives the member list into its spill file.
const RunCase kRunCases[] = {
    {"no command", {}, {}, 7, kBanner + kUsage + "\n"},
    {"an archive name alone", {"a.zok"}, {}, 7, kBanner + kUsage + "\n"},
    {"an unknown command", {"a", "arc"}, {}, 7, kBanner + kUsage + "\n"},
    {"an unknown command word", {"delete", "arc", "*.txt"}, {}, 7, kBanner + kUsage + "\n"},
    {"a bad switch", {"x", "-q", "arc"}, {}, 7, kBanner + kUsage + "\n"},
    {"o alone", {"x", "arc", "-o"}, {}, 7, kBanner + kUsage + "\n"},
    {"a bad switch after -?", {"-q", "-?"}, {}, 7, kBanner + kUsage + "\n"},
    {"-? asks for the usage", {"x", "-?", "arc"}, {}, 0, kBanner + kUsage + "\n"},
    {"an existing first name drops -?", {"a.zok", "-?"}, {}, 7, kBanner + kUsage + "\n"},
    {"an existing first name drops the command", {"a.zok", "x", "b"}, {}, 7, kBanner + kUsage + "\n"},
    {"a list file that cannot be opened", {"x", "arc", "@missing"}, {}, 6, kBanner + "\nCannot open MISSING\n"},
    {"an exclusion list that cannot be opened", {"x", "-x@none.lst", "arc"}, {}, 6,
     kBanner + "\nCannot open none.lst\n"},
    {"DOS 2", {"x", "arc"}, {{"ZOK_DOS_VERSION", "2.11"}}, 2, "\nMS DOS 3.0 or later required\n\n"},
    {"DOS 3.0 runs", {"-?"}, {{"ZOK_DOS_VERSION", "3.0"}}, 0, kBanner + kUsage + "\n"},
    {"the least budget runs on", {"q", "a"}, {{"ZOK_MEMORY", "8298"}, {"ZOK_EMS", "none"}}, 7,
     kBanner + kUsage + "\n"},
    {"one byte less is not enough", {"q", "a"}, {{"ZOK_MEMORY", "8297"}, {"ZOK_EMS", "none"}}, 8,
     kBanner + Fatal("Not enough memory")},
    {"no memory for the pool at all", {"x", "a"}, {{"ZOK_MEMORY", "100"}}, 8, Fatal("Not enough memory")},
    {"a mask below the list floor", {"x", "-xA", "a"}, {{"ZOK_MEMORY", "65557"}}, 8,
     kBanner + Fatal("Not enough memory")},
    {"a list file read fails", {"q", "a", "@list"}, {{"ZOK_FAIL", "read:1:5"}}, 2, kBanner + Fatal("Read error")},
    {"a list file close fails", {"q", "a", "@list"}, {{"ZOK_FAIL", "close:1:5"}}, 2,
     kBanner + Fatal("File close error")},
    {"the spill file cannot be created", {"q", "a", "@long"},
     {{"ZOK_MEMORY", "74100"}, {"ZOK_FAIL", "createnew:1:5"}}, 2,
     kBanner + "\nCannot create $ZOK$_AA.AAA\n"},
    {"a write to the spill file fails", {"q", "a", "@long"}, {{"ZOK_MEMORY", "74100"}, {"ZOK_FAIL", "write:1:5"}},
     5, kBanner + Fatal("Write error")},
    {"a seek in the spill file fails", {"q", "a", "@long"}, {{"ZOK_MEMORY", "74100"}, {"ZOK_FAIL", "seek:1:5"}}, 2,
     kBanner + Fatal("Seek error")},
    {"the command t with a spilled list", {"t", "a", "@long"}, {{"ZOK_MEMORY", "74100"}}, 1,
     kBanner + "\n A.ZOK" + std::string(9, ' ') + " is not ZOK archive\n No files\n"},
    {"a spilled list with an unknown command", {"q", "a", "@long"}, {{"ZOK_MEMORY", "74100"}}, 7,
     kBanner + kUsage + "\n"},
};

class StartupRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(StartupRun, ExactOutputAndStatus) {
  const RunCase& c = GetParam();
  // A new directory for each row keeps a file left by one run from affecting the next row's
  // temporary-file check.
  ProgramDir dir;
  // The file must exist for the rows that start with a.zok, and its content must not be an
  // archive, since the row for command t expects "is not ZOK archive".
  dir.Write("A.ZOK", "not an archive");
  dir.Write("LIST", "one.txt two.txt\r\n");
  dir.Write("LONG", LongList());
  RunOptions o;
  o.args = c.args;
  o.env = c.env;
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, c.status) << c.what;
  EXPECT_EQ(r.out, Crlf(c.out)) << c.what;
  EXPECT_EQ(r.err, "") << c.what;
  // Checked after failed runs too, including those where a write or seek in the spill file was
  // made to fail.
  EXPECT_FALSE(HasTempFile(dir)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Spine, StartupRun, ::testing::ValuesIn(kRunCases));

// The process id of the dezok that runs in `dir` (found by its working
// directory), or 0.
int ProgramIn(const std::string& dir) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  int found = 0;
  for (dirent* e = readdir(proc); e != nullptr; e = readdir(proc)) {
    const std::string pid = e->d_name;
    // Entries of /proc that are not all digits, such as "self", are not process directories.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    char cwd[4096] = {};
    // readlink adds no terminating zero, so the string below is built from the returned length n.
    const ssize_t n = readlink(("/proc/" + pid + "/cwd").c_str(), cwd, sizeof cwd - 1);
    // A process may end during the scan or refuse access, which gives n <= 0 and skips it. The
    // link holds a resolved absolute path, so `dir` must be given in that form to compare equal.
    if (n <= 0 || std::string(cwd, static_cast<size_t>(n)) != dir) continue;
    std::ifstream exe("/proc/" + pid + "/comm");
    std::string comm;
    std::getline(exe, comm);
    // The directory alone is not enough, as another process could be working there too. The loop
    // runs on after a hit, so with several matches the last one is returned.
    if (comm == "dezok") found = std::stoi(pid);
  }
  closedir(proc);
  return found;
}

std::string CommandLineOfProgramIn(const std::string& dir) {
  const int pid = ProgramIn(dir);
  if (pid == 0) return "";
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  // The arguments in cmdline are separated by zero bytes. Building from iterators keeps them all,
  // where a C string would end after the program name.
  return std::string(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
}

void InterruptProgramIn(const std::string& dir) {
  const int pid = ProgramIn(dir);
  // Stops here when nothing was found: kill with pid 0 would send the signal to the whole process
  // group, the test program included.
  ASSERT_NE(pid, 0) << "the running program was found";
  kill(pid, SIGINT);
}

TEST(UserBreak, AtThePasswordPrompt) {
  ProgramDir dir;
  RunOptions o;
  o.args = {"x", "-p", "arc"};
  // The prompt text is the signal that the program is waiting, so the interrupt cannot arrive
  // before the password is asked for.
  o.steps = {{"Enter password: ", [&] { InterruptProgramIn(dir.Path()); }, ""}};
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, Crlf(kBanner + "\n Enter password: \nControl-Break pressed\n"));
}

TEST(UserBreak, LeavesNoTemporaryFile) {
  // The member list has spilled to its file when the program waits for a
  // list file that is a pipe.
  ProgramDir dir;
  dir.Write("A.ZOK", "x");
  dir.Write("LONG", LongList());
  ASSERT_EQ(mkfifo(dir.HostPath("NAMES").c_str(), 0600), 0);
  int writer = -1;
  RunOptions o;
  // The order matters: @long has to be read and spilled before the program blocks on the pipe
  // behind @names.
  o.args = {"q", "a", "@long", "@names"};
  o.env = {{"ZOK_MEMORY", "74100"}};
  o.steps = {{"Extractor for ZOK archives", [&] {
                // The pipe opens for writing once the program reads it.
                for (int i = 0; i < 2000 && writer < 0; ++i) {
                  // A non-blocking open for writing fails while a pipe has no reader, so success
                  // proves that the program has reached this list file. The loop allows 2000 tries
                  // 5 ms apart, about 10 seconds.
                  writer = open(dir.HostPath("NAMES").c_str(), O_WRONLY | O_NONBLOCK);
                  if (writer < 0) usleep(5000);
                }
                ASSERT_GE(writer, 0) << "the program opened the list file";
                // Must come before the interrupt. It shows that a temporary file existed, without
                // which the final check would prove nothing.
                EXPECT_TRUE(HasTempFile(dir)) << "the list has spilled";
                InterruptProgramIn(dir.Path());
              },
              ""}};
  const RunResult r = dir.Run("dezok", o);
  // The write end stays open until the run is over; closing it earlier would give the program an
  // end of file and let it go on past the list.
  if (writer >= 0) close(writer);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, Crlf(kBanner + "\nControl-Break pressed\n"));
  EXPECT_FALSE(HasTempFile(dir));
}

TEST(Password, AbsentFromTheArgumentsWhileRunning) {
  ProgramDir dir;
  std::string seen;
  RunOptions o;
  // -p alone makes it wait at the prompt, after -pTopSecret was read.
  o.args = {"q", "-pTopSecret", "-p", "arc"};
  // The command line has to be captured while the program waits, since its /proc entry goes away
  // when it exits.
  o.steps = {{"Enter password: ", [&] { seen = CommandLineOfProgramIn(dir.Path()); }, "typed\n"}};
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 7);
  // Guards the check for TopSecret below, which an empty string from a failed search would also
  // pass.
  EXPECT_NE(seen.find("dezok"), std::string::npos) << "the running program was found";
  EXPECT_NE(seen.find("-p"), std::string::npos);
  EXPECT_EQ(seen.find("TopSecret"), std::string::npos);
  EXPECT_EQ(r.out, Crlf(kBanner + "\n Enter password: \n" + kUsage + "\n"));
}

}  // namespace

namespace {

// On a terminal: the password is read raw, without echo, to Enter; Ctrl-C
// typed there is the user break.
TEST(Terminal, PasswordIsNotEchoed) {
  ProgramDir dir;
  RunOptions o;
  o.terminal = true;
  o.args = {"q", "-p", "arc"};
  // The typed text holds a backspace and ends with a carriage return, the byte Enter sends on a
  // raw terminal. The expected output has no trace of either the letters or the erasing.
  o.steps = {{"Enter password: ", {}, "hid\bden\r"}};
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out, Crlf(kBanner + "\n Enter password: \n" + kUsage + "\n"));
}

TEST(Terminal, CtrlCAtThePromptIsTheUserBreak) {
  ProgramDir dir;
  RunOptions o;
  o.terminal = true;
  o.args = {"x", "-p", "arc"};
  // Byte 3 is what Ctrl-C sends. The break comes from the typed input here, not from a SIGINT sent
  // by the test as in the UserBreak tests, yet status and message must be the same.
  o.steps = {{"Enter password: ", {}, "ab\x03"}};
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, Crlf(kBanner + "\n Enter password: \nControl-Break pressed\n"));
}

}  // namespace
