// The launcher: its compiled list of steps and the small run time that
// executes them (the command interpreter for shell steps, programs found by
// the shared program search, standard output sent to a file for one step).
//
// Nothing here reports an outcome to the script: every step runs, in order,
// whatever the steps before it did, and the process ends with status 0, or
// 1 when a DOS program could not start for lack of an emulator.
// Other ends, each with a line on standard error: the package's files
// missing, COMSPEC naming no usable interpreter, or the user's files in data
// that cannot be set aside (status 1, before any step); a user break,
// SIGTERM or SIGHUP (status 255, after the running program has ended and
// the set-aside files are back).
//
// Files the user keeps in data: the delete steps would remove every file
// of data with their extensions, the package's or not. So before the first
// step the files of an existing data that they would delete are moved into
// a fresh hidden folder beside data (a note on standard error follows the
// screen clear, before the unpack step), and after the last delete step (or
// on a break) they are moved back into the same folder they came from.
#ifndef ZOK_LAUNCH_LAUNCH_H
#define ZOK_LAUNCH_LAUNCH_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/folders.h"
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

// Places in the list (0-based): the step that unpacks (dz), the one that
// enters data, the delete steps that act in data.
constexpr int kUnpackStep = 3;
constexpr int kEnterDataStep = 4;
constexpr int kFirstDeleteStep = 8;
constexpr int kLastDeleteStep = 12;

// The package's two files under their shipped and their working names;
// either name of each must be present for the steps to run.
constexpr const char* kExtractorNames[] = {"morvika1.inc", "dz.exe"};
constexpr const char* kArchiveNames[] = {"morvika1.dat", "mor.zok"};

// How launch ends.
enum class LaunchExit : uint8_t {
  kStepsRun = 0,    // every step ran (whatever the programs made of them)
  kCannotRun = 1,   // before any step: no package, no usable interpreter, no set-aside
  kBreak = 255,     // a user break, SIGTERM or SIGHUP
};
[[noreturn]] inline void EndLaunch(LaunchExit how) { DosExit(static_cast<int>(how)); }

// Lines on standard error.
constexpr char kMsgPackageMissing[] = "launch: package files not found";
constexpr char kMsgInterpreterNotAProgram[] = "launch: COMSPEC does not name a program file";
constexpr char kMsgInterpreterIsLaunch[] = "launch: COMSPEC names launch itself";
constexpr char kMsgCannotSetAside[] = "launch: files already in data could not be set aside";

// ---- Run-time state -----------------------------------------------------------

struct LaunchState {
  // Redirection: the file receiving standard output and the saved copy of
  // standard output; kNoHandle marks that there is no saved copy.
  DosHandle redirectFile = kNoHandle;
  DosHandle savedOutput = kNoHandle;
  // Whether the directory change into data took place (see RunScript).
  bool dataEntered = false;
  // The starting directory and data, held by their handles once needed.
  DosFolder startFolder;
  DosFolder dataFolder;
  // Files set aside: the folder they came from, the hidden folder holding
  // them, and their names.
  DosFolder keptFrom;
  DosFolder keptIn;
  std::vector<std::string> keptNames;
  bool keptNoted = false;  // the note about them has been shown
  // Tests only: called with the program path and the exact command tail
  // text just before each start.
  void (*onStartForTests)(const char* path, const char* text) = nullptr;
};
extern LaunchState launchState;
inline void ResetLaunchState() {
  for (DosFolder f : {launchState.startFolder, launchState.dataFolder, launchState.keptFrom, launchState.keptIn}) {
    DosCloseFolder(f);
  }
  launchState = LaunchState{};
  searchEnvironment = nullptr;
}

// ---- Running programs ---------------------------------------------------------

// Starts `path` with `text` as its command tail and waits for it. False when
// it could not be started (nothing is reported); launch itself, or a file
// with the same bytes, is never started.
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

// When `text` is a shell text whose command is DEL (or ERASE) with one
// argument, copies it to `mask` (kPathBytes) and returns true.
bool ReadDeleteMask(const char* text, char* mask);

// Writes `text` and a carriage return and line feed on standard error.
void SayOnError(const char* text);

// True when the current directory holds the extractor and the archive,
// each under its shipped or its working name.
bool PackageIsPresent();
// Ends the process with status 1 and a message when COMSPEC names
// something that is not a program file, or this program (or a copy).
void CheckInterpreter();

// Moves the files of an existing data that the delete steps would remove
// into a fresh hidden folder beside it. False when that could not be done
// for all of them (what was moved is back).
bool SetAsideDataFiles();
// The one-line note on standard error that files are set aside, once, when
// there are any.
void SayKeptNote();
// Moves the set-aside files back into the folder they came from and
// removes the hidden folder; a file that cannot go back stays there, with a
// note on standard error. Does nothing when nothing is set aside.
void PutBackDataFiles();

// Runs every step in order; ends the process with status 0 (status 1 when
// the package's files are missing, COMSPEC is unusable, or a DOS program
// found no emulator; 255 on a break).
[[noreturn]] void RunScript();

#endif
