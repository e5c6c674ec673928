// MatchName and IsSelected as tables of cases.
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/control/control.h"
#include "dezok/select/select.h"
#include "platform/platform.h"

namespace {

// Checks name matching at two levels: one mask against one name with MatchName, then a member
// against whole lists of names and exclusions with IsSelected. Both tables hold one rule per row,
// often as a pair that differs in a single detail. The recurse switch is not an argument but
// shared option state, so each test sets it after the fixture's reset. The selection tests also
// need memory and an empty file list before masks can be added.
struct MatchCase {
  const char* what;
  const char* mask;
  const char* name;
  MatchMode mode;
  bool recurse;
  bool matches;
};
// Lets GoogleTest describe a failing row in words.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.what; }

const MatchCase kMatchCases[] = {
    {"*.* matches every name", "*.*", "ANY.TXT", MatchMode::kNameOnly, false, true},
    {"*.* matches a name without extension", "*.*", "README", MatchMode::kNameOnly, false, true},
    {"* alone needs a name without extension", "*", "README", MatchMode::kNameOnly, false, true},
    {"* alone refuses an extension", "*", "A.TXT", MatchMode::kNameOnly, false, false},
    {"*. refuses an extension", "*.", "A.TXT", MatchMode::kNameOnly, false, false},
    {"*. takes a name without one", "*.", "README", MatchMode::kNameOnly, false, true},
    {"* acts only at the end of a part", "A*B.TXT", "AXYZ.TXT", MatchMode::kNameOnly, false, true},
    {"* at the end of a part, other start", "A*B.TXT", "BXYZ.TXT", MatchMode::kNameOnly, false, false},
    {"??? takes up to three characters", "???", "AB", MatchMode::kNameOnly, false, true},
    {"??? refuses four characters", "???", "ABCD", MatchMode::kNameOnly, false, false},
    {"? in the extension", "A.T?T", "A.TXT", MatchMode::kNameOnly, false, true},
    {"letters ignore case", "readme.txt", "README.TXT", MatchMode::kNameOnly, false, true},
    {"other bytes compare exactly", "A_B", "A-B", MatchMode::kNameOnly, false, false},
    {"the name part counts 8 characters", "LONGNAMEX.TXT", "LONGNAMEY.TXT", MatchMode::kNameOnly, false, true},
    {"the extension counts 3 characters", "A.TXTX", "A.TXTY", MatchMode::kNameOnly, false, true},
    {"a longer name part does not match", "ABC", "ABCD", MatchMode::kNameOnly, false, false},
    {"the extension comes from the last dot", "A.B.C", "X.C", MatchMode::kNameOnly, false, false},
    {"the last dot's extension matches", "*.C", "A.B.C", MatchMode::kNameOnly, false, true},
    {"temporary files never match", "*.*", "$ZOK$_AA.AAA", MatchMode::kNameOnly, false, false},
    {"temporary files in lower case", "*.*", "$zok$_ab.cde", MatchMode::kNameOnly, false, false},
    {"a shorter stem still matches", "*.*", "$ZOK$.TXT", MatchMode::kNameOnly, false, true},
    {"temporary files never match in a tree", "*.*", "DIR\\$ZOK$_AA.AAA", MatchMode::kTree, true, false},
    {"name only ignores directories", "A.TXT", "DIR\\A.TXT", MatchMode::kNameOnly, false, true},
    {"drives are not compared", "C:A.TXT", "D:A.TXT", MatchMode::kTree, false, true},
    {"tree: no wildcard needs equal directories", "OLD.TXT", "DOCS\\OLD.TXT", MatchMode::kTree, false, false},
    {"tree: no wildcard, top level", "OLD.TXT", "OLD.TXT", MatchMode::kTree, false, true},
    {"tree: recurse makes the directory a prefix", "OLD.TXT", "DOCS\\OLD.TXT", MatchMode::kTree, true, true},
    {"tree: a wildcard makes the directory a prefix", "*.BAK", "A\\B\\X.BAK", MatchMode::kTree, false, true},
    {"tree: prefix directory with wildcard", "DOCS\\*.*", "DOCS\\SUB\\X.TXT", MatchMode::kTree, false, true},
    {"tree: other directory with wildcard", "DOCS\\*.*", "SRC\\X.TXT", MatchMode::kTree, false, false},
    {"tree: directories ignore case", "docs\\old.txt", "DOCS\\OLD.TXT", MatchMode::kTree, false, true},
};

class MatchNameTable : public ::testing::TestWithParam<MatchCase> {
 protected:
  // A recurse value left over from another test would change the tree rows.
  void SetUp() override { ResetDezokForTests(); }
  void TearDown() override { ResetDezokForTests(); }
};

TEST_P(MatchNameTable, Matches) {
  const MatchCase& c = GetParam();
  // MatchName takes this from the shared options, so it must be set before the call.
  commandOptions.recurse = c.recurse;
  EXPECT_EQ(MatchName(c.mask, c.name, c.mode), c.matches) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Control, MatchNameTable, ::testing::ValuesIn(kMatchCases));

// IsSelected over a list of names and masks, with exclusions.
struct SelectCase {
  const char* what;
  // Masks as typed by the user; a member is selected when one of them matches and no exclusion
  // does.
  std::vector<const char*> names;
  // Empty in rows where nothing is excluded.
  std::vector<const char*> exclusions;
  bool recurse;
  // The path inside the archive, with backslashes between directories.
  const char* member;
  // Matters for plain names: extraction takes README only at the top level, the listing in any
  // directory.
  SelectionMode mode;
  bool selected;
};
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.what; }

using enum SelectionMode;
// Exclusions follow the same directory rules as names when extracting: a plain OLD.TXT leaves
// DIR\OLD.TXT selected until recurse is set, while *.BAK reaches into DIR at once. A listing name
// with a directory, such as DOCS\README, does not select SRC\README.
const SelectCase kSelectCases[] = {
    {"a plain name selects the top level", {"README"}, {}, false, "README", kExtract, true},
    {"a plain name does not reach into directories", {"README"}, {}, false, "DOCS\\README", kExtract, false},
    {"the listing takes it in every directory", {"README"}, {}, false, "DOCS\\README", kListing, true},
    {"a wildcard reaches every directory", {"*.TXT"}, {}, false, "A\\B\\X.TXT", kExtract, true},
    {"a directory mask takes what is below it", {"DOCS\\*.*"}, {}, false, "DOCS\\SUB\\X", kExtract, true},
    {"a directory mask leaves other directories", {"DOCS\\*.*"}, {}, false, "SRC\\X", kExtract, false},
    {"a named directory needs the same directory", {"DOCS\\README"}, {}, false, "DOCS\\README", kExtract, true},
    {"a named directory, deeper member", {"DOCS\\README"}, {}, false, "DOCS\\SUB\\README", kExtract, false},
    {"listing with a directory in the name", {"DOCS\\README"}, {}, false, "SRC\\README", kListing, false},
    {"any of several names", {"A.TXT", "B.TXT"}, {}, false, "B.TXT", kExtract, true},
    {"no name matches", {"A.TXT", "B.TXT"}, {}, false, "C.TXT", kExtract, false},
    {"an exclusion wins", {"*.*"}, {"*.BAK"}, false, "DIR\\X.BAK", kExtract, false},
    {"the exclusion leaves others", {"*.*"}, {"*.BAK"}, false, "DIR\\X.TXT", kExtract, true},
    {"a plain exclusion only at the top", {"*.*"}, {"OLD.TXT"}, false, "DIR\\OLD.TXT", kExtract, true},
    {"a plain exclusion at the top", {"*.*"}, {"OLD.TXT"}, false, "OLD.TXT", kExtract, false},
    {"a plain exclusion everywhere with r", {"*.*"}, {"OLD.TXT"}, true, "DIR\\OLD.TXT", kExtract, false},
    {"the listing excludes too", {"*.*"}, {"*.BAK"}, false, "X.BAK", kListing, false},
};

class IsSelectedTable : public ::testing::TestWithParam<SelectCase> {
 protected:
  // The order counts: both resets clear what earlier tests left, then the memory is reserved, and
  // only then is the file list set up for AddName.
  void SetUp() override {
    ResetPlatformForTests();
    ResetDezokForTests();
    ReserveMemory();
    SetUpFileList();
  }
  void TearDown() override { ResetDezokForTests(); }
};

TEST_P(IsSelectedTable, Selects) {
  const SelectCase& c = GetParam();
  commandOptions.recurse = c.recurse;
  // Both lists start empty for each row, so only the row's own masks take part.
  for (const char* mask : c.exclusions) AddExclusion(mask);
  for (const char* name : c.names) AddName(name);
  EXPECT_EQ(IsSelected(c.member, c.mode), c.selected) << c.what;
}

// Each row becomes a test of its own with a new fixture, so rows cannot influence each other
// through the lists.
INSTANTIATE_TEST_SUITE_P(Control, IsSelectedTable, ::testing::ValuesIn(kSelectCases));

}  // namespace
