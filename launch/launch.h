// The launcher: its compiled list of steps and the small run time that
// executes them (the command interpreter for shell steps, the program search
// for program runs, standard output sent to a file for one step).
//
// Nothing here reports an outcome to the script: every step runs, in order,
// whatever the steps before it did, and the process ends with status 0, or
// 1 when a DOS program could not start for lack of an emulator.
#ifndef ZOK_LAUNCH_LAUNCH_H
#define ZOK_LAUNCH_LAUNCH_H

#include <cstdint>

#include "platform/platform.h"

// ---- The step list ------------------------------------------------------------

enum class StepKind : uint8_t {
  kShell,    // `text` goes to the command interpreter (it begins with "/C ")
  kProgram,  // `programName` is searched for and started with `text`
  kEnd,      // ends the process with exit status 0
};

struct LaunchStep {
  StepKind kind;
  const char* text;         // the command tail as stored, blanks included
  const char* programName;  // program runs only: the name without extension
  const char* redirect;     // receives standard output for the step; null: unchanged
  // True for the steps that act inside data by extension (renames and
  // deletes) and the step that leaves it: they run only when the directory
  // change before them really entered data, never in the starting directory.
  bool insideData;
};

constexpr int kLaunchStepCount = 18;
extern const LaunchStep kLaunchSteps[kLaunchStepCount];

// ---- Run-time state -----------------------------------------------------------

struct LaunchState {
  // The environment block (NAME=value texts, each ended by a zero byte, an
  // empty text at the end). Null: this process's own block.
  const char* environment = nullptr;
  // Redirection: the file receiving standard output and the saved copy of
  // standard output; kNoHandle marks that there is no saved copy.
  DosHandle redirectFile = kNoHandle;
  DosHandle savedOutput = kNoHandle;
  // Whether the directory change into data took place (see RunScript).
  bool dataEntered = false;
  // Tests only: called with the program path and the exact command tail
  // text just before each start.
  void (*onStartForTests)(const char* path, const char* text) = nullptr;
};
extern LaunchState launchState;
inline void ResetLaunchState() { launchState = LaunchState{}; }

// ---- The environment ------------------------------------------------------------

// The value of the first environment text that begins with `name` (compared
// byte for byte, case-sensitive): the text after its first "=", with
// characters below 32 at its start skipped. Null when no text begins with
// `name` or the value is empty. The result points into the block.
const char* GetEnvironmentValue(const char* name);

// The command interpreter's path, from COMSPEC; null when COMSPEC is missing
// or empty (there is no fallback).
const char* FindCommandInterpreter();

enum class PathDirectory : uint8_t {
  kFound,    // `dest` holds the directory with a "\" at its end
  kTooLong,  // the n-th directory exists but does not fit 80 bytes
  kNone,     // PATH has fewer than n directories, or no PATH
};
// The n-th (counting from 1) directory of PATH, directories separated by
// ";", into `dest` (80 bytes).
PathDirectory GetPathDirectory(int n, char* dest);

// ---- Finding and running programs -------------------------------------------

enum class ProgramFile : uint8_t { kNone, kProgram, kBatch };
constexpr int kPathBytes = 80;  // a DOS path buffer: 79 characters and a zero byte

// Searches for the program `name` (without extension) as a DOS user expects:
// first the current directory (a leading drive letter and ":" choose the
// drive; a leading "\" starts at that drive's root; ".." removes the
// directory before it), then, only when `name` holds no "\", the
// directories of PATH in their order. In each place the extensions COM, EXE
// and BAT are tried in this order; only ordinary files count (no hidden,
// system or directory entries). The full path found goes to `found`
// (kPathBytes). A place whose full name would not fit is passed over.
ProgramFile FindProgram(const char* name, char* found);

// Starts `path` with `text` as its command tail and waits for it. False when
// it could not be started (nothing is reported).
bool ExecuteProgram(const char* path, const char* text);

// Runs the command interpreter with `text` (which begins with "/C ") as its
// command tail. False when there is no interpreter or it could not start.
bool RunShellCommand(const char* text);

// Finds `name` (FindProgram) and starts it with `text`; a batch file is run
// through the interpreter as "/C ", its full path, a blank and `text`. When
// nothing is found, prints "Bad command or file name" and a carriage return
// and line feed on standard output. True when a program or interpreter was
// started.
bool RunProgram(const char* name, const char* text);

// ---- Redirection --------------------------------------------------------------

// From now on standard output goes to the file `name`, created empty ("nul"
// is the null device). When the file cannot be created nothing changes.
void RedirectOutput(const char* name);
// Standard output is the one from before RedirectOutput again; the file and
// the saved copy are closed. Does nothing when there is no saved copy.
void RestoreOutput();

// ---- The script -----------------------------------------------------------------

// When `text` is a shell text whose command is CD (or CHDIR) with an
// argument, copies the argument (trailing blanks cut) to `target`
// (kPathBytes) and returns true. The command word ends at a blank, a "." or
// a "\" as in the interpreter ("/C CD.." changes to "..").
bool ReadDirectoryChange(const char* text, char* target);

// Runs one step, with its redirection around it, and follows a directory
// change the step made through the interpreter (a child cannot change this
// process's directory). A step marked insideData is skipped unless data was
// entered. Returns false for the end step.
bool RunStep(const LaunchStep& step);

// Runs every step in order; ends the process with status 0 (1 when a DOS
// program found no emulator).
[[noreturn]] void RunScript();

#endif
