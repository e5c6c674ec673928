// The whole package: launch in a fresh directory with morvika1.inc (our
// dezok) and morvika1.dat (an archive of our writer), the interpreter named
// by COMSPEC, and what is left afterwards.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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
  // Options for launch with drive D: holding the built programs and COMSPEC
  // naming the interpreter there unless `withInterpreter` is false.
  RunOptions LaunchOptions(bool withInterpreter = true) {
    RunOptions o;
    o.noInput = true;
    o.env["ZOK_DRIVES"] = "C=" + dir_.Path() + ";D=" + std::string(ZOK_BIN_DIR);
    o.env["PATH"] = "D:\\";
    if (withInterpreter) o.env["COMSPEC"] = "D:\\doscommand";
    return o;
  }
  RunResult Launch(bool withInterpreter = true) { return dir_.Run("launch", LaunchOptions(withInterpreter)); }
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

// The user's own files in an existing data, some named as the package's
// members, and a file of an earlier run that the delete steps do not touch.
const std::vector<std::pair<std::string, std::string>> kUserFiles = {
    {"data/mytool.exe", "user tool"},   {"data/song.mod", "user song"},   {"data/backup.hex", "user backup"},
    {"data/Level9.INH", "user level"},  {"data/music.mod", "user music"}, {"data/SAVE.DAT", "earlier game"},
};

void WriteUserFiles(const ProgramDir& dir) {
  for (const auto& [name, bytes] : kUserFiles) dir.Write(name, bytes);
}

void ExpectUserFilesBack(const ProgramDir& dir) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : kUserFiles) {
    EXPECT_EQ(dir.Read(name), bytes) << name;
    names.push_back(name.substr(5));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir.List("data"), names);
}

TEST_F(Package, UserFilesInAnExistingDataSurvive) {
  Ship(BuildArchive(ArchiveLayout{}, Application("start\r\n")));
  WriteUserFiles(dir_);
  const RunResult r = Launch();
  EXPECT_EQ(r.status, 0);
  // The application sees its own files only (and the earlier run's file).
  EXPECT_EQ(r.out, kClear +
                       "IM stand-in application\r\n"
                       "program: C:\\data\\IM.EXE\r\n"
                       "arguments: menu morvika -q\r\n"
                       "files: im.exe levels.inh menu.exe music.mod SAVE.DAT sprites.hog title.hex\r\n"
                       "menu: start\r\n"
                       "Invalid path, not directory, or directory not empty\r\n");
  const std::string note = "launch: files already in data kept aside in .zok-kept-";
  EXPECT_EQ(r.err.substr(0, note.size()), note) << r.err;
  EXPECT_EQ(r.err.substr(note.size() + 6), ": 5\r\n") << r.err;
  ExpectUserFilesBack(dir_);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"data", "morvika1.dat", "morvika1.inc"}));
  ExpectShippedPairRestored();
}

TEST_F(Package, FilesThatCannotBeSetAsideStopTheRunBeforeAnyStep) {
  Ship(BuildArchive(ArchiveLayout{}, Application("start\r\n")));
  WriteUserFiles(dir_);
  RunOptions o = LaunchOptions();
  o.env["ZOK_FAIL"] = "mkdir:1:5";  // the hidden folder cannot be made
  const RunResult r = dir_.Run("launch", o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "launch: files already in data could not be set aside\r\n");
  ExpectUserFilesBack(dir_);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"data", "morvika1.dat", "morvika1.inc"}));
}

struct MissingCase {
  const char* what;
  std::vector<std::string> files;
};

const MissingCase kMissing[] = {
    {"neither file", {}},
    {"the extractor only", {"morvika1.inc"}},
    {"the archive only", {"morvika1.dat"}},
    {"working names without the archive", {"dz.exe", "morvika1.inc"}},
};

TEST_F(Package, WithoutThePackageNothingRuns) {
  for (const MissingCase& c : kMissing) {
    SCOPED_TRACE(c.what);
    ProgramDir dir;
    for (const std::string& f : c.files) dir.Write(f, "x");
    dir.MakeDirectory("mor.zok");  // a folder does not count as the archive
    dir.Write("data/IM.EXE", "user program");
    dir.Write("data/notes.hex", "user notes");
    RunOptions o = LaunchOptions();
    o.env["ZOK_DRIVES"] = "C=" + dir.Path() + ";D=" + std::string(ZOK_BIN_DIR);
    const RunResult r = dir.Run("launch", o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // no screen clear, no step
    EXPECT_EQ(r.err, "launch: package files not found\r\n");
    EXPECT_EQ(dir.Read("data/IM.EXE"), "user program");
    EXPECT_EQ(dir.Read("data/notes.hex"), "user notes");
    for (const std::string& f : c.files) EXPECT_TRUE(dir.Exists(f)) << f;
  }
}

TEST_F(Package, AFolderLeftByAnInterruptedRunStillRuns) {
  Ship(BuildArchive(ArchiveLayout{}, Application("start\r\n")));
  std::filesystem::rename(dir_.HostPath("morvika1.inc"), dir_.HostPath("dz.exe"));
  std::filesystem::rename(dir_.HostPath("morvika1.dat"), dir_.HostPath("mor.zok"));
  const RunResult r = Launch();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kClear + ApplicationOutput("menu: start\r\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.List(), kShipped);
  ExpectShippedPairRestored();
}

// A signal to launch while the application runs: the application gets it
// and ends, the set-aside files are back, and launch ends with 255.
struct SignalCase {
  const char* what;
  int signal;
};

const SignalCase kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};

TEST_F(Package, SignalDuringTheApplicationIsPassedOnAndPutsFilesBack) {
  for (const SignalCase& c : kSignals) {
    SCOPED_TRACE(c.what);
    ProgramDir dir;
    dir.Write("morvika1.inc", dezok_);
    const Bytes archive = BuildArchive(ArchiveLayout{}, Application("wait\r\nafter\r\n"));
    dir.Write("morvika1.dat", std::string(archive.begin(), archive.end()));
    WriteUserFiles(dir);
    RunOptions o = LaunchOptions();
    o.noInput = false;
    o.env["ZOK_DRIVES"] = "C=" + dir.Path() + ";D=" + std::string(ZOK_BIN_DIR);
    o.killAfterSeconds = 30;
    InputStep signal;
    signal.waitFor = "menu: wait";
    signal.signal = c.signal;
    // Input stays open until the files are back, so only the signal can
    // end the application's wait.
    InputStep settle;
    settle.before = [&dir] {
      for (int i = 0; i < 1000 && !dir.Exists("data/mytool.exe"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
    o.steps = {signal, settle};
    const RunResult r = dir.Run("launch", o);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("menu: wait\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("menu: after"), std::string::npos) << r.out;
    // The unpacked files stay (the delete steps did not run); the user's
    // are back beside them, but for the one whose name an unpacked file
    // holds: it stays in the hidden folder, and a note says where.
    for (const auto& [name, bytes] : kUserFiles) {
      if (name != "data/music.mod") {
        EXPECT_EQ(dir.Read(name), bytes) << name;
      }
    }
    std::string kept;
    for (const std::string& name : dir.List()) {
      if (name.rfind(".zok-kept-", 0) == 0) kept = name;
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(dir.List(kept), std::vector<std::string>{"music.mod"});
    EXPECT_EQ(dir.Read(kept + "/music.mod"), "user music");
    EXPECT_NE(r.err.find("launch: files of data not put back, left in " + kept + ": 1\r\n"), std::string::npos)
        << r.err;
  }
}

TEST_F(Package, LaunchShippedAsTheExtractorIsNotStarted) {
  // Started as dz.exe it would run the steps again, and so on without end.
  dir_.Write("morvika1.inc", ProgramBytes("launch"));
  archive_ = "not an archive";
  dir_.Write("morvika1.dat", archive_);
  RunOptions o = LaunchOptions();
  o.killAfterSeconds = 20;
  const RunResult r = dir_.Run("launch", o);
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kClear + "Invalid directory\r\nInvalid path, not directory, or directory not empty\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.List(), kShipped);
}

// COMSPEC naming something that is no program: a message and status 1
// before any step, in bounded time and memory (the run is limited to
// 256 MB of address space where prlimit is at hand).
struct InterpreterCase {
  const char* what;
  const char* comspec;
  const char* err;
};

const InterpreterCase kInterpreters[] = {
    {"the zero device", "E:\\zero", "launch: COMSPEC does not name a program file\r\n"},
    {"a FIFO", "C:\\fifo", "launch: COMSPEC does not name a program file\r\n"},
    {"a folder", "C:\\sub", "launch: COMSPEC does not name a program file\r\n"},
    {"launch itself", "D:\\launch", "launch: COMSPEC names launch itself\r\n"},
    {"a copy of launch", "C:\\copy.exe", "launch: COMSPEC names launch itself\r\n"},
    {"the host's name for the running program", "F:\\self\\exe", "launch: COMSPEC names launch itself\r\n"},
};

// The address sanitizer reserves far more address space than any limit
// that shows a bounded run: there the limit is left out.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
constexpr bool kLimitAddressSpace = true;
#endif

TEST_F(Package, ComspecThatIsNoProgramEndsTheRun) {
  const bool limit = kLimitAddressSpace && std::filesystem::exists("/usr/bin/prlimit");
  Ship(BuildArchive(ArchiveLayout{}, Application("start\r\n")));
  ASSERT_EQ(mkfifo(dir_.HostPath("fifo").c_str(), 0644), 0);
  dir_.MakeDirectory("sub");
  dir_.Write("copy.exe", ProgramBytes("launch"));
  for (const InterpreterCase& c : kInterpreters) {
    SCOPED_TRACE(c.what);
    RunOptions o = LaunchOptions();
    o.env["ZOK_DRIVES"] += ";E=/dev;F=/proc";
    o.env["COMSPEC"] = c.comspec;
    if (limit) o.args = {"--as=268435456", ProgramPath("launch")};
    o.killAfterSeconds = 20;
    const RunResult r = dir_.Run(limit ? "/usr/bin/prlimit" : "launch", o);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"copy.exe", "fifo", "morvika1.dat", "morvika1.inc", "sub"}));
  }
}

}  // namespace
