// ConvertArchivedName: every stored name becomes one that stays below the
// directory it is extracted into.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dezok/extract/extract.h"

namespace {

struct ConvertCase {
  const char* stored;
  const char* relative;
};
const ConvertCase kConvert[] = {
    {"DOCS\\README.TXT", "DOCS\\README.TXT"},
    {"C:\\TEMP\\X.TXT", "TEMP\\X.TXT"},
    {"C:X.TXT", "X.TXT"},
    {"C:D:\\X.TXT", "X.TXT"},          // a second drive prefix is dropped too
    {"..\\..\\X.TXT", "X.TXT"},
    {"\\..\\X.TXT", "X.TXT"},
    {"\\\\SERVER\\SHARE\\X", "SERVER\\SHARE\\X"},
    {"A\\..\\B.TXT", "A\\B.TXT"},
    {"A\\..", "A\\"},
    {"A\\..\\..\\..\\B", "A\\B"},
    {"...\\X", "X"},
    {".HIDDEN", "HIDDEN"},
    {"A\\..X\\B", "A\\..X\\B"},         // only exactly two dots are a parent
    {"../A/../B", "A\\B"},              // "/" is a separator as well
    {"..", ""},
    {"", ""},
};
class Convert : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(Convert, MakesTheNameRelative) {
  const ConvertCase& c = GetParam();
  char target[80] = {};
  ConvertArchivedName(target, c.stored);
  EXPECT_STREQ(target, c.relative);
  // The same buffer as source and target.
  char same[80] = {};
  std::strncpy(same, c.stored, 79);
  ConvertArchivedName(same, same);
  EXPECT_STREQ(same, c.relative);
}
INSTANTIATE_TEST_SUITE_P(Names, Convert, ::testing::ValuesIn(kConvert));

TEST(Names, ConvertKeepsAtMost79Characters) {
  const std::string longName = std::string(100, 'N');
  char target[80];
  std::memset(target, 'x', sizeof target);
  ConvertArchivedName(target, longName.c_str());
  EXPECT_EQ(std::string(target), std::string(79, 'N'));
}

}  // namespace
