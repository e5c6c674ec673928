// The launcher: its compiled list of steps and the small run time that
// executes them (the command interpreter for shell steps, programs found by
// the shared program search, standard output sent to a file for one step).
//
// Nothing here reports an outcome to the script: every step runs, in order,
// whatever the steps before it did, and the process ends with status 0, or
// 1 when a DOS program could not start for lack of an emulator.
#ifndef ZOK_LAUNCH_LAUNCH_H
#define ZOK_LAUNCH_LAUNCH_H

#include <cstdint>

#include "platform/platform.h"
#include "program_search/program_search.h"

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
inline void ResetLaunchState() {
  launchState = LaunchState{};
  searchEnvironment = nullptr;
}

// ---- Running programs ---------------------------------------------------------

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
