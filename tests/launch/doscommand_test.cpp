// The host's command interpreter: its five built-in commands with DOS's
// wildcard rules and messages, programs and batch files.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/launch/launch_fixture.h"

namespace {

// Starts the doscommand program in fresh temporary directories and compares what it prints and
// which files remain with exact expectations. Each row of the three tables gets its own directory,
// so no case sees files left by the one before it. The rows build the files, folders, link or FIFO
// first, run one command, and then look at the result from the host's side. The remaining tests
// cover batch files, started programs and the question asked before deleting everything.
struct CommandCase {
  const char* what;
  std::vector<std::string> files;    // created with the content "x" ("/" separated)
  std::vector<std::string> folders;
  std::vector<std::string> args;     // after the program name
  const char* out;                   // standard output, exactly
  // Names at the top level only: a row that works inside folder d lists just "d" here, not what
  // became of the file in it.
  std::vector<std::string> after;    // the directory's entries afterwards (sorted)
};

// Wildcards in a REN target take characters from the source name. For abc.txt and ?x?.* the first
// ? keeps a, x replaces b, the second ? keeps c and * keeps txt, which gives axc.txt. In DEL,
// ?.txt matches a.txt but not ab.txt.
const CommandCase kCommands[] = {
    {"REN renames", {"a.txt"}, {}, {"/C", "REN", "a.txt", "b.txt"}, "", {"b.txt"}},
    {"REN ignores case and trailing blanks", {"morvika1.inc"}, {}, {"/C", "REN", "MORVIKA1.INC", "dz.exe", "", ""},
     "", {"dz.exe"}},
    {"REN of a missing file", {"a.txt"}, {}, {"/C", "REN", "x.txt", "y.txt"},
     "Duplicate file name or file not found\r\n", {"a.txt"}},
    {"REN onto an existing name", {"a.txt", "b.txt"}, {}, {"/C", "REN", "a.txt", "b.txt"},
     "Duplicate file name or file not found\r\n", {"a.txt", "b.txt"}},
    {"REN with wildcards", {"x.dat", "y.dat", "z.txt"}, {}, {"/C", "REN", "*.dat", "*.exe"}, "",
     {"x.exe", "y.exe", "z.txt"}},
    {"REN with ?", {"abc.txt"}, {}, {"/C", "REN", "abc.txt", "?x?.*"}, "", {"axc.txt"}},
    {"REN in a folder", {"d/a.txt"}, {}, {"/C", "REN", "d\\a.txt", "b.txt"}, "", {"d"}},
    {"REN needs two names", {"a.txt"}, {}, {"/C", "REN", "a.txt"}, "Required parameter missing\r\n", {"a.txt"}},
    {"REN target with a path", {"a.txt"}, {"d"}, {"/C", "REN", "a.txt", "d\\b.txt"}, "Invalid parameter\r\n",
     {"a.txt", "d"}},
    {"REN does not rename directories", {}, {"d"}, {"/C", "REN", "d", "e"},
     "Duplicate file name or file not found\r\n", {"d"}},
    {"DEL by extension", {"a.hex", "B.HEX", "c.hog"}, {}, {"/C", "DEL", "*.hex"}, "", {"c.hog"}},
    {"DEL never removes directories", {"a.exe"}, {"dir.exe"}, {"/C", "DEL", "*.exe"}, "", {"dir.exe"}},
    {"DEL with ?", {"a.txt", "ab.txt"}, {}, {"/C", "DEL", "?.txt"}, "", {"ab.txt"}},
    {"DEL of nothing", {"a.txt"}, {}, {"/C", "DEL", "*.mod"}, "File not found\r\n", {"a.txt"}},
    {"DEL in a folder", {"d/a.inh", "a.inh"}, {}, {"/C", "DEL", "d\\*.inh"}, "", {"a.inh", "d"}},
    {"DEL needs a name", {}, {}, {"/C", "DEL"}, "Required parameter missing\r\n", {}},
    {"RD of an empty folder", {}, {"data"}, {"/C", "RD", "data"}, "", {}},
    {"RD ignores case", {}, {"data"}, {"/C", "rd", "DATA"}, "", {}},
    {"RD of a folder with files", {"data/SAVE.DAT"}, {}, {"/C", "RD", "data"},
     "Invalid path, not directory, or directory not empty\r\n", {"data"}},
    {"RD of a file", {"data"}, {}, {"/C", "RD", "data"}, "Invalid path, not directory, or directory not empty\r\n",
     {"data"}},
    {"RD of nothing", {}, {}, {"/C", "RD", "data"}, "Invalid path, not directory, or directory not empty\r\n", {}},
    {"CD into a folder", {}, {"data"}, {"/C", "CD", "data"}, "", {"data"}},
    {"CD to a missing folder", {}, {}, {"/C", "CD", "data"}, "Invalid directory\r\n", {}},
    {"CD shows the directory", {}, {}, {"/C", "CD"}, "C:\\\r\n", {}},
    {"CLS clears the screen", {}, {}, {"/C", "CLS"}, "\x1b[2J\x1b[H", {}},
    {"/C joined to the command", {}, {}, {"/CCLS"}, "\x1b[2J\x1b[H", {}},
    {"unknown command", {}, {}, {"/C", "NOSUCH", "x"}, "Bad command or file name\r\n", {}},
    {"not a program file", {"tool.dat"}, {}, {"/C", "tool.dat"}, "Bad command or file name\r\n", {"tool.dat"}},
    {"no /C runs nothing", {"a.txt"}, {}, {"DEL", "a.txt"}, "", {"a.txt"}},
};

TEST(DosCommand, BuiltInCommands) {
  for (const CommandCase& c : kCommands) {
    SCOPED_TRACE(c.what);
    ProgramDir dir;
    for (const std::string& d : c.folders) dir.MakeDirectory(d);
    // A name such as d/a.txt also brings its folder into being, so those rows leave the folders
    // list empty.
    for (const std::string& f : c.files) dir.Write(f, "x");
    const RunResult r = dir.Run("doscommand", c.args);
    // A refused command also ends with status 0, and its message goes to standard output. The text
    // is therefore what tells success from failure.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.List(), c.after);
  }
}

// One protected file does not stop DEL: b.exe is still removed, and the message appears once
// although two names matched.
TEST(DosCommand, ReadOnlyFilesAreNotDeleted) {
  ProgramDir dir;
  dir.Write("a.exe", "x");
  dir.Write("b.exe", "x");
  // On the host, removing a file needs write permission on its directory, not on the file. The
  // refusal must therefore come from the interpreter's own check of the mode.
  ASSERT_EQ(chmod(dir.HostPath("a.exe").c_str(), 0444), 0);
  const RunResult r = dir.Run("doscommand", {"/C", "DEL", "*.exe"});
  EXPECT_EQ(r.out, "Access denied\r\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.exe"});
}

TEST(DosCommand, BatchFileRunsLineByLine) {
  // CD.. with the word ended by the dot; the directory is the interpreter's
  // own and follows each line.
  ProgramDir dir;
  dir.MakeDirectory("sub");
  dir.Write("sub/a.hex", "x");
  dir.Write("go.bat", "@CD sub\r\nCD\r\ndel *.hex\r\n\r\nCD..\r\ncd\r\nnosuch\r\n");
  // The extra argument after the batch file's name changes nothing in the output.
  const RunResult r = dir.Run("doscommand", {"/C", "C:\\GO.BAT", "ignored"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "C:\\sub\r\nC:\\\r\nBad command or file name\r\n");
  // The file is gone from sub, so the wildcard was resolved against the directory set by the first
  // line.
  EXPECT_EQ(dir.List("sub"), std::vector<std::string>{});
}

// The batch file calls itself by its name without extension. Without a limit on nesting the run
// would never end; reaching the limit prints nothing and still gives status 0.
TEST(DosCommand, BatchFilesNestOnlyToAFixedDepth) {
  ProgramDir dir;
  dir.Write("loop.bat", "loop\r\n");
  const RunResult r = dir.Run("doscommand", {"/C", "loop"});
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST(DosCommand, RunsProgramsWithTheirArguments) {
  ProgramDir dir;
  // The file holds a real built program, because the interpreter has to start it. IM is typed
  // without extension and in capitals, yet finds im.exe.
  dir.Write("im.exe", ProgramBytes("im"));
  const RunResult r = dir.Run("doscommand", {"/C", "IM", "menu", "morvika", "-q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("program: C:\\IM.EXE\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("arguments: menu morvika -q\r\n"), std::string::npos) << r.out;
}

TEST(DosCommand, DeleteAllAsksFirst) {
  ProgramDir dir;
  dir.Write("a.txt", "x");
  RunOptions no;
  no.args = {"/C", "DEL", "*.*"};
  no.input = "n\n";
  RunResult r = dir.Run("doscommand", no);
  // The answer read from input is not echoed, so only the two lines of the question appear.
  EXPECT_EQ(r.out, "All files in directory will be deleted!\r\nAre you sure (Y/N)?\r\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
  // Same command in the same directory with only the answer changed, so the deletion can come from
  // nothing but the y.
  RunOptions yes = no;
  yes.input = "y\n";
  r = dir.Run("doscommand", yes);
  EXPECT_EQ(dir.List(), std::vector<std::string>{});
}

// A folder of the current directory that is a link to another folder: no
// command acts through it, and the folder it points to keeps its files.
struct LinkCase {
  const char* what;
  std::vector<std::string> args;
  const char* out;
};

// The messages are those of the matching kCommands rows for things that do not exist or cannot be
// used: a link is treated as no folder at all, with no message of its own.
const LinkCase kLinkCases[] = {
    {"DEL through the link", {"/C", "DEL", "lnk\\*.hex"}, "File not found\r\n"},
    {"REN through the link", {"/C", "REN", "lnk\\a.hex", "b.hex"}, "Duplicate file name or file not found\r\n"},
    {"CD into the link", {"/C", "CD", "lnk"}, "Invalid directory\r\n"},
    {"RD of the link", {"/C", "RD", "lnk"}, "Invalid path, not directory, or directory not empty\r\n"},
    {"a program behind the link", {"/C", "lnk\\tool"}, "Bad command or file name\r\n"},
};

TEST(DosCommand, LinkedFoldersAreNotFollowed) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.what);
    ProgramDir dir;
    ProgramDir outside;
    outside.Write("a.hex", "kept");
    // A program that could really be started, so that the failure in the last row is due to the
    // link and not to the file's contents.
    outside.Write("tool.com", ProgramBytes("im"));
    std::filesystem::create_directory_symlink(outside.Path(), dir.HostPath("lnk"));
    const RunResult r = dir.Run("doscommand", c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    // Both sides are checked: the target keeps its files and the link itself is still there, even
    // after RD.
    EXPECT_EQ(outside.List(), (std::vector<std::string>{"a.hex", "tool.com"}));
    EXPECT_EQ(outside.Read("a.hex"), "kept");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"lnk"});
  }
}

// A FIFO under a program's or a batch file's name is not waited on: it is
// no file to start or read.
struct FifoCase {
  const char* what;
  const char* fifo;
  const char* command;
  const char* out;
};

// The two rows differ in output: a FIFO named as a batch file counts as an unknown command, while
// one named as a program ends without any message.
const FifoCase kFifoCases[] = {
    {"a batch file", "wait.bat", "wait", "Bad command or file name\r\n"},
    {"a program", "im.exe", "im", ""},
};

TEST(DosCommand, AFifoIsNotWaitedFor) {
  for (const FifoCase& c : kFifoCases) {
    SCOPED_TRACE(c.what);
    ProgramDir dir;
    // Nothing ever opens the other end, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(mkfifo(dir.HostPath(c.fifo).c_str(), 0644), 0);
    RunOptions o;
    o.args = {"/C", c.command};
    // Turns a hang into a failed check on killed instead of a test run that never finishes.
    o.killAfterSeconds = 20;
    const RunResult r = dir.Run("doscommand", o);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace
