// Where RunProgram looks: the current directory with COM, EXE and BAT in
// this order, then PATH; names with a directory never go to PATH; drive
// letters and ".." in the name.
#include <string>
#include <vector>

#include "tests/launch/launch_fixture.h"

namespace {

struct SearchCase {
  const char* what;
  std::vector<std::string> files;  // created in the test directory ("/" separated)
  std::vector<std::string> folders;
  const char* path;                // PATH, with "@" standing for the test directory's DOS name
  const char* name;
  const char* found;               // inside the test directory; null: nothing found
  ProgramFile kind;
};

const SearchCase kSearches[] = {
    {"COM before EXE before BAT", {"IM.COM", "IM.EXE", "IM.BAT"}, {}, "", "IM", "IM.COM", ProgramFile::kProgram},
    {"EXE before BAT", {"IM.EXE", "IM.BAT"}, {}, "", "IM", "IM.EXE", ProgramFile::kProgram},
    {"BAT last", {"IM.BAT"}, {}, "", "IM", "IM.BAT", ProgramFile::kBatch},
    {"case of the name ignored", {"im.exe"}, {}, "", "IM", "IM.EXE", ProgramFile::kProgram},
    {"current directory before PATH", {"IM.BAT", "P/IM.COM"}, {}, "@\\P", "IM", "IM.BAT", ProgramFile::kBatch},
    {"PATH in its order", {"P/IM.EXE", "Q/IM.COM"}, {}, "@\\NONE;@\\Q;@\\P", "IM", "Q\\IM.COM",
     ProgramFile::kProgram},
    {"PATH directory ending in a backslash", {"P/IM.EXE"}, {}, "@\\P\\", "IM", "P\\IM.EXE", ProgramFile::kProgram},
    {"PATH takes the name up to its dot", {"P/IM.EXE"}, {}, "@\\P", "IM.XYZ", "P\\IM.EXE", ProgramFile::kProgram},
    {"a directory is not a program", {"IM.EXE"}, {"IM.COM"}, "", "IM", "IM.EXE", ProgramFile::kProgram},
    {"other extensions are not programs", {"IM.DAT", "IM"}, {}, "", "IM", nullptr, ProgramFile::kNone},
    {"a given extension is replaced", {"IM.COM"}, {}, "", "IM.EXE", "IM.COM", ProgramFile::kProgram},
    {"name with a directory", {"SUB/IM.EXE"}, {}, "", "SUB\\IM", "SUB\\IM.EXE", ProgramFile::kProgram},
    {"name with a directory never searches PATH", {"P/IM.EXE"}, {"SUB"}, "@\\P", "SUB\\IM", nullptr,
     ProgramFile::kNone},
    {"\"..\" removes the directory before it", {"IM.COM", "SUB/IM.EXE"}, {}, "", "SUB\\..\\IM", "IM.COM",
     ProgramFile::kProgram},
    {"\".\" stays in the directory", {"SUB/IM.EXE"}, {}, "", ".\\SUB\\.\\IM", "SUB\\IM.EXE",
     ProgramFile::kProgram},
    {"\"..\" at the root stays at the root", {"IM.EXE"}, {}, "", "@ROOT", "IM.EXE", ProgramFile::kProgram},
    {"drive letter and current directory", {"IM.EXE"}, {}, "", "c:IM", "IM.EXE", ProgramFile::kProgram},
    {"a drive that does not exist", {"IM.EXE"}, {}, "", "Q:IM", nullptr, ProgramFile::kNone},
    {"nothing anywhere", {}, {"P"}, "@\\P", "IM", nullptr, ProgramFile::kNone},
};

class ProgramSearch : public LaunchDirTest {};

TEST_F(ProgramSearch, FindsInSearchOrder) {
  for (const SearchCase& c : kSearches) {
    SCOPED_TRACE(c.what);
    ProgramDir place;
    ASSERT_TRUE(DosChangeDirectory(DosNameOf(place.Path()).c_str(), nullptr));
    for (const std::string& f : c.files) place.Write(f, "program");
    for (const std::string& d : c.folders) place.MakeDirectory(d);
    std::string path = c.path;
    for (size_t at; (at = path.find('@')) != std::string::npos;) path.replace(at, 1, DosNameOf(place.Path()));
    UseEnvironment("PATH=" + path);

    // "@ROOT": a path from the root that climbs above it first.
    std::string name = c.name;
    if (name == "@ROOT") name = "\\..\\..\\" + DosNameOf(place.Path()).substr(3) + "\\IM";
    char found[kPathBytes] = {};
    const ProgramFile kind = FindProgram(name.c_str(), found);
    EXPECT_EQ(kind, c.kind);
    if (c.found != nullptr) {
      // Found paths carry the search's own case: compare ignoring it.
      std::string want = DosNameOf(place.Path()) + "\\" + c.found;
      std::string got = found;
      for (char& ch : want) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      for (char& ch : got) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(got, want);
    }
  }
}

TEST_F(ProgramSearch, HiddenAndSystemFilesAreNotFound) {
  dir_.Write("IM.COM", "program");
  dir_.Write("IM.EXE", "program");
  dir_.Write("IM.BAT", "batch");
  UseEnvironment("PATH=");
  ASSERT_TRUE(DosSetAttributes("IM.COM", kAttrHidden, nullptr));
  ASSERT_TRUE(DosSetAttributes("IM.EXE", kAttrSystem, nullptr));
  char found[kPathBytes] = {};
  EXPECT_EQ(FindProgram("IM", found), ProgramFile::kBatch);
  EXPECT_NE(std::string(found).find("IM.BAT"), std::string::npos) << found;
}

TEST_F(ProgramSearch, NamesTooLongForADosPathAreNotCut) {
  // The full name would pass 79 characters: no place fits, nothing is
  // found, and a shorter file that a cut name would hit is left alone.
  const std::string longName(90, 'N');
  dir_.Write("NNNNNNNN.COM", "program");
  UseEnvironment("PATH=" + DosNameOf(dir_.Path()));
  char found[kPathBytes] = {};
  EXPECT_EQ(FindProgram(longName.c_str(), found), ProgramFile::kNone);
}

}  // namespace
