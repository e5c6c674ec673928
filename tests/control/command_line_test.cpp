// ParseCommandLine step by step, in-process, in a directory of its own.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>
#include <vector>

#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/control/control.h"
#include "dezok/select/select.h"
#include "tests/control/work_dir.h"

namespace {

// Arguments as the process gets them: writable, with the program name.
class Argv {
 public:
  // All strings are stored before the first pointer is taken, because a growing vector moves its
  // strings and would leave earlier pointers dangling. The closing null pointer follows the
  // convention for main's argv.
  explicit Argv(const std::vector<std::string>& args) {
    storage_.push_back("dezok");
    storage_.insert(storage_.end(), args.begin(), args.end());
    for (std::string& s : storage_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  // Counts the program name but not the closing null pointer.
  int argc() const { return static_cast<int>(storage_.size()); }
  char** argv() { return pointers_.data(); }
  // Shows the same buffer the parser was given, so changes made through argv are visible here.
  // Index 0 is the program name.
  const std::string& raw(int i) const { return storage_[static_cast<size_t>(i)]; }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

// Rewinds first, so the result does not depend on where an earlier walk stopped, and copies each
// name before the next step replaces currentName.
std::vector<std::string> AllNames() {
  std::vector<std::string> names;
  RewindNames();
  while (NextName()) names.push_back(fileList.currentName);
  return names;
}

// Goes through the start of a run in order: memory, then run state, then the arguments. Tests that
// call it twice reset the program in between.
void Parse(Argv& args) {
  ReserveMemory();
  InitRunState();
  ParseCommandLine(args.argc(), args.argv());
}

// The arguments leave out the program name, which Argv adds. The remaining fields are the expected
// state, with names in list order and an empty text for a part that was not given.
struct LineCase {
  const char* what;
  std::vector<std::string> args;
  const char* command;
  const char* archive;
  const char* destination;
  std::vector<std::string> names;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

// The directory holds ARC.ZOK, A.ZOK, the directory OUT, LIST (a list
// file) and a file named "@HERE".
const LineCase kLineCases[] = {
    {"a name without extension gets .ZOK", {"x", "arc"}, "X", "ARC.ZOK", "", {"*.*"}},
    {"an extension is kept", {"x", "arc.old"}, "X", "ARC.OLD", "", {"*.*"}},
    {"only the name part is tested for a dot", {"x", "dir.d\\arc"}, "X", "DIR.D\\ARC.ZOK", "", {"*.*"}},
    {"the command word is kept whole", {"extract", "arc", "a.txt"}, "EXTRACT", "ARC.ZOK", "", {"A.TXT"}},
    {"a single argument is the archive", {"arc"}, "", "ARC.ZOK", "", {"*.*"}},
    {"no argument at all", {}, "", "", "", {}},
    {"a trailing backslash is the destination", {"x", "arc", "c:\\out\\"}, "X", "ARC.ZOK", "C:\\OUT\\", {"*.*"}},
    {"a drive is the destination", {"x", "arc", "d:"}, "X", "ARC.ZOK", "D:", {"*.*"}},
    {"a later destination replaces", {"x", "arc", "a:", "b:"}, "X", "ARC.ZOK", "B:", {"*.*"}},
    {"an existing directory is the destination for x", {"x", "arc", "out"}, "X", "ARC.ZOK", "OUT\\", {"*.*"}},
    {"and for e", {"e", "arc", "out"}, "E", "ARC.ZOK", "OUT\\", {"*.*"}},
    {"for t it is a member name", {"t", "arc", "out"}, "T", "ARC.ZOK", "", {"OUT"}},
    {"with a wildcard it is a mask", {"x", "arc", "ou?"}, "X", "ARC.ZOK", "", {"OU?"}},
    {"names are upper-cased, list names kept", {"x", "arc", "b.txt", "@list"}, "X", "ARC.ZOK", "",
     {"B.TXT", "one.txt", "Two.Doc"}},
    {"an existing @ name is a member name", {"x", "arc", "@here"}, "X", "ARC.ZOK", "", {"@HERE"}},
    {"switches anywhere", {"-y", "x", "/r", "arc", "a.txt", "-o+"}, "X", "ARC.ZOK", "", {"A.TXT"}},
    {"an existing first name with a dot drops the rest", {"a.zok", "x", "b.txt"}, "", "A.ZOK", "", {"*.*"}},
    {"a first name with a dot that does not exist", {"n.zok", "arc", "b.txt"}, "N.ZOK", "ARC.ZOK", "",
     {"B.TXT"}},
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, FillsTheOptions) {
  const LineCase& c = GetParam();
  // The parser's decisions depend on which files exist, so each row gets the same fresh set.
  WorkDir dir;
  dir.Write("ARC.ZOK", "x");
  // Makes a.zok as first word the archive, whereas n.zok, which does not exist, is taken as the
  // command.
  dir.Write("A.ZOK", "x");
  dir.MakeDirectory("OUT");
  // Mixed case in the list shows that its names are not upper-cased, unlike those typed on the
  // command line.
  dir.Write("LIST", "one.txt\r\nTwo.Doc\r\n");
  // Since this file exists, @here names a member instead of a list to read.
  dir.Write("@HERE", "");
  Argv args(c.args);
  Parse(args);
  EXPECT_STREQ(commandOptions.command, c.command) << c.what;
  EXPECT_STREQ(commandOptions.archiveName, c.archive) << c.what;
  EXPECT_STREQ(commandOptions.destinationPath, c.destination) << c.what;
  // Without an archive the list must stay empty and not even receive the default *.* mask.
  if (commandOptions.archiveName[0] != 0) {
    EXPECT_EQ(AllNames(), c.names) << c.what;
  } else {
    EXPECT_EQ(fileList.count, 0u) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Control, CommandLine, ::testing::ValuesIn(kLineCases));

TEST(CommandLine, SwitchesTakeEffectWhereverTheyStand) {
  WorkDir dir;
  // Valid switches stand among ignored spellings: -avx does nothing while -av- turns the check
  // off, and -fx leaves the effect of -f alone. The extra letter in -kbz does no harm.
  Argv args({"-kbz", "-avx", "-c-", "x", "-EMS-", "-f", "-u", "arc", "-v", "-y", "-r-", "-fx", "-Wtmp", "-o-",
             "-av-", "-pSecret"});
  Parse(args);
  EXPECT_TRUE(commandOptions.keepBroken);
  EXPECT_TRUE(commandOptions.noComments);
  EXPECT_FALSE(commandOptions.useExpandedMemory);
  EXPECT_TRUE(commandOptions.freshen);
  EXPECT_TRUE(commandOptions.update);
  EXPECT_TRUE(commandOptions.listAllVolumes);
  EXPECT_TRUE(commandOptions.assumeYes);
  EXPECT_FALSE(commandOptions.recurse) << "r- is ignored";
  EXPECT_TRUE(commandOptions.noAvCheck);
  EXPECT_EQ(commandOptions.overwriteMode, OverwriteMode::kNever);
  EXPECT_STREQ(commandOptions.workDir, "tmp\\") << "kept as typed, a backslash added";
  EXPECT_STREQ(commandOptions.password, "Secret");
  EXPECT_STREQ(commandOptions.command, "X");
  EXPECT_STREQ(commandOptions.archiveName, "ARC.ZOK");
}

TEST(CommandLine, IgnoredSwitchesChangeNothing) {
  WorkDir dir;
  // Nearly all of these are real switches with a letter too many or too few, such as -c-x for -c-
  // or -k for -kb.
  Argv args({"x", "-avx", "-c-x", "-emsx", "-fx", "-k", "-rx", "-ux", "-x", "-w", "arc"});
  Parse(args);
  // A fresh object supplies the defaults, so the test holds no copy of their values.
  const CommandOptions defaults;
  EXPECT_EQ(commandOptions.noAvCheck, defaults.noAvCheck);
  EXPECT_EQ(commandOptions.noComments, defaults.noComments);
  EXPECT_EQ(commandOptions.useExpandedMemory, defaults.useExpandedMemory);
  EXPECT_EQ(commandOptions.freshen, defaults.freshen);
  EXPECT_EQ(commandOptions.keepBroken, defaults.keepBroken);
  EXPECT_EQ(commandOptions.recurse, defaults.recurse);
  EXPECT_EQ(commandOptions.update, defaults.update);
  // The switch -x without a mask adds no entry.
  EXPECT_EQ(exclusionList.count, 0);
  EXPECT_STREQ(commandOptions.workDir, "") << "w alone: temporary files in the current directory";
}

TEST(CommandLine, PasswordIsWipedFromTheArguments) {
  WorkDir dir;
  Argv args({"x", "-pTopSecret", "arc"});
  Parse(args);
  EXPECT_STREQ(commandOptions.password, "TopSecret");
  // Index 2, because the program name and x come before the switch.
  const std::string& raw = args.raw(2);
  EXPECT_EQ(raw.substr(0, 2), "-p");
  EXPECT_EQ(raw.find("TopSecret"), std::string::npos);
  // Zeroing through the pointer does not shorten the string, so the search from index 2 looks at
  // each byte of the former password.
  EXPECT_EQ(raw.find_first_not_of('\0', 2), std::string::npos) << "every byte of it zero";
}

TEST(CommandLine, PasswordSwitchTextIsCutAt77) {
  WorkDir dir;
  const std::string typed(90, 'k');
  Argv args({"x", "-p" + typed, "arc"});
  Parse(args);
  // The switch keeps 77 characters, two fewer than the 79 that the prompt accepts.
  EXPECT_EQ(std::string(commandOptions.password), typed.substr(0, 77));
  // After -p a dash is the password itself, not a sign for off as in -c-.
  Argv dash({"x", "-p-", "arc"});
  // Clears what the first command line left, so the second password is not checked against old
  // state.
  ResetDezokForTests();
  Parse(dash);
  EXPECT_STREQ(commandOptions.password, "-");
}

TEST(CommandLine, ExclusionSwitchesAndArchiveDrive) {
  WorkDir dir;
  // The list's only mask has no line end and must still be read.
  dir.Write("EX.LST", "*.tmp");
  Argv args({"-x*.bak", "x", "d:arc", "-x@EX.LST"});
  Parse(args);
  // One mask comes from the switch itself and one from the list file.
  EXPECT_EQ(exclusionList.count, 2);
  EXPECT_TRUE(IsExcluded("DIR\\A.BAK"));
  EXPECT_TRUE(IsExcluded("B.TMP"));
  EXPECT_FALSE(IsExcluded("B.TXT"));
  EXPECT_STREQ(commandOptions.archiveName, "D:ARC.ZOK");
  // Drives count from 0 for A, so D is 3.
  EXPECT_EQ(commandOptions.archiveDrive, 3);
  EXPECT_EQ(commandOptions.workDrive, 2) << "the current drive C:";
}

}  // namespace
