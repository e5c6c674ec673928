// How a DOS command tail becomes a host program's arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"

namespace {

struct TailCase {
  const char* tail;
  std::vector<std::string> args;
};

const TailCase kTails[] = {
    {" x mor.zok     ", {"x", "mor.zok"}},
    {" menu morvika -q", {"menu", "morvika", "-q"}},
    {"", {}},
    {"     ", {}},
    {"\ta\t\tb ", {"a", "b"}},
    {" \"two words\" x", {"two words", "x"}},
    {" a\"b c\"d", {"ab cd"}},
    {" \"\"", {""}},
    {" C:\\DIR\\FILE", {"C:\\DIR\\FILE"}},
    {" a\\\\\"b c\"", {"a\\b c"}},      // 2 backslashes + quote: one backslash, quote groups
    {" a\\\"b", {"a\"b"}},              // 1 backslash + quote: a literal quote
    {" a\\\\\\\"b", {"a\\\"b"}},        // 3 backslashes + quote
    {" x\ry z", {"x"}},                 // the carriage return ends the tail
    {" \"open quote", {"open quote"}},
};

TEST(CommandTail, SplitAsADosRunTime) {
  for (const TailCase& c : kTails) {
    EXPECT_EQ(DosSplitCommandTail(c.tail, static_cast<int>(std::strlen(c.tail))), c.args) << '[' << c.tail << ']';
  }
}

TEST(CommandTail, LengthBoundsTheText) {
  EXPECT_EQ(DosSplitCommandTail(" abc def", 4), std::vector<std::string>{"abc"});
  EXPECT_EQ(DosSplitCommandTail(" abc", 0), std::vector<std::string>{});
}

}  // namespace
