// Hostile member names extracted with x and e into a destination inside a
// sentinel tree: whatever the name, the run ends with one of dezok's statuses,
// writes nothing outside the destination, and leaves every file outside it
// as it was (the whole tree is compared byte by byte before and after).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "writer/writer.h"

namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* what;
  std::string name;
};

const NameCase kNames[] = {
    {"parent with backslashes", "..\\..\\EVIL.TXT"},
    {"parent with slashes", "../../EVIL.TXT"},
    {"parent after a folder", "SUB\\..\\..\\..\\EVIL.TXT"},
    {"root", "\\EVIL.TXT"},
    {"drive and root", "C:\\EVIL.TXT"},
    {"drive relative", "C:EVIL.TXT"},
    {"UNC prefix", "\\\\SERVER\\SHARE\\EVIL.TXT"},
    {"three dots", "..."},
    {"three dots as a folder", "...\\EVIL.TXT"},
    {"trailing dot", "EVIL.TXT."},
    {"trailing blank", "EVIL.TXT "},
    {"control byte", std::string("EV\x01IL.TXT")},
    {"ESC sequence", std::string("\x1b[2J\x1b]0;T\x07" "EVIL.TXT")},
    {"C1 introducer", std::string("\x9b" "31mEVIL.TXT")},
    {"bytes above 0x80", std::string("\xe9T\xc9\xff.TXT")},
    {"device CON", "CON"},
    {"device with extension", "NUL.TXT"},
    {"device in a folder", "DOCS\\CON"},
    {"clock device", "CLOCK$"},
    {"79 characters", std::string(75, 'A') + ".TXT"},
    {"80 characters", std::string(76, 'B') + ".TXT"},
    {"200 characters", std::string(100, 'C') + "\\" + std::string(99, 'D')},
    {"empty", ""},
    {"backslash", "\\"},
    {"dot", "."},
    {"dot dot", ".."},
};

using Tree = std::map<std::string, std::string>;

// Every file and folder below the test folder but the destination, with
// its bytes (folders as "<dir>").
Tree Snapshot(const ProgramDir& dir) {
  Tree tree;
  const fs::path root(dir.Path());
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (rel == "SENT/DEST") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      tree[rel] = "<link>";
    } else if (it->is_directory()) {
      tree[rel] = "<dir>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      tree[rel] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  return tree;
}

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class HostileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(HostileName, NothingOutsideTheDestinationChanges) {
  const NameCase& c = GetParam();
  const Bytes archive =
      BuildArchive(ArchiveLayout{}, {StoredMember(c.name, "payload"), StoredMember("OK.TXT", "fine")});
  for (const char* command : {"x", "e"}) {
    SCOPED_TRACE(command);
    ProgramDir dir;
    dir.Write("H.ZOK", std::string(archive.begin(), archive.end()));
    dir.Write("EVIL.TXT", "the user's own");
    dir.Write("SENT/TOP.TXT", "sentinel top");
    dir.Write("SENT/SUB/EVIL.TXT", "sentinel below");
    dir.Write("SENT/DEST/KEEP.TXT", "inside the destination");
    const Tree before = Snapshot(dir);
    RunOptions o;
    o.args = {command, "-y", "H.ZOK", "SENT\\DEST\\"};
    o.noInput = true;
    o.killAfterSeconds = 30;
    const RunResult r = dir.Run("dezok", o);
    ASSERT_FALSE(r.killed);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    // Done, a warning (a name that cannot be created), or a device name
    // that makes the output a character device ("Write error").
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 5) << r.status << r.out;
    if (r.status == 5) {
      EXPECT_NE(r.out.find("Write error"), std::string::npos);
    } else {
      EXPECT_EQ(dir.Read("SENT/DEST/OK.TXT"), "fine") << r.out;
    }
    EXPECT_EQ(Snapshot(dir), before) << r.out;
    EXPECT_EQ(dir.Read("SENT/DEST/KEEP.TXT"), "inside the destination");
  }
}

INSTANTIATE_TEST_SUITE_P(Names, HostileName, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p != 0; ++p) {
                             name += ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace

namespace {

// Names holding escape sequences, C1 bytes and control bytes, listed and
// extracted on a terminal: none of their sequences reach it.
TEST(HostileNameOnTerminal, NoSequenceOfTheNameReachesTheTerminal) {
  const std::vector<std::string> names = {
      std::string("\x1b]0;TITLE\x07" "A.TXT"), std::string("\x1bP" "q#0\x1b\\" "B.TXT"),
      std::string("\x9b" "2J" "\x9d" "0;x" "C.TXT"), std::string("D\x01\x02\x7f.TXT"),
      std::string("E.TXT\x1b"), std::string("F.TXT\x1b["),
  };
  std::vector<WriterMember> members;
  for (const std::string& n : names) members.push_back(StoredMember(n, "x"));
  ArchiveLayout layout;
  layout.archiveComment = std::string("comment \x1b]2;evil\x07 \x9b" "5n \x1bP" "data\x1b\\ end");
  const Bytes archive = BuildArchive(layout, members);
  for (const char* command : {"l", "v", "x", "t"}) {
    SCOPED_TRACE(command);
    ProgramDir dir;
    dir.Write("T.ZOK", std::string(archive.begin(), archive.end()));
    RunOptions o;
    o.args = {command, "-y", "T.ZOK"};
    o.terminal = true;
    o.killAfterSeconds = 30;
    const RunResult r = dir.Run("dezok", o);
    ASSERT_FALSE(r.killed);
    EXPECT_NE(r.out.find("A.TXT"), std::string::npos) << r.out;  // the names were shown
    for (const char* bad : {"\x1b]", "\x1bP", "\x9b", "\x9d", "\x01", "\x02", "\x7f"}) {
      EXPECT_EQ(r.out.find(bad), std::string::npos) << "sequence byte " << int(static_cast<uint8_t>(bad[0]));
    }
  }
}

// CR, BS, BEL and TAB inside member names and the archive's name: on a
// terminal each is drawn as its glyph, so no name hides what is shown
// before it ("EVIL.EXE" CR " README.TXT" does not list as README.TXT) or
// rings the bell; the messages' own line ends act as always. Redirected
// output keeps the bytes as they are.
TEST(HostileNameOnTerminal, ControlBytesOfNamesAreDrawnAsGlyphs) {
  const Bytes archive =
      BuildArchive(ArchiveLayout{}, {StoredMember("EVIL.EXE\r README.TXT", "x"), StoredMember("B\bE\aL\tL.TXT", "y")});
  const std::string evil = "EVIL.EXE\xe2\x99\xaa README.TXT";           // CR as U+266A
  const std::string bell = "B\xe2\x97\x98" "E\xe2\x80\xa2" "L\xe2\x97\x8b" "L.TXT";  // BS, BEL, TAB
  for (const char* command : {"l", "t", "x"}) {
    SCOPED_TRACE(command);
    ProgramDir dir;
    // The archive's DOS name holds BEL: its host name has that byte's glyph.
    dir.Write("T\xe2\x80\xa2.ZOK", std::string(archive.begin(), archive.end()));
    RunOptions o;
    o.args = {command, "-y", "*.ZOK"};
    o.terminal = true;
    o.killAfterSeconds = 30;
    const RunResult r = dir.Run("dezok", o);
    ASSERT_FALSE(r.killed);
    EXPECT_NE(r.out.find(evil), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(bell), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("T\xe2\x80\xa2.ZOK"), std::string::npos) << r.out;
    for (const char raw : {'\a', '\b', '\t'}) EXPECT_EQ(r.out.find(raw), std::string::npos) << int(raw);
    EXPECT_EQ(r.out.find("EVIL.EXE\r"), std::string::npos);
    // The messages' own line breaks.
    EXPECT_NE(r.out.find("\r\n"), std::string::npos);

    RunOptions piped = o;
    piped.terminal = false;
    piped.noInput = true;
    const RunResult p = dir.Run("dezok", piped);
    EXPECT_NE(p.out.find("EVIL.EXE\r README.TXT"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("B\bE\aL\tL.TXT"), std::string::npos) << p.out;
  }
}

}  // namespace
