// The whole package: launch in a fresh directory with morvika1.inc (our
// dezok) and morvika1.dat (an archive of our writer), the interpreter named
// by COMSPEC, and what is left afterwards.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/launch/launch_fixture.h"
#include "writer/writer.h"

namespace {

const std::string kClear = "\x1b[2J\x1b[H";
const std::vector<std::string> kShipped = {"morvika1.dat", "morvika1.inc"};

// The application's archive; `menu` is its menu file, `inData` puts the
// members below data (as shipped) or at the top.
std::vector<WriterMember> Application(const std::string& menu, bool inData = true) {
  const std::string at = inData ? "data\\" : "";
  std::vector<WriterMember> members;
  if (inData) members.push_back(DirectoryMember("data"));
  members.push_back(StoredMember(at + "im.dat", ProgramBytes("im")));
  members.push_back(StoredMember(at + "menu.dat", menu));
  members.push_back(StoredMember(at + "title.hex", std::string("00 01 02\r\n")));
  members.push_back(StoredMember(at + "sprites.hog", std::string(3000, '\x11')));
  members.push_back(StoredMember(at + "levels.inh", std::string("level 1\r\n")));
  members.push_back(StoredMember(at + "music.mod", std::string(500, 'M')));
  return members;
}

// What IM prints in data for the archive above.
std::string ApplicationOutput(const std::string& menuLines) {
  return "IM stand-in application\r\n"
         "program: C:\\data\\IM.EXE\r\n"
         "arguments: menu morvika -q\r\n"
         "files: im.exe levels.inh menu.exe music.mod sprites.hog title.hex\r\n" +
         menuLines;
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    dezok_ = ProgramBytes("dezok");
    ASSERT_FALSE(dezok_.empty()) << "dezok is not built";
  }
  void Ship(const Bytes& archive) {
    archive_ = std::string(archive.begin(), archive.end());
    dir_.Write("morvika1.inc", dezok_);
    dir_.Write("morvika1.dat", archive_);
  }
  // Runs launch with drive D: holding the built programs, COMSPEC naming
  // the interpreter there unless `withInterpreter` is false.
  RunResult Launch(bool withInterpreter = true) {
    RunOptions o;
    o.noInput = true;
    o.env["ZOK_DRIVES"] = "C=" + dir_.Path() + ";D=" + std::string(ZOK_BIN_DIR);
    o.env["PATH"] = "D:\\";
    if (withInterpreter) o.env["COMSPEC"] = "D:\\doscommand";
    return dir_.Run("launch", o);
  }
  void ExpectShippedPairRestored() {
    EXPECT_EQ(dir_.Read("morvika1.inc"), dezok_);
    EXPECT_EQ(dir_.Read("morvika1.dat"), archive_);
    EXPECT_FALSE(dir_.Exists("dz.exe"));
    EXPECT_FALSE(dir_.Exists("mor.zok"));
  }

  ProgramDir dir_;
  std::string dezok_;
  std::string archive_;
};

TEST_F(Package, NormalRunLeavesTheDirectoryAsBefore) {
  Ship(BuildArchive(ArchiveLayout{}, Application("start\r\nquit\r\n")));
  const RunResult r = Launch();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kClear + ApplicationOutput("menu: start\r\nmenu: quit\r\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.List(), kShipped);
  ExpectShippedPairRestored();
}

// Drops the "files:" line, which depends on how much a damaged archive gave.
std::string WithoutFileList(std::string out) {
  const size_t at = out.find("files:");
  if (at != std::string::npos) out.erase(at, out.find('\n', at) + 1 - at);
  return out;
}

TEST_F(Package, TheBuiltPackageFolderRuns) {
  // The package the build ships with the host stand-in: its archive's
  // members are compressed.
  const std::string folder = std::string(ZOK_BIN_DIR) + "/../package-host/";
  const std::string archive = ProgramBytes(folder + "morvika1.dat");
  ASSERT_FALSE(archive.empty());
  Ship(Bytes(archive.begin(), archive.end()));
  const RunResult r = Launch();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kClear + ApplicationOutput("menu: start\r\nmenu: high scores\r\nmenu: quit\r\n"));
  EXPECT_EQ(dir_.List(), kShipped);
  ExpectShippedPairRestored();
}

TEST_F(Package, DamagedArchiveAfterTheDataFolderIsInvisible) {
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  for (const WriterMember& m : Application("start\r\n")) AddMember(&image, m);
  AddMember(&image, StoredMember("data\\zz.mod", std::string(4000, 'Z')));
  Truncate(&image, image.bytes.size() - 2000);  // the last member's data cut short
  Ship(image.bytes);

  const RunResult r = Launch();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(WithoutFileList(r.out), WithoutFileList(kClear + ApplicationOutput("menu: start\r\n")));
  EXPECT_EQ(r.out.find("zok"), std::string::npos) << r.out;
  EXPECT_EQ(dir_.List(), kShipped);
  ExpectShippedPairRestored();
}

TEST_F(Package, FileLeftByTheApplicationKeepsData) {
  Ship(BuildArchive(ArchiveLayout{}, Application("save\r\n")));
  const RunResult r = Launch();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kClear + ApplicationOutput("menu: save\r\n") +
                       "Invalid path, not directory, or directory not empty\r\n");
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"data", "morvika1.dat", "morvika1.inc"}));
  EXPECT_EQ(dir_.List("data"), std::vector<std::string>{"SAVE.DAT"});
  ExpectShippedPairRestored();
}

TEST_F(Package, WithoutADataFolderNothingElseIsTouched) {
  // The archive unpacks at the top: the steps that rename and delete by
  // extension must not run here, nor the application.
  Ship(BuildArchive(ArchiveLayout{}, Application("start\r\n", false)));
  dir_.Write("keep.exe", "user program");
  dir_.Write("notes.hex", "user notes");
  dir_.Write("song.mod", "user song");
  const RunResult r = Launch();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kClear + "Invalid directory\r\nInvalid path, not directory, or directory not empty\r\n");
  EXPECT_EQ(dir_.Read("keep.exe"), "user program");
  EXPECT_EQ(dir_.Read("notes.hex"), "user notes");
  EXPECT_EQ(dir_.Read("song.mod"), "user song");
  EXPECT_TRUE(dir_.Exists("im.dat"));  // unpacked, never renamed
  EXPECT_FALSE(dir_.Exists("im.exe"));
  ExpectShippedPairRestored();
}

TEST_F(Package, DataThatIsALinkElsewhereIsNotEntered) {
  Ship(BuildArchive(ArchiveLayout{}, Application("start\r\n")));
  dir_.Write("other/precious.exe", "keep me");
  std::filesystem::create_directory_symlink(dir_.HostPath("other"), dir_.HostPath("data"));
  const RunResult r = Launch();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("IM stand-in"), std::string::npos) << r.out;
  EXPECT_EQ(dir_.Read("other/precious.exe"), "keep me");
  ExpectShippedPairRestored();
}

TEST_F(Package, WithoutComspecTheShellStepsDoNothing) {
  Ship(BuildArchive(ArchiveLayout{}, Application("start\r\n")));
  const RunResult r = Launch(false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");  // step 4 finds no DZ, but says so to nul
  EXPECT_EQ(dir_.List(), kShipped);
  ExpectShippedPairRestored();
}

}  // namespace
