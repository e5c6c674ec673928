// The environment block: prefix matching, the value after "=", control
// characters skipped, the interpreter from COMSPEC and the PATH directories.
#include <gtest/gtest.h>

#include <string>

#include "launch/launch.h"

namespace {

// Builds a DOS environment block from texts.
std::string Block(std::initializer_list<const char*> texts) {
  // Each text is followed by a zero byte and the block by one more: A=1 and B=2 become A=1, zero,
  // B=2, zero, zero. An empty list gives the closing zero alone.
  std::string block;
  for (const char* t : texts) {
    block += t;
    block += '\0';
  }
  block += '\0';
  return block;
}

class Environment : public ::testing::Test {
 protected:
  void SetUp() override { ResetLaunchState(); }
  void TearDown() override { ResetLaunchState(); }
  void Use(const std::string& block) {
    // searchEnvironment is a bare pointer, and callers pass a temporary string. The copy must be
    // made first, so that the pointer refers to text that lives as long as the fixture.
    block_ = block;
    searchEnvironment = block_.c_str();
  }
  std::string block_;
};

struct ValueCase {
  const char* what;
  // The list does not own its texts' array; the rows can keep one because kValues is static.
  std::initializer_list<const char*> texts;
  const char* name;
  const char* value;  // null: not found
};

// Only the prefix is compared, so looking up PATH stops at PATHX=C:\X and returns C:\X. An empty
// COMSPEC= gives null and does not run on into the X=1 behind it.
const ValueCase kValues[] = {
    {"plain value", {"PROMPT=$p$g", "COMSPEC=C:\\COMMAND.COM"}, "COMSPEC", "C:\\COMMAND.COM"},
    {"first matching text wins", {"PATH=C:\\DOS", "PATH=C:\\OTHER"}, "PATH", "C:\\DOS"},
    {"case-sensitive", {"comspec=C:\\X.COM"}, "COMSPEC", nullptr},
    {"a longer name with the prefix matches", {"PATHX=C:\\X", "PATH=C:\\DOS"}, "PATH", "C:\\X"},
    {"control characters after = skipped", {"COMSPEC=\t\x01" "C:\\C.COM"}, "COMSPEC", "C:\\C.COM"},
    {"blank after = kept", {"COMSPEC= C:\\C.COM"}, "COMSPEC", " C:\\C.COM"},
    {"empty value is not found", {"COMSPEC=", "X=1"}, "COMSPEC", nullptr},
    {"only control characters is not found", {"COMSPEC=\x02\x03"}, "COMSPEC", nullptr},
    {"missing", {"A=1", "B=2"}, "COMSPEC", nullptr},
    {"empty block", {}, "PATH", nullptr},
};

TEST_F(Environment, GetEnvironmentValueCases) {
  for (const ValueCase& c : kValues) {
    Use(Block(c.texts));
    const char* got = GetEnvironmentValue(c.name);
    if (c.value == nullptr) {
      EXPECT_EQ(got, nullptr) << c.what;
    } else {
      ASSERT_NE(got, nullptr) << c.what;
      EXPECT_STREQ(got, c.value) << c.what;
    }
  }
}

TEST_F(Environment, CommandInterpreterHasNoFallback) {
  Use(Block({"COMSPEC=D:\\DOSCMD"}));
  ASSERT_NE(FindCommandInterpreter(), nullptr);
  // The value comes back as written, with no extension added.
  EXPECT_STREQ(FindCommandInterpreter(), "D:\\DOSCMD");
  Use(Block({"PATH=C:\\"}));
  EXPECT_EQ(FindCommandInterpreter(), nullptr);
  // With no interpreter a shell step starts nothing.
  EXPECT_FALSE(RunShellCommand("/C CLS"));
}

TEST_F(Environment, PathDirectoriesInOrderWithBackslash) {
  Use(Block({"PATH=C:\\DOS;D:\\TOOLS\\;;/usr/bin"}));
  const char* expected[] = {"C:\\DOS\\", "D:\\TOOLS\\", "\\", "/usr/bin\\"};
  char dir[kPathBytes];
  for (int n = 1; n <= 4; ++n) {
    ASSERT_EQ(GetPathDirectory(n, dir), PathDirectory::kFound) << n;
    EXPECT_STREQ(dir, expected[n - 1]) << n;
  }
  // Past the last entry and below the first give the same answer, so a search can count up until
  // kNone.
  EXPECT_EQ(GetPathDirectory(5, dir), PathDirectory::kNone);
  EXPECT_EQ(GetPathDirectory(0, dir), PathDirectory::kNone);

  Use(Block({"X=1"}));
  EXPECT_EQ(GetPathDirectory(1, dir), PathDirectory::kNone);

  // A directory too long for a DOS path is passed over, not cut.
  const std::string longDir = "PATH=C:\\" + std::string(90, 'L') + ";C:\\NEXT";
  Use(Block({longDir.c_str()}));
  // The entry has 93 characters. It still uses up number 1, so a caller has to continue with 2
  // after kTooLong and not take it for the end.
  EXPECT_EQ(GetPathDirectory(1, dir), PathDirectory::kTooLong);
  ASSERT_EQ(GetPathDirectory(2, dir), PathDirectory::kFound);
  EXPECT_STREQ(dir, "C:\\NEXT\\");
}

}  // namespace
