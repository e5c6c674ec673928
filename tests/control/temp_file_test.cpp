// Temporary names and their creation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "dezok/base/dos_text.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/options.h"
#include "tests/control/work_dir.h"

namespace {

TEST(TempName, FirstFreeCombinationLastLetterFastest) {
  WorkDir dir;
  dir.MakeDirectory("W");
  char name[kNameBytes];
  ASSERT_NE(MakeTempName(name, ""), nullptr);
  EXPECT_STREQ(name, "$ZOK$_AA.AAA");
  dir.Write("W/$ZOK$_AA.AAA", "");
  dir.Write("W/$ZOK$_AA.AAB", "");
  ASSERT_NE(MakeTempName(name, "W\\"), nullptr);
  // AAA and AAB are taken in W, so the third combination is the first free one.
  EXPECT_STREQ(name, "W\\$ZOK$_AA.AAC");
  for (char c = 'A'; c <= 'Z'; ++c) dir.Write(std::string("W/$ZOK$_AA.AA") + c, "");
  ASSERT_NE(MakeTempName(name, "W\\"), nullptr);
  // With the last letter used up from A to Z, it goes back to A and the letter before it advances.
  EXPECT_STREQ(name, "W\\$ZOK$_AA.ABA");
}

TEST(TempName, APrefixTooLongForAnyName) {
  WorkDir dir;
  char name[kNameBytes];
  const std::string prefix(70, 'D');
  // The prefix of 71 characters and the 12 of the temporary name make 83, too many for a name. The
  // result is null, not a shortened name.
  EXPECT_EQ(MakeTempName(name, (prefix + "\\").c_str()), nullptr);
}

TEST(TempFile, CreatesNewAndNeverReusesAPlantedName) {
  WorkDir dir;
  dir.Write("victim", "keep");
  // The first candidate is a link to a file with contents. Opening it instead of creating a new
  // file would write through to "victim".
  ASSERT_EQ(symlink("victim", (dir.Path() / "$ZOK$_AA.AAA").c_str()), 0);
  char name[kNameBytes];
  const DosHandle h = CreateTempFile(name, "");
  // DOS gives handles 0 to 4 to the standard devices, so a newly opened file gets a higher one.
  ASSERT_GT(h, 4);
  EXPECT_STREQ(name, "$ZOK$_AA.AAB");
  ASSERT_EQ(DosWrite(h, "data", 4, nullptr), 4);
  DosClose(h, nullptr);
  std::ifstream victim(dir.Path() / "victim");
  std::string kept((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep");
}

TEST(TempFile, MovesOnOnlyWhenTheNameExists) {
  WorkDir dir;
  // The name appears between the test and the creation.
  FailDosCallForTests(DosCall::kCreateNew, 1, DosError::kFileExists, false);
  char name[kNameBytes];
  const DosHandle h = CreateTempFile(name, "");
  ASSERT_GT(h, 4);
  // The retry goes on to the next combination after the refused one.
  EXPECT_STREQ(name, "$ZOK$_AA.AAB");
  DosClose(h, nullptr);
}

TEST(TempFileDeathTest, AnyOtherFailureEndsWithStatus2) {
  WorkDir dir;
  // The block runs in a child process, so neither the exit nor the injected failure reaches the
  // other tests.
  EXPECT_EXIT(
      {
        FailDosCallForTests(DosCall::kCreateNew, 1, DosError::kAccessDenied, false);
        char name[kNameBytes];
        CreateTempFile(name, "");
      },
      ::testing::ExitedWithCode(2), "");
}

struct PartCase {
  const char* path;
  const char* namePart;
};

// The name starts after the last slash or backslash, whichever comes later. A colon counts only as
// the second character, after a drive letter, so "A:B:C" gives "B:C". A path ending in a backslash
// has an empty name part.
TEST(NameParts, NamePartOf) {
  const PartCase cases[] = {
      {"C:FILE", "FILE"}, {"DIR\\SUB\\FILE", "FILE"}, {"FILE", "FILE"},
      {"C:\\DIR\\", ""},  {"A:B:C", "B:C"},           {"D:\\X.ZOK", "X.ZOK"},
      {"../ARC.ZOK", "ARC.ZOK"}, {"DIR/SUB\\FILE", "FILE"}, {"DIR\\SUB/FILE", "FILE"},
  };
  for (const PartCase& c : cases) EXPECT_STREQ(NamePartOf(c.path), c.namePart) << c.path;
}

// The extension is given without its dot.
struct ExtensionCase {
  const char* name;
  const char* extension;
  const char* result;
};

TEST(NameParts, ReplaceExtension) {
  const ExtensionCase cases[] = {
      {"ARC.Z01", "ZOK", "ARC.ZOK"},
      {"ARC", "EXE", "ARC.EXE"},
      {"DIR.D\\ARC", "Z00", "DIR.D\\ARC.Z00"},  // a "." in a directory starts no extension
      {"ARC.", "ZOK", "ARC.ZOK"},
  };
  for (const ExtensionCase& c : cases) {
    // The name is changed in place and may grow, as "ARC" does to "ARC.EXE", so it needs the full
    // buffer and not just the length of the text.
    char name[kNameBytes] = {};
    std::strcpy(name, c.name);
    ReplaceExtension(name, c.extension);
    EXPECT_STREQ(name, c.result) << c.name;
  }
  char full[kNameBytes] = {};
  // A name already at the limit has no room even for the dot, so its length must stay the same.
  std::memset(full, 'N', kMaxNameChars);
  ReplaceExtension(full, "ZOK");
  EXPECT_EQ(std::strlen(full), static_cast<size_t>(kMaxNameChars)) << "cut to the buffer";
}

}  // namespace
