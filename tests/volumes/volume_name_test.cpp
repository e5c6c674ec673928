// Next volume names, by the reader (DeriveNextVolumeName on archiveName)
// and by the writer (NextVolumeName), over one table; the extension rule
// of the first-volume search (ReplaceExtension); removable drives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dezok/archive/archive.h"
#include "dezok/base/dos_text.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/options.h"
#include "dezok/select/select.h"
#include "platform/platform.h"
#include "writer/volumes.h"

namespace {

// One row of the shared table. Both suites start from name and must arrive at next; what is only
// printed when a row fails.
struct NameCase {
  const char* what;
  const char* name;
  const char* next;
};

// The last two characters count from 00 to 99 and carry into the first one. NAME.Z99 wraps to 00
// and raises Z to the next character code, which is [. A first character of 9 would become a colon
// that way, so 999 goes to A00 instead. A name with no extension gets a lower-case z, while an
// empty extension gets a capital Z.
const NameCase kNames[] = {
    {"first volume", "NAME.ZOK", "NAME.Z00"},
    {"digits count up", "NAME.Z00", "NAME.Z01"},
    {"carry into the tens", "NAME.Z09", "NAME.Z10"},
    {"carry past 99 raises the first character", "NAME.Z99", "NAME.[00"},
    {"a digit first character passing 9 becomes A", "NAME.999", "NAME.A00"},
    {"digit first character carries like the others", "NAME.099", "NAME.100"},
    {"self-extracting first volume", "NAME.EXE", "NAME.Z00"},
    {"exe in lower case", "name.exe", "name.Z00"},
    {"empty extension", "NAME.", "NAME.Z00"},
    {"no extension", "NAME", "NAME.z00"},
    {"one character", "NAME.Z", "NAME.Z00"},
    {"two characters", "NAME.Z1", "NAME.Z00"},
    {"any other extension keeps its first character", "NAME.TXT", "NAME.T00"},
    {"digits beyond the third are kept", "NAME.A12B", "NAME.A13B"},
    {"dot in a directory, name without extension", "DIR.D\\NAME", "DIR.D\\NAME.z00"},
    {"dot in a directory, name with extension", "DIR.D\\NAME.ZOK", "DIR.D\\NAME.Z00"},
    {"drive and directory with dots", "C:\\A.B\\C.D\\SET", "C:\\A.B\\C.D\\SET.z00"},
    {"drive without directory", "A:SET.Z05", "A:SET.Z06"},
};

class NextName : public ::testing::TestWithParam<NameCase> {};

// The reader's function takes no argument and returns nothing: it rewrites the global archiveName
// in place, so the test loads the name there and reads the answer back from the same buffer.
TEST_P(NextName, ReaderDerivesIt) {
  const NameCase& c = GetParam();
  // The options are global and outlive a test, so each row starts from fresh ones.
  commandOptions = CommandOptions{};
  std::strcpy(commandOptions.archiveName, c.name);
  DeriveNextVolumeName();
  EXPECT_STREQ(commandOptions.archiveName, c.next) << c.what;
}

// The writer returns a new string and leaves the global options alone. Sharing the table ties the
// two together: if they disagreed on a row, the reader would ask for a volume the writer never
// made.
TEST_P(NextName, WriterNamesItTheSame) {
  const NameCase& c = GetParam();
  EXPECT_EQ(NextVolumeName(c.name), c.next) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Volumes, NextName, ::testing::ValuesIn(kNames));

TEST(NextName, CutsAtTheNameBufferAndNeverOverruns) {
  commandOptions = CommandOptions{};
  // 79 characters without an extension: ".zok" and the count cannot fit.
  const std::string longName(kMaxNameChars, 'N');
  std::strcpy(commandOptions.archiveName, longName.c_str());
  DeriveNextVolumeName();
  // The length and the text are both compared: a name that fills the buffer stays as it was, with
  // no character dropped to make room for an extension.
  EXPECT_EQ(std::strlen(commandOptions.archiveName), size_t(kMaxNameChars));
  EXPECT_EQ(std::string(commandOptions.archiveName), longName);
}

struct ExtensionCase {
  const char* name;
  const char* extension;
  const char* result;
};

// A dot counts as the start of an extension only after the last separator. In DIR.D\NAME the dot
// belongs to the directory, so the extension is added at the end and not put in place of D\NAME.
TEST(ReplaceExtension, TakesTheLastComponentOnly) {
  const ExtensionCase cases[] = {
      {"SET.Z01", "ZOK", "SET.ZOK"},
      {"SET", "EXE", "SET.EXE"},
      {"DIR.D\\NAME", "ZOK", "DIR.D\\NAME.ZOK"},
      {"DIR.D\\NAME.Z00", "EXE", "DIR.D\\NAME.EXE"},
      {"C:X.Y\\SET.", "ZOK", "C:X.Y\\SET.ZOK"},
  };
  for (const ExtensionCase& c : cases) {
    // The function edits the name in place and may lengthen it (SET becomes SET.EXE), so it gets a
    // buffer of the full name size and not one cut to the input.
    char name[kNameBytes] = {};
    std::strcpy(name, c.name);
    ReplaceExtension(name, c.extension);
    EXPECT_STREQ(name, c.result) << c.name;
  }
}

}  // namespace

namespace {

TEST(DriveIsRemovable, AnswersFromTheMachinesDrives) {
  setenv("ZOK_DRIVES", "A=/tmp;C=/tmp;D=/tmp", 1);
  setenv("ZOK_REMOVABLE", "AB", 1);  // B is removable but does not exist
  // The reset comes after the variables are set, so that the drives are worked out from the new
  // values. Drive numbers count from 0 for A.
  ResetPlatformForTests();
  EXPECT_EQ(DriveIsRemovable(0), 1);   // A: removable
  EXPECT_EQ(DriveIsRemovable(1), 0);   // B: no such drive
  EXPECT_EQ(DriveIsRemovable(2), 0);   // C: fixed
  EXPECT_EQ(DriveIsRemovable(3), 0);   // D: fixed
  EXPECT_EQ(DriveIsRemovable(25), 0);  // Z: no such drive
  // Both variables are removed and the platform reset once more, or later tests in this process
  // would run with these drives.
  unsetenv("ZOK_DRIVES");
  unsetenv("ZOK_REMOVABLE");
  ResetPlatformForTests();
}

}  // namespace
