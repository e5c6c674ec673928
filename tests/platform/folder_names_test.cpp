// The calls on one name inside a held folder: names are found ignoring
// case, a link at the name is never followed, a replacement takes the old
// file's name only when asked and leaves its other names alone, and the
// case-insensitive index keeps up with the layer's own changes and sees
// another program's.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "tests/platform/fixture.h"

namespace {

class FolderNames : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    dir_.MakeDirectory("out");
    dir_.MakeDirectory("outside");
    dir_.Write("outside/t.txt", "outside");
    out_ = DosOpenFolder("OUT", nullptr);  // case ignored
    ASSERT_TRUE(IsOpenFolder(out_));
  }
  void TearDown() override {
    DosCloseFolder(out_);
    PlatformTest::TearDown();
  }
  std::string Written(DosHandle h, const std::string& text) {
    EXPECT_EQ(DosWrite(h, text.data(), static_cast<uint32_t>(text.size()), nullptr), int32_t(text.size()));
    EXPECT_TRUE(DosClose(h, nullptr));
    return text;
  }
  DosFolder out_;
};

TEST_F(FolderNames, CreateNewSeesEveryFormOfTheName) {
  dir_.Write("out/readme.txt", "old");
  ASSERT_EQ(symlink("../outside/t.txt", dir_.HostPath("out/link.txt").c_str()), 0);
  ASSERT_EQ(symlink("../outside/none.txt", dir_.HostPath("out/dangling.txt").c_str()), 0);
  for (const char* taken : {"README.TXT", "Link.Txt", "DANGLING.TXT"}) {
    DosError err = DosError::kNone;
    EXPECT_EQ(DosCreateNewIn(out_, taken, 0, &err), kNoHandle) << taken;
    EXPECT_EQ(err, DosError::kFileExists) << taken;
  }
  for (const char* bad : {"", ".", "..", "A\\B", "C:X", "SUB/X"}) {
    EXPECT_EQ(DosCreateNewIn(out_, bad, 0, nullptr), kNoHandle) << bad;
  }
  Written(DosCreateNewIn(out_, "NEW.TXT", kAttrReadOnly, nullptr), "new");
  EXPECT_EQ(dir_.Read("out/NEW.TXT"), "new");
  uint16_t attributes = 0;
  ASSERT_TRUE(DosGetAttributes("OUT\\NEW.TXT", &attributes, nullptr));
  EXPECT_NE(attributes & kAttrReadOnly, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.HostPath("outside/none.txt")));
}

TEST_F(FolderNames, FindAndDeleteNeverFollowALink) {
  ASSERT_EQ(symlink("../outside/t.txt", dir_.HostPath("out/link.txt").c_str()), 0);
  ASSERT_EQ(symlink("../outside", dir_.HostPath("out/dir").c_str()), 0);
  DosEntryInfo info;
  ASSERT_TRUE(DosFindIn(out_, "LINK.TXT", &info, nullptr));
  EXPECT_TRUE(info.isLink);
  EXPECT_FALSE(IsOpenFolder(DosOpenSubfolder(out_, "DIR", nullptr)));
  EXPECT_FALSE(DosMakeFolderIn(out_, "Dir", nullptr));
  EXPECT_TRUE(DosDeleteIn(out_, "LINK.TXT", nullptr));
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.HostPath("out/link.txt")));
  EXPECT_EQ(dir_.Read("outside/t.txt"), "outside");
  DosError err = DosError::kNone;
  EXPECT_FALSE(DosFindIn(out_, "GONE.TXT", &info, &err));
  EXPECT_EQ(err, DosError::kFileNotFound);
}

TEST_F(FolderNames, AReplacementTakesTheNameOnlyWhenAsked) {
  dir_.Write("outside/h.txt", "other name");
  ASSERT_EQ(chmod(dir_.HostPath("outside/h.txt").c_str(), 0640), 0);
  ASSERT_EQ(link(dir_.HostPath("outside/h.txt").c_str(), dir_.HostPath("out/h.txt").c_str()), 0);
  const DosHandle h = DosCreateReplacementIn(out_, "H.TXT", "$NEW", 0, nullptr);
  ASSERT_NE(h, kNoHandle);
  Written(h, "replacement");
  EXPECT_EQ(dir_.Read("out/h.txt"), "other name");  // not yet
  ASSERT_TRUE(DosReplaceIn(out_, "$NEW", "H.TXT", nullptr));
  EXPECT_EQ(dir_.Read("out/h.txt"), "replacement");
  EXPECT_EQ(dir_.Read("outside/h.txt"), "other name");
  EXPECT_EQ(dir_.List("out"), std::vector<std::string>{"h.txt"});  // the old name's case, no twin
  struct stat st;
  ASSERT_EQ(stat(dir_.HostPath("out/h.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FolderNames, NothingReplacesALinkAFolderOrAReadOnlyFile) {
  ASSERT_EQ(symlink("../outside/t.txt", dir_.HostPath("out/link.txt").c_str()), 0);
  dir_.MakeDirectory("out/sub");
  dir_.Write("out/ro.txt", "read-only");
  ASSERT_EQ(chmod(dir_.HostPath("out/ro.txt").c_str(), 0444), 0);
  for (const char* name : {"LINK.TXT", "SUB", "RO.TXT"}) {
    DosError err = DosError::kNone;
    EXPECT_EQ(DosCreateReplacementIn(out_, name, "$NEW", 0, &err), kNoHandle) << name;
    EXPECT_EQ(err, DosError::kAccessDenied) << name;
  }
  // A name that turned into one of those meanwhile is not replaced either.
  dir_.Write("out/t.txt", "mine");
  Written(DosCreateReplacementIn(out_, "T.TXT", "$NEW", 0, nullptr), "new");
  std::filesystem::remove(dir_.HostPath("out/t.txt"));
  ASSERT_EQ(symlink("../outside/t.txt", dir_.HostPath("out/t.txt").c_str()), 0);
  EXPECT_FALSE(DosReplaceIn(out_, "$NEW", "T.TXT", nullptr));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.HostPath("out/t.txt")));
  EXPECT_EQ(dir_.Read("outside/t.txt"), "outside");
  // A file this program has open, denying writes, is not replaced.
  dir_.Write("out/arc.zok", "archive");
  const DosHandle open = DosOpen("OUT\\ARC.ZOK", DosAccess::kRead, DosShare::kDenyWrite, nullptr);
  ASSERT_NE(open, kNoHandle);
  DosError err = DosError::kNone;
  EXPECT_EQ(DosCreateReplacementIn(out_, "ARC.ZOK", "$TWO", 0, &err), kNoHandle);
  EXPECT_EQ(err, DosError::kSharingViolation);
  DosClose(open, nullptr);
}

TEST_F(FolderNames, TheIndexFollowsOwnChangesAndSeesOthers) {
  // Many names in one folder: each create is found again in another case
  // at once (the layer's own change), and a name another program makes is
  // seen once the folder's time moves on.
  for (int i = 0; i < 300; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "F%03d.TXT", i);
    const std::string name = text;
    ASSERT_TRUE(DosClose(DosCreateNewIn(out_, name.c_str(), 0, nullptr), nullptr)) << name;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(DosCreateNewIn(out_, lower.c_str(), 0, nullptr), kNoHandle) << lower;
  }
  // Another program's change a clock tick later moves the folder's time on.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  dir_.Write("out/other.txt", "another program's");
  DosEntryInfo info;
  EXPECT_TRUE(DosFindIn(out_, "OTHER.TXT", &info, nullptr));
  std::filesystem::remove(dir_.HostPath("out/other.txt"));
  EXPECT_FALSE(DosFindIn(out_, "OTHER.TXT", &info, nullptr));
}

}  // namespace
