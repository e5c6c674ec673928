// DOS names over the host: lookup, separators, drives, devices, code page.
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "tests/platform/fixture.h"

namespace {

struct NameCase {
  const char* what;
  const char* dosName;
  const char* expected;  // the file's bytes, or "<error N>"
};

const NameCase kNameCases[] = {
    {"case is ignored", "readme.txt", "top"},
    {"upper case too", "README.TXT", "top"},
    {"backslash separates", "docs\\a.txt", "in docs"},
    {"slash separates", "DOCS/A.TXT", "in docs"},
    {"absolute with drive", "C:\\Docs\\A.Txt", "in docs"},
    {"drive without root is the current directory", "c:readme.txt", "top"},
    {"dot and dot-dot", "docs\\.\\..\\README.TXT", "top"},
    {"dot-dot stops at the root", "\\..\\..\\readme.txt", "top"},
    {"drive D maps to its folder", "d:\\x.txt", "on d"},
    {"unknown drive", "Q:\\readme.txt", "<error 3>"},
    {"missing directory", "nope\\a.txt", "<error 3>"},
    {"missing file", "docs\\b.txt", "<error 2>"},
    {"a file is no directory", "readme.txt\\a.txt", "<error 3>"},
};

class Names : public PlatformTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Names, OpenFindsTheHostFile) {
  dir_.Write("ReadMe.TXT", "top");
  dir_.Write("Docs/a.txt", "in docs");
  dir_.Write("D/X.TXT", "on d");
  EXPECT_EQ(ReadDos(GetParam().dosName), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lookup, Names, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return CaseName(info.param.what); });

class Devices : public PlatformTest, public ::testing::WithParamInterface<const char*> {};

// Device names reach no file, in any directory and with any extension.
TEST_P(Devices, AreCharacterDevicesThatTakeOutput) {
  DosError err = DosError::kNone;
  for (bool create : {true, false}) {
    DosHandle h = create ? DosCreateNew(GetParam(), 0, &err) : DosOpen(GetParam(), DosAccess::kWrite, DosShare::kCompatible, &err);
    ASSERT_NE(h, kNoHandle) << GetParam();
    EXPECT_TRUE(DosIsCharacterDevice(h));
    EXPECT_EQ(DosWrite(h, "data", 4, &err), 4);
    EXPECT_TRUE(DosClose(h, &err));
  }
  EXPECT_TRUE(dir_.List() == std::vector<std::string>{"D"}) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(DosNames, Devices,
                         ::testing::Values("NUL", "nul.txt", "DOCS\\CON", "C:\\any\\where\\nul", "aux", "PRN.DAT",
                                           "CLOCK$", "com1", "COM4.X", "lpt1", "LPT3.TXT"),
                         [](const auto& info) { return CaseName(info.param) + "_" + std::to_string(info.index); });

TEST_F(PlatformTest, NamesThatOnlyLookLikeDevicesAreFiles) {
  for (const char* name : {"COM5", "LPT4.TXT", "NULL", "CONX.TXT", "XNUL"}) {
    DosError err = DosError::kNone;
    DosHandle h = DosCreate(name, 0, &err);
    ASSERT_NE(h, kNoHandle) << name;
    EXPECT_FALSE(DosIsCharacterDevice(h)) << name;
    EXPECT_GE(h, 5);
    DosClose(h, &err);
  }
  EXPECT_EQ(dir_.List().size(), 6u);
}

TEST_F(PlatformTest, Cp437NamesBecomeUtf8AndAreFoundAgain) {
  // 0x8E A-umlaut, 0x94 o-umlaut, 0xE1 sharp s; 0x84/0x99 are the other cases.
  ASSERT_TRUE(WriteDos("\x8E\x94\xE1.TXT", "umlauts"));
  EXPECT_TRUE(dir_.Exists("\xC3\x84\xC3\xB6\xC3\x9F.TXT"));
  EXPECT_EQ(ReadDos("\x84\x99\xE1.txt"), "umlauts");
  // A host name in UTF-8 comes back as CP437 bytes.
  dir_.Write("\xE2\x95\x94x.txt", "box");  // U+2554, CP437 0xC9
  DosFindData found;
  DosError err = DosError::kNone;
  ASSERT_TRUE(DosFindFirst("\xC9*.*", 0, &found, &err));
  EXPECT_STREQ(found.name, "\xC9x.txt");
  // Control bytes in a DOS name are stored as their glyphs.
  ASSERT_TRUE(WriteDos("\x1B[1m.TXT", "esc"));
  EXPECT_TRUE(dir_.Exists("\xE2\x86\x90[1m.TXT"));
  EXPECT_EQ(ReadDos("\x1B[1m.txt"), "esc");
}

TEST_F(PlatformTest, HostNamesWithoutCp437FormAreNotListed) {
  dir_.Write("\xE6\x97\xA5.txt", "");   // a CJK character
  dir_.Write("bad\xFF.txt", "");        // not UTF-8
  dir_.Write("\xC0\xAF.txt", "");       // an overlong "/"
  dir_.Write("ok.txt", "");
  DosFindData found;
  DosError err = DosError::kNone;
  ASSERT_TRUE(DosFindFirst("*.TXT", 0, &found, &err));
  EXPECT_STREQ(found.name, "ok.txt");
  EXPECT_FALSE(DosFindNext(&found, &err));
  EXPECT_EQ(err, DosError::kNoMoreFiles);
}

TEST_F(PlatformTest, CurrentDirectoryFollowsChanges) {
  dir_.Write("A/B/F.TXT", "f");
  char cwd[80];
  DosError err = DosError::kNone;
  ASSERT_TRUE(DosCurrentDirectory(2, cwd, &err));
  EXPECT_STREQ(cwd, "");
  ASSERT_TRUE(DosChangeDirectory("a\\b", &err));
  ASSERT_TRUE(DosCurrentDirectory(2, cwd, &err));
  EXPECT_STREQ(cwd, "A\\B");
  EXPECT_EQ(ReadDos("f.txt"), "f");
  EXPECT_EQ(ReadDos("..\\B\\F.TXT"), "f");
  // The host follows, so that started programs share it.
  char host[4096];
  ASSERT_NE(getcwd(host, sizeof host), nullptr);
  EXPECT_EQ(std::string(host), dir_.HostPath("A/B"));
  EXPECT_FALSE(DosChangeDirectory("nothere", &err));
  EXPECT_EQ(err, DosError::kPathNotFound);
  EXPECT_FALSE(DosCurrentDirectory(16, cwd, &err));
  EXPECT_EQ(err, DosError::kInvalidDrive);
  EXPECT_EQ(DosCurrentDrive(), 2);
}

TEST_F(PlatformTest, DrivesAndTheirMedia) {
  setenv("ZOK_REMOVABLE", "d", 1);
  ResetPlatformForTests();
  EXPECT_EQ(DosDriveIsRemovable(2), 0);
  EXPECT_EQ(DosDriveIsRemovable(3), 1);
  EXPECT_EQ(DosDriveIsRemovable(0), -1);
  unsetenv("ZOK_REMOVABLE");
}

}  // namespace

namespace {

TEST_F(PlatformTest, CaseInsensitiveLookupSeesEveryChange) {
  DosError err = DosError::kNone;
  // A name looked up before the host makes it is found once it exists.
  EXPECT_EQ(ReadDos("late.txt"), "<error 2>");
  dir_.Write("LATE.TXT", "late");
  EXPECT_EQ(ReadDos("late.txt"), "late");
  // Names the layer makes, removes and renames, in a directory it reads
  // through its index.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(WriteDos(("Mixed" + std::to_string(i) + ".Txt").c_str(), std::to_string(i)));
  EXPECT_EQ(ReadDos("MIXED7.TXT"), "7");
  ASSERT_TRUE(DosDelete("mixed7.txt", &err));
  EXPECT_EQ(ReadDos("MIXED7.TXT"), "<error 2>");
  ASSERT_TRUE(DosRename("MIXED8.TXT", "Other.Txt", &err));
  EXPECT_EQ(ReadDos("OTHER.TXT"), "8");
  EXPECT_EQ(ReadDos("mixed8.txt"), "<error 2>");
  ASSERT_TRUE(DosMakeDirectory("NewDir", &err));
  ASSERT_TRUE(WriteDos("newdir\\Inner.Txt", "in"));
  EXPECT_EQ(ReadDos("NEWDIR\\INNER.TXT"), "in");
}

}  // namespace

namespace {

// Names built from the pieces that could climb out of a drive: whatever an
// archive names, what the layer creates stays inside the drive's folder.
TEST_F(PlatformTest, NoNameReachesOutsideItsDrive) {
  dir_.MakeDirectory("ROOT");
  setenv("ZOK_DRIVES", ("C=" + dir_.HostPath("ROOT")).c_str(), 1);
  ResetPlatformForTests();
  const char* const kPieces[] = {"..", ".", "\\", "/", "A", "b", "NUL", "x.txt", ":", "C:", "\x1b", "\xff", "...", "D:", "*"};
  std::mt19937 rng(1234);
  DosError err = DosError::kNone;
  for (int round = 0; round < 3000; ++round) {
    std::string name;
    const int pieces = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < pieces; ++i) name += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
    if (rng() % 2) {
      DosMakeDirectory(name.c_str(), &err);
    } else {
      DosHandle h = DosCreateNew(name.c_str(), 0, &err);
      if (h != kNoHandle) DosClose(h, &err);
    }
  }
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"D", "ROOT"})) << "seed 1234";
  EXPECT_EQ(dir_.List("D"), std::vector<std::string>{});
  EXPECT_FALSE(dir_.List("ROOT").empty());
}

}  // namespace
