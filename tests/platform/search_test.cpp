// The directory search: DOS patterns, attribute rules, sorted order, and
// links that cannot make a recursive walk loop.
#include <unistd.h>

#include <functional>

#include "tests/platform/fixture.h"

namespace {

// Builds small trees on the host side, searches them with DosFindFirst and DosFindNext, and checks
// names, order, attributes and error codes. A search lives in its DosFindData: the first call
// fills the record, and the same record, or a copy of it, goes to the next call until one returns
// false and leaves the reason in the DosError. FindAll runs one search to its end for the table of
// cases, while Walk keeps one open per directory level to test links. The last test makes and
// removes directories.
std::vector<std::string> FindAll(const char* pattern, uint16_t attributes, DosError* lastErr = nullptr) {
  std::vector<std::string> names;
  DosFindData found;
  DosError err = DosError::kNone;
  bool ok = DosFindFirst(pattern, attributes, &found, &err);
  while (ok) {
    names.push_back(found.name);
    ok = DosFindNext(&found, &err);
  }
  // The error is that of the call that ended the loop. An empty list can mean no match or a bad
  // path, and only this value tells them apart.
  if (lastErr != nullptr) *lastErr = err;
  return names;
}

using Names = std::vector<std::string>;

struct SearchCase {
  const char* what;
  const char* pattern;
  uint16_t attributes;
  Names expected;
};

// Hidden, system and directory bits add entries to the plain files instead of selecting them:
// kAttrHidden gives the four plain files and HID.TXT. MakeTree marks a.txt read-only, yet rows
// with attributes 0 expect it. Order counts too, as whole vectors are compared.
const SearchCase kSearchCases[] = {
    {"plain files sorted, ignoring case", "*.*", 0, {"a.txt", "B.TXT", "c", "zz.dat"}},
    {"hidden when asked", "*.*", kAttrHidden, {"a.txt", "B.TXT", "c", "HID.TXT", "zz.dat"}},
    {"system when asked", "*.*", kAttrSystem, {"a.txt", "B.TXT", "c", "SYS.TXT", "zz.dat"}},
    {"directories when asked", "*.*", kAttrDirectory, {"a.txt", "B.TXT", "c", "D", "SUB", "zz.dat"}},
    {"everything", "*.*", kAttrHidden | kAttrSystem | kAttrDirectory,
     {"a.txt", "B.TXT", "c", "D", "HID.TXT", "SUB", "SYS.TXT", "zz.dat"}},
    {"read-only and archive do not filter", "*.*", kAttrReadOnly | kAttrArchive, {"a.txt", "B.TXT", "c", "zz.dat"}},
    {"extension mask", "*.TXT", 0, {"a.txt", "B.TXT"}},
    {"question marks", "?.txt", 0, {"a.txt", "B.TXT"}},
    {"question mark matches nothing at the end", "c??", 0, {"c"}},
    {"star alone takes names without extension", "*", kAttrDirectory, {"c", "D", "SUB"}},
    {"exact name in other case", "ZZ.DAT", 0, {"zz.dat"}},
    {"sub-directory lists dot entries first", "sub\\*.*", kAttrDirectory, {".", "..", "IN.TXT"}},
    {"dot entries only for directory searches", "SUB\\*.*", 0, {"IN.TXT"}},
    {"drive and root", "C:\\*.dat", 0, {"zz.dat"}},
    {"other drive", "d:*.*", 0, {"ON_D.TXT"}},
};

class Search : public PlatformTest, public ::testing::WithParamInterface<SearchCase> {
 protected:
  void MakeTree() {
    for (const char* name : {"zz.dat", "B.TXT", "a.txt", "c", "HID.TXT", "SYS.TXT", "SUB/IN.TXT", "D/ON_D.TXT"}) {
      dir_.Write(name, "x");
    }
    DosError err = DosError::kNone;
    ASSERT_TRUE(DosSetAttributes("HID.TXT", kAttrHidden, &err));
    ASSERT_TRUE(DosSetAttributes("SYS.TXT", kAttrSystem, &err));
    ASSERT_TRUE(DosSetAttributes("a.txt", kAttrReadOnly, &err));
  }
};

TEST_P(Search, FindsWhatThePatternAndAttributesAllow) {
  MakeTree();
  DosError err = DosError::kNone;
  EXPECT_EQ(FindAll(GetParam().pattern, GetParam().attributes, &err), GetParam().expected);
  EXPECT_EQ(err, DosError::kNoMoreFiles);
}

INSTANTIATE_TEST_SUITE_P(Directories, Search, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST_F(PlatformTest, SearchReportsSizeDateAndAttributes) {
  dir_.Write("F.BIN", std::string(1234, 'x'));
  DosError err = DosError::kNone;
  DosHandle h = DosOpen("F.BIN", DosAccess::kReadWrite, DosShare::kCompatible, &err);
  // The high word is the date, as years since 1980, month and day (40, 12, 31); the low word is
  // the time, as hours, minutes and two-second units (23, 59, 29, so 58 seconds). Together they
  // make 0x519FBF7D.
  const uint32_t stamp = uint32_t(40 << 9 | 12 << 5 | 31) << 16 | uint32_t(23 << 11 | 59 << 5 | 29);
  ASSERT_TRUE(DosSetFileTime(h, stamp, &err));
  DosClose(h, &err);
  ASSERT_TRUE(DosSetAttributes("F.BIN", kAttrReadOnly | kAttrArchive, &err));
  DosFindData found;
  ASSERT_TRUE(DosFindFirst("f.bin", 0, &found, &err));
  EXPECT_STREQ(found.name, "F.BIN");
  EXPECT_EQ(found.size, 1234u);
  EXPECT_EQ(found.dateTime, stamp);
  EXPECT_EQ(found.attributes, kAttrReadOnly | kAttrArchive);
}

TEST_F(PlatformTest, SearchErrors) {
  DosError err = DosError::kNone;
  DosFindData found;
  EXPECT_FALSE(DosFindFirst("*.none", 0, &found, &err));
  EXPECT_EQ(err, DosError::kNoMoreFiles);
  EXPECT_FALSE(DosFindFirst("NODIR\\*.*", 0, &found, &err));
  EXPECT_EQ(err, DosError::kPathNotFound);
  EXPECT_FALSE(DosFindFirst("Q:\\*.*", 0, &found, &err));
  EXPECT_EQ(err, DosError::kPathNotFound);
  // Searches run side by side, as a recursive walk keeps one per level.
  dir_.Write("A/1", "");
  dir_.Write("A/2", "");
  dir_.Write("B/3", "");
  DosFindData outer, inner;
  ASSERT_TRUE(DosFindFirst("A\\*.*", 0, &outer, &err));
  ASSERT_TRUE(DosFindFirst("B\\*.*", 0, &inner, &err));
  EXPECT_STREQ(inner.name, "3");
  // The inner search is run dry while the outer one still stands on "1". A position shared between
  // searches would lose the outer's "2".
  EXPECT_FALSE(DosFindNext(&inner, &err));
  ASSERT_TRUE(DosFindNext(&outer, &err));
  EXPECT_STREQ(outer.name, "2");
}

// Walks the tree as a recursive archive search does: every directory the
// search reports is entered, except "." and "..".
void Walk(const std::string& prefix, int depth, std::vector<std::string>* seen) {
  // The assertion returns from this level only; the callers above go on with their own entries.
  ASSERT_LT(depth, 20) << "the walk loops at " << prefix;
  DosFindData found;
  DosError err = DosError::kNone;
  bool ok = DosFindFirst((prefix + "*.*").c_str(), kAttrDirectory | kAttrHidden | kAttrSystem, &found, &err);
  while (ok) {
    const std::string name = found.name;
    const bool isDir = (found.attributes & kAttrDirectory) != 0;
    // The search has to go on from a copied record: it is saved before the deeper levels run their
    // own searches and put back before the next call.
    DosFindData saved = found;
    if (name != "." && name != "..") {
      seen->push_back(prefix + name);
      if (isDir) Walk(prefix + name + "\\", depth + 1, seen);
    }
    found = saved;
    ok = DosFindNext(&found, &err);
  }
}

TEST_F(PlatformTest, LinkedDirectoriesAreNeverEntered) {
  dir_.Write("TOP/FILE.TXT", "f");
  dir_.Write("TOP/INNER/DEEP.TXT", "d");
  ASSERT_EQ(symlink("..", dir_.HostPath("TOP/INNER/UP").c_str()), 0);       // a loop
  ASSERT_EQ(symlink("/", dir_.HostPath("TOP/ROOT").c_str()), 0);            // out of the tree
  ASSERT_EQ(symlink("FILE.TXT", dir_.HostPath("TOP/ALIAS.TXT").c_str()), 0);  // a file: listed
  ASSERT_EQ(symlink("missing", dir_.HostPath("TOP/DANGLING").c_str()), 0);    // nothing to list
  std::vector<std::string> seen;
  Walk("TOP\\", 0, &seen);
  // UP, ROOT and DANGLING are missing altogether. Walk notes a name before it acts on the
  // directory bit, so a linked directory that was listed but not entered would fail here too.
  EXPECT_EQ(seen, (std::vector<std::string>{"TOP\\ALIAS.TXT", "TOP\\FILE.TXT", "TOP\\INNER", "TOP\\INNER\\DEEP.TXT"}));
}

TEST_F(PlatformTest, MakeAndRemoveDirectories) {
  DosError err = DosError::kNone;
  ASSERT_TRUE(DosMakeDirectory("NEW", &err));
  EXPECT_TRUE(dir_.IsDirectory("NEW"));
  // Names clash without regard to case, and an existing name is an access error, not a path error.
  EXPECT_FALSE(DosMakeDirectory("new", &err));
  EXPECT_EQ(err, DosError::kAccessDenied);
  EXPECT_FALSE(DosMakeDirectory("NO\\SUCH", &err));
  EXPECT_EQ(err, DosError::kPathNotFound);
  ASSERT_TRUE(DosMakeDirectory("new\\inner", &err));
  EXPECT_FALSE(DosRemoveDirectory("NEW", &err));  // not empty
  EXPECT_EQ(err, DosError::kAccessDenied);
  ASSERT_TRUE(DosChangeDirectory("NEW\\INNER", &err));
  EXPECT_FALSE(DosRemoveDirectory("C:\\NEW\\INNER", &err));  // the current directory
  // The same directory can go once it is no longer current. The root also has to be current for
  // the relative paths below.
  ASSERT_TRUE(DosChangeDirectory("\\", &err));
  EXPECT_TRUE(DosRemoveDirectory("NEW\\INNER", &err));
  EXPECT_TRUE(DosRemoveDirectory("NEW", &err));
  EXPECT_FALSE(DosRemoveDirectory("NEW", &err));
  EXPECT_EQ(err, DosError::kPathNotFound);
  EXPECT_FALSE(dir_.Exists("NEW"));
}

}  // namespace
