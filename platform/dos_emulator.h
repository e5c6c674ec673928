// DOS programs on the host: which kind a program file is, and running the
// kinds the host cannot run itself inside a PC emulator (DOSBox).
//
// A program file is one of:
//   - an ELF executable, run on the host directly;
//   - a "#!" script, run through the interpreter its first line names;
//   - a DOS program (an MZ .EXE, or any other file as a .COM image), run
//     inside the emulator by the loader dosrun.com, which starts it with
//     the exact command tail and environment block and hands back its
//     return code.
// An MZ file whose header sizes do not fit the file is refused with DOS
// error 11 (bad format) before the emulator starts (the emulator would hang
// on it); so is a file made only of text characters, which no DOS program
// is. A .COM image over 65278 bytes is refused with error 8, as DOS does.
//
// A run inside the emulator:
//   - the program's current folder is drive C:, its own folder D: when
//     different (a program whose name is not an 8.3 name is copied to the
//     helper folder and run from there), and a helper folder Y: holds the
//     loader, its run file, the emulator's configuration and log;
//   - the environment block is the caller's, with COMSPEC and PATH replaced
//     by the emulator's interpreter and drives (at most 32 KB of it);
//   - standard input from a file or a pipe is read to its end first and
//     given to the program as a file; from a terminal it is the emulator's
//     keyboard, which without a display gets no keys;
//   - standard output to a file or a pipe is collected and copied there
//     afterwards; to the null device it is NUL; to a terminal the program
//     writes on the emulator's screen (its window when a display is there)
//     and the text screen it leaves is printed on the terminal afterwards;
//   - the emulator's own output goes to its log in the helper folder;
//   - HOME is the helper folder, so nothing is written to the user's home;
//   - the helper folder is removed afterwards, and no emulator process
//     outlives the run: a user break, SIGTERM or SIGHUP of the caller, the
//     time limit, or the caller's own death ends it.
//
// Settings (read here only):
//   ZOK_DOS_EMULATOR=<program>|none   The emulator: a path, or a name
//                  searched on the host's PATH (directories separated by
//                  ":"). Default "dosbox". "none" refuses DOS programs.
//   ZOK_DOS_EMULATOR_CONF=<file>      A configuration file of the user's,
//                  read after ours: its settings win ([autoexec] aside).
//   ZOK_DOS_TIME_LIMIT=<seconds>      Ends a run that takes longer (status
//                  255, with a message on standard error). Default none.
#ifndef ZOK_PLATFORM_DOS_EMULATOR_H
#define ZOK_PLATFORM_DOS_EMULATOR_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

enum class ProgramKind : uint8_t {
  kHost,       // an ELF executable
  kScript,     // "#!" followed by an interpreter
  kDos,        // an MZ .EXE or a .COM image
  kBadFormat,  // refused with DOS error 11
  kTooBig,     // a .COM image that does not fit a segment: DOS error 8
};

// The kind of the program file open on host descriptor `fd` (read with
// pread, the file position is unchanged).
ProgramKind ProgramKindOf(int fd);

// The interpreter of the "#!" script open on `fd` and its one optional
// argument, as the host's exec reads them (the line after "#!", at most
// 255 bytes, split at the first blank or tab). False when there is none.
bool ReadScriptInterpreter(int fd, std::string* interpreter, std::string* argument);

// Turns the arguments of a host program (`args`, args[0] the script's DOS
// name) into the command that runs the "#!" script open on `fd`: the
// interpreter, its argument, the script's host path, the rest. False with
// `err` set (11, bad format) when the first line names no interpreter.
bool PrepareScript(int fd, std::vector<std::string>* args, std::string* interpreter, DosError* err);

// Starts a program the host cannot run itself: a DOS program under the
// emulator (RunUnderEmulator), a refused one failing with its DOS error.
int RunOtherProgram(ProgramKind kind, const char* path, const char* text, int length, DosError* err);

// Runs the DOS program `path` (a DOS name) inside the emulator with the
// command tail `text` (`length` bytes, at most 126) and waits for it.
// Returns its return code (0..255), 255 when it was stopped by a user break
// or the time limit, or -1 with `err` set when it could not be started
// (emulator or loader missing: a one-line message on standard error names
// what is missing; the program's own start failing inside: the DOS error).
int RunUnderEmulator(const char* path, const char* text, int length, DosError* err);

// Runs the batch file `path` (a DOS name) with the arguments `text` in one
// emulator session, its lines run by the emulator's own command interpreter
// (so ECHO, IF, GOTO, SET and PAUSE work and the programs it names start
// there). Standard input and output as for a program. Returns 0 when the
// session ran, -1 with `err` set as for RunUnderEmulator.
int RunBatchUnderEmulator(const char* path, const char* text, int length, DosError* err);

// True when the DOS name `path` is an ordinary file the emulator would run
// (ProgramKind::kDos).
bool IsDosProgramFile(const char* path);

// True once a DOS program could not be started because the emulator or the
// loader was missing, in this process.
bool DosEmulatorMissing();

// Forgets the settings read and the missing mark.
void ResetDosEmulatorForTests();

#endif
