// Starting programs, the environment block and the standard output handle:
// the process services of DOS (functions 4Bh, 45h, 46h and the environment
// block of the program segment prefix) over the host.
//
// A DOS program gets its arguments as one command tail (a count byte, at
// most 126 characters and a carriage return); a host program gets a list of
// arguments. DosExecute splits the tail the way a DOS C run time splits it
// for main(), so a program of ours sees what it would see under DOS.
//
// The two file control blocks that DOS fills for every start (from the
// first two words of the tail) have no host counterpart: host programs read
// their arguments only, so no control blocks are built or passed.
#ifndef ZOK_PLATFORM_PROCESS_H
#define ZOK_PLATFORM_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// The longest command tail text DOS passes (the count byte's limit, the
// carriage return not counted).
constexpr int kMaxCommandTail = 126;

// The environment block of this process: texts NAME=value, each ended by a
// zero byte, the whole ended by an empty text. Built once from the host's
// environment; it does not change while the program runs.
const char* DosEnvironmentBlock();

// Splits a command tail text (`length` bytes, no count byte, no carriage
// return) into arguments as a DOS C run time does before main(): blanks and
// tabs separate arguments; double quotes group blanks into an argument and
// are dropped; 2n backslashes before a quote give n backslashes and the quote
// groups, 2n+1 give n backslashes and a literal quote; other backslashes are
// kept. A carriage return or a zero byte ends the text.
std::vector<std::string> DosSplitCommandTail(const char* text, int length);

// The largest program file that is started (bytes): no program that ran
// under DOS comes near it.
constexpr int64_t kMaxProgramBytes = 64 * 1024 * 1024;

// Starts the program file `path` (a DOS name) with the command tail `text`
// (`length` bytes, at most kMaxCommandTail) and this process's environment
// unchanged, and waits for it to end (4Bh, subfunction 0). The file is run
// whether or not the host marks it executable, and is not changed: its
// contents are started from a copy in memory. Its folders are walked by
// handle from the current directory (see folders.h), and only a regular
// file of at most kMaxProgramBytes is started: a device, a FIFO or a
// folder is refused without waiting or reading. The program's first
// argument (argv[0]) is `path`. A "#!" script runs through its interpreter,
// and a DOS program (MZ .EXE or .COM image) inside the DOS emulator, with
// the exact tail (platform/dos_emulator.h). Returns the program's exit
// status (0..255), or -1 with `err` set when it cannot be started (no such
// file, tail too long, 11 for a bad format, no emulator). A user break,
// SIGTERM or SIGHUP that arrives while a host child runs is passed on to
// the child; when the child has ended it takes effect in this process as it
// would have without a child (the break handler runs, or the process ends).
int DosExecute(const char* path, const char* text, int length, DosError* err);

enum class ProgramFileCheck : uint8_t {
  kMissing,     // no such file (or no such folder on the way)
  kStartable,   // a regular file within kMaxProgramBytes
  kNotAProgram, // a device, FIFO, folder, or a file too large
  kThisProgram, // this very program, or a file with the same bytes
};
// What DosExecute would find at `path`, and whether it would start this
// program again. Reads at most kMaxProgramBytes, never waits.
ProgramFileCheck DosCheckProgramFile(const char* path);

// From now on SIGTERM and SIGHUP end the run as a user break does: the
// break handler runs.
void DosTakeEndSignalsAsBreak();

// A second handle for the file of `h` (45h); kNoHandle on failure.
DosHandle DosDuplicateHandle(DosHandle h, DosError* err);
// Makes `target` refer to the file of `source`, closing what `target`
// referred to before (46h).
bool DosForceDuplicate(DosHandle source, DosHandle target, DosError* err);

// Clears the console screen and puts the cursor at the top left, as the
// command interpreter's CLS does (an ANSI sequence on standard output).
void DosClearScreen();

#endif
