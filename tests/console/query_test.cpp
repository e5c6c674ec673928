// AskChoice, ShowMessageBlock, ReadKeyCode and AskPassword with keys fed on
// standard input.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include "dezok/base/options.h"
#include "dezok/console/console.h"
#include "dezok/control/control.h"
#include "tests/console/capture.h"

namespace {

// Scripts the user's keys on standard input and checks what each console question shows and what
// it leaves behind. Answers come back through shared state, queryAnswer for choices and
// commandOptions.password for passwords, so the tables reset that state around each row. The input
// is fed before the question is asked, and a row's expected text covers the whole prompt.
struct ChoiceCase {
  const char* what;
  const char* choiceLine;
  bool assumeYes;
  std::string keys;
  int16_t answer;
  const char* shown;
};
// GoogleTest finds this overload by the argument's type and names a failing row by its description
// instead of dumping its bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.what; }

// An underscore starts each choice and its next letter is the key; the answer is the position
// counted from 1, so N in _Yes_No_All gives 2, and -1 means cancelled. The keys with NUL bytes
// need an explicit length, or the string would end at the first one.
const ChoiceCase kChoiceCases[] = {
    {"a capital", "_Yes_No_All", false, "N", 2, "   Yes/No/All"},
    {"a lower-case key", "_Yes_No_All", false, "a", 3, "   Yes/No/All"},
    {"Enter, digits and unknown letters are ignored", "_Yes_No_All_Rename_Quit", false, "\r\n5xR", 4,
     "   Yes/No/All/Rename/Quit"},
    {"extended keys are ignored, also their codes", "_Yes_No", false, std::string("\0H\0;y", 5), 1, "   Yes/No"},
    {"Esc cancels", "_Yes_No", false, "\x1b" "y", -1, "   Yes/No"},
    {"Ctrl-C cancels", "_Yes_No", false, "\x03", -1, "   Yes/No"},
    {"end of input cancels", "_Yes_No", false, "", -1, "   Yes/No"},
    {"the switch y takes Yes silently", "_Yes_No_All", true, "", 1, ""},
    {"the switch y with Yes later in the line", "_No_Yes", true, "", 2, ""},
    {"without Yes the switch y still asks", "_Ok_Cancel", true, "c", 2, "   Ok/Cancel"},
};

class AskChoiceTable : public ::testing::TestWithParam<ChoiceCase> {
 protected:
  void SetUp() override { ResetDezokForTests(); }
  void TearDown() override { ResetDezokForTests(); }
};

TEST_P(AskChoiceTable, Answers) {
  const ChoiceCase& c = GetParam();
  commandOptions.assumeYes = c.assumeYes;
  FeedInput input(c.keys);
  CaptureOutput capture;
  // No row expects 99, so a call that leaves the answer unset fails.
  queryAnswer = 99;
  AskChoice(c.choiceLine);
  EXPECT_EQ(queryAnswer, c.answer) << c.what;
  EXPECT_EQ(capture.Text(), c.shown) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Console, AskChoiceTable, ::testing::ValuesIn(kChoiceCases));

TEST(ReadKeyCode, OrdinaryAndExtendedKeys) {
  // The length 6 keeps the two NUL bytes in the string.
  FeedInput input(std::string("a\xE1\0H\0\x3b", 6));
  EXPECT_EQ(ReadKeyCode(), 'a');
  // A byte above 0x7F must come back as 225, not as a negative number.
  EXPECT_EQ(ReadKeyCode(), 0xE1);
  // A NUL announces an extended key, and the byte after it is added to 500: 0x48 is 72, which
  // gives 572.
  EXPECT_EQ(ReadKeyCode(), 500 + 0x48);
  EXPECT_EQ(ReadKeyCode(), 500 + 0x3B);
  EXPECT_EQ(ReadKeyCode(), 27) << "end of input reads as Esc";
}

TEST(ShowMessageBlock, LinesThenTheChoices) {
  ResetDezokForTests();
  FeedInput input("q");
  CaptureOutput capture;
  // The lines are formats, so 100%% shows one percent sign. The last line, starting with an
  // underscore, becomes the question, and q picks its fifth choice. The title does not appear in
  // the output.
  ShowMessageBlock("File already exists", {"%^%#rOverwrite 100%% ?", "_Yes_No_All_Rename_Quit"});
  EXPECT_EQ(capture.Text(), Crlf("\nOverwrite 100% ?   Yes/No/All/Rename/Quit"));
  EXPECT_EQ(queryAnswer, 5);
}

TEST(ShowMessageBlock, TheFatalErrorBlock) {
  CaptureOutput capture;
  // Without a line of choices no key is needed, so none is fed.
  ShowMessageBlock("ERROR", {"%^%#eRead error\n", "%^%#eProgram aborted\n"});
  EXPECT_EQ(capture.Text(), Crlf("\nRead error\nProgram aborted\n"));
}

TEST(ShowMessageBlock, StopsAtAnEmptyLine) {
  CaptureOutput capture;
  ShowMessageBlock("T", {"one\n", "", "two\n"});
  EXPECT_EQ(capture.Text(), Crlf("\none\n"));
}

struct PasswordCase {
  const char* what;
  bool forMember;
  const char* member;
  std::string typed;
  const char* prompt;
  std::string password;
};
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.what; }

// The member's %s must show up literally in the prompt. Of 100 typed characters the first 79 are
// kept.
const PasswordCase kPasswordCases[] = {
    {"for a member", true, "DOCS\\A%s.TXT", "secret\n", "\n Enter password for DOCS\\A%s.TXT: ", "secret"},
    {"at the command line", false, nullptr, "Pass Word\r\n", "\n Enter password: ", "Pass Word"},
    {"an empty line empties it", false, nullptr, "\n", "\n Enter password: ", ""},
    {"end of input leaves it as it was", false, nullptr, "", "\n Enter password: ", "old"},
    {"cut at 79 characters", false, nullptr, std::string(100, 'w') + "\n", "\n Enter password: ",
     std::string(79, 'w')},
};

class AskPasswordTable : public ::testing::TestWithParam<PasswordCase> {
 protected:
  void SetUp() override { ResetDezokForTests(); }
  void TearDown() override { ResetDezokForTests(); }
};

TEST_P(AskPasswordTable, PromptsAndReads) {
  const PasswordCase& c = GetParam();
  // A known old value tells a password that was emptied from one that was left alone.
  std::strcpy(commandOptions.password, "old");
  FeedInput input(c.typed);
  CaptureOutput capture;
  AskPassword(c.forMember, c.member);
  EXPECT_EQ(capture.Text(), Crlf(c.prompt)) << c.what;
  EXPECT_EQ(std::string(commandOptions.password), c.password) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Console, AskPasswordTable, ::testing::ValuesIn(kPasswordCases));

}  // namespace
