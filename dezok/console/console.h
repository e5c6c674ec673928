// Console interaction: the message blocks and one-key queries, and the
// password prompt, over the message formatter of dezok/base/message.h.
#ifndef ZOK_DEZOK_CONSOLE_CONSOLE_H
#define ZOK_DEZOK_CONSOLE_CONSOLE_H

#include <cstdint>
#include <initializer_list>

#include "dezok/base/message.h"
#include "dezok/console/ansi.h"

// The result of the last AskChoice: 1 to 5 the choice's number, -1 Esc or
// Ctrl-C, 0 no answer yet.
extern int16_t queryAnswer;

// A line break, then each line in order: a line beginning with "_" is a
// choice line asked with AskChoice, every other line goes to ShowMessage as
// a format. The title names the block and is not shown. The lines end at the
// list's end or at the first empty text; at most 4 lines are used.
void ShowMessageBlock(const char* title, std::initializer_list<const char*> lines);
// "_Yes_No_All": shows "   Yes/No/All" and waits for a key that begins a
// choice (letters in either case), Esc or Ctrl-C; sets queryAnswer. A choice
// "Yes" is taken at once, silently, with the switch y.
void AskChoice(const char* choiceLine);
// One key without echo: 1..255 for an ordinary key, 500 + code for an
// extended key.
int16_t ReadKeyCode();
// Shows "\n Enter password: " (or "\n Enter password for NAME: " when
// forMember) and reads a line without echo into commandOptions.password
// (at most 79 characters; an empty line empties it; end of input before any
// byte leaves it as it was).
void AskPassword(bool forMember, const char* memberName = nullptr);

#endif
