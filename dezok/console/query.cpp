// Message blocks and one-key queries.
//
// A choice line is "_First_Second...": every "_" starts a choice that runs
// to the next "_" or the end; at most 5 choices of at most 9 characters.
#include <cstring>

#include "dezok/base/options.h"
#include "dezok/console/console.h"
#include "platform/platform.h"

int16_t queryAnswer = 0;

namespace {

constexpr int kMaxChoices = 5;
constexpr int kMaxChoiceChars = 9;
constexpr int kMaxBlockLines = 4;
constexpr int16_t kKeyEsc = 27;
constexpr int16_t kKeyCtrlC = 3;
constexpr int16_t kExtendedKeyBase = 500;

struct Choices {
  char text[kMaxChoices][kMaxChoiceChars + 1] = {};
  int count = 0;
};

// Splits the line; returns the number (1-based) of a choice "Yes" when the
// switch y takes it, else 0.
int SplitChoices(const char* line, Choices* choices) {
  const char* p = line;
  while (*p == '_' && choices->count < kMaxChoices) {
    ++p;
    char* dest = choices->text[choices->count];
    int length = 0;
    while (*p != 0 && *p != '_') {
      if (length < kMaxChoiceChars) dest[length++] = *p;
      ++p;
    }
    dest[length] = 0;
    ++choices->count;
    if (commandOptions.assumeYes && std::strcmp(dest, "Yes") == 0) return choices->count;
  }
  return 0;
}

}  // namespace

int16_t ReadKeyCode() {
  const uint8_t key = DosReadKey();
  if (key != 0) return key;
  return static_cast<int16_t>(kExtendedKeyBase + DosReadKey());
}

void AskChoice(const char* choiceLine) {
  queryAnswer = 0;
  Choices choices;
  const int taken = SplitChoices(choiceLine, &choices);
  if (taken != 0) {
    queryAnswer = static_cast<int16_t>(taken);
    return;
  }
  ShowMessage("   ");
  for (int i = 0; i < choices.count; ++i) ShowMessage(i == 0 ? "%s" : "/%s", choices.text[i]);
  while (queryAnswer == 0) {
    int16_t key = ReadKeyCode();
    if (key == kKeyEsc || key == kKeyCtrlC) {
      queryAnswer = -1;
      break;
    }
    if (key >= kExtendedKeyBase) continue;
    if (key >= 'a' && key <= 'z') key = static_cast<int16_t>(key - 'a' + 'A');
    for (int i = 0; i < choices.count; ++i) {
      if (choices.text[i][0] != 0 && static_cast<uint8_t>(choices.text[i][0]) == key) {
        queryAnswer = static_cast<int16_t>(i + 1);
      }
    }
  }
}

void ShowMessageBlock(const char* /*title*/, std::initializer_list<const char*> lines) {
  ShowMessage("\n");
  int shown = 0;
  for (const char* line : lines) {
    if (line == nullptr || *line == 0 || shown == kMaxBlockLines) break;
    if (*line == '_') {
      AskChoice(line);
    } else {
      ShowMessage(line);
    }
    ++shown;
  }
}
