// The compiled step list: every step's kind, text (trailing blanks
// included), program name and redirection, in order, and the directory
// change each CD step makes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launch/launch.h"

namespace {

// Checks the launch list as data, without running a step. The list is first compared row by row
// with a second copy written out here, then its texts go through ReadDirectoryChange and
// ReadDeleteMask to prove that the index constants point at the right steps. The last test gives
// the directory parser texts of its own, for spellings the list does not contain.
struct ExpectedStep {
  StepKind kind;
  const char* text;
  const char* programName;
  const char* redirect;
  bool insideData;
};

// Row i is step i + 1. insideData is false for "CD data" and "RD data", which run from the
// starting directory, and true for "CD..", which may run only after data was entered. Steps 16 and
// 17 reverse the renames of steps 2 and 3, so a changed name must change in both places.
const ExpectedStep kExpected[kLaunchStepCount] = {
    {StepKind::kShell, "/C CLS", nullptr, nullptr, false},
    {StepKind::kShell, "/C REN morvika1.inc dz.exe     ", nullptr, "nul", false},
    {StepKind::kShell, "/C REN morvika1.dat mor.zok     ", nullptr, "nul", false},
    {StepKind::kProgram, " x mor.zok     ", "DZ", "nul", false},
    {StepKind::kShell, "/C CD data", nullptr, nullptr, false},
    {StepKind::kShell, "/C REN im.dat im.exe", nullptr, nullptr, true},
    {StepKind::kShell, "/C REN menu.dat menu.exe", nullptr, nullptr, true},
    {StepKind::kProgram, " menu morvika -q", "IM", nullptr, true},
    {StepKind::kShell, "/C DEL *.hex", nullptr, nullptr, true},
    {StepKind::kShell, "/C DEL *.hog", nullptr, nullptr, true},
    {StepKind::kShell, "/C DEL *.exe", nullptr, nullptr, true},
    {StepKind::kShell, "/C DEL *.inh", nullptr, nullptr, true},
    {StepKind::kShell, "/C DEL *.mod", nullptr, nullptr, true},
    {StepKind::kShell, "/C CD..", nullptr, nullptr, true},
    {StepKind::kShell, "/C RD data", nullptr, nullptr, false},
    {StepKind::kShell, "/C REN dz.exe morvika1.inc     ", nullptr, "nul", false},
    {StepKind::kShell, "/C REN mor.zok morvika1.dat     ", nullptr, "nul", false},
    {StepKind::kEnd, nullptr, nullptr, nullptr, false},
};

// Compares contents instead of pointers and keeps null apart from an empty text: null gives
// (none), "" gives a pair of quotes. The quotes also make trailing blanks visible in a failure
// message.
std::string Text(const char* s) { return s != nullptr ? std::string("\"") + s + "\"" : "(none)"; }

TEST(LaunchSteps, TableIsExactlyTheEighteenSteps) {
  for (int i = 0; i < kLaunchStepCount; ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const LaunchStep& got = kLaunchSteps[i];
    const ExpectedStep& want = kExpected[i];
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(Text(got.text), Text(want.text));
    EXPECT_EQ(Text(got.programName), Text(want.programName));
    EXPECT_EQ(Text(got.redirect), Text(want.redirect));
    EXPECT_EQ(got.insideData, want.insideData);
    if (got.kind == StepKind::kShell) {
      EXPECT_EQ(std::strncmp(got.text, "/C ", 3), 0) << "a shell text begins with \"/C \"";
    }
  }
}

TEST(LaunchSteps, OnlyStepsFiveAndFourteenChangeDirectory) {
  for (int i = 0; i < kLaunchStepCount; ++i) {
    char target[kPathBytes] = {};
    // The loop reaches the end step too, whose text is null: ReadDirectoryChange has to take null
    // and answer false.
    const bool changes = ReadDirectoryChange(kLaunchSteps[i].text, target);
    if (i == 4) {
      EXPECT_TRUE(changes);
      EXPECT_STREQ(target, "data");
    } else if (i == 13) {
      EXPECT_TRUE(changes);
      EXPECT_STREQ(target, "..");
    } else {
      EXPECT_FALSE(changes) << "step " << i + 1;
    }
  }
}

TEST(LaunchSteps, TheMarkedPlacesAreTheUnpackTheEntryAndTheDeletes) {
  EXPECT_EQ(kLaunchSteps[kUnpackStep].kind, StepKind::kProgram);
  EXPECT_STREQ(kLaunchSteps[kUnpackStep].programName, "DZ");
  char target[kPathBytes] = {};
  EXPECT_TRUE(ReadDirectoryChange(kLaunchSteps[kEnterDataStep].text, target));
  EXPECT_FALSE(kLaunchSteps[kEnterDataStep].insideData);
  const char* const masks[] = {"*.hex", "*.hog", "*.exe", "*.inh", "*.mod"};
  for (int i = 0; i < kLaunchStepCount; ++i) {
    char mask[kPathBytes] = {};
    const bool deletes = ReadDeleteMask(kLaunchSteps[i].text, mask);
    // Checks both directions: a delete outside the marked range fails, and so does a step within
    // it that is no delete. The range has to be indexes 8 to 12; step 11, index 10, then takes
    // masks[2], "*.exe".
    EXPECT_EQ(deletes, i >= kFirstDeleteStep && i <= kLastDeleteStep) << "step " << i + 1;
    if (deletes) {
      EXPECT_STREQ(mask, masks[i - kFirstDeleteStep]);
      EXPECT_TRUE(kLaunchSteps[i].insideData);
    }
  }
}

struct ChangeCase {
  const char* text;
  const char* target;  // null: not a directory change
};

// The command word may be in either case and trailing blanks are dropped from the target. A dot or
// backslash may follow CD directly, but a letter makes it another word.
const ChangeCase kChanges[] = {
    {"/C CD data", "data"},
    {"/C cd data   ", "data"},
    {"/c ChDir sub\\dir", "sub\\dir"},
    {"/C CD..", ".."},
    {"/C CD\\", "\\"},
    {"/C CD", nullptr},          // shows the directory, changes nothing
    {"/C CDX data", nullptr},    // another command word
    {"/C RD data", nullptr},
    {"CD data", nullptr},        // not an interpreter text
};

TEST(LaunchSteps, ReadsDirectoryChangeAsTheInterpreterDoes) {
  for (const ChangeCase& c : kChanges) {
    char target[kPathBytes] = {};
    const bool changes = ReadDirectoryChange(c.text, target);
    EXPECT_EQ(changes, c.target != nullptr) << c.text;
    // EXPECT_EQ does not stop the loop, so a wrong yes for a null target still gets here; the
    // second condition keeps null out of the text comparison.
    if (changes && c.target != nullptr) {
      EXPECT_STREQ(target, c.target) << c.text;
    }
  }
}

}  // namespace
