// The run's state, fatal errors and the clean-up on every way out.
//
// The subsystems above base that hold files or memory (the name list, the
// decoders' window) are reached through `runRegistry`, which
// RegisterRunServices (dezok/control) fills at start-up: base calls no code
// above itself.
#ifndef ZOK_DEZOK_BASE_RUN_H
#define ZOK_DEZOK_BASE_RUN_H

#include <cstdint>

#include "dezok/base/options.h"
#include "platform/folders.h"
#include "platform/platform.h"

// Message selector of FatalError.
enum class ErrorKind : int16_t {
  NoMessage = -1,   // the caller has printed its own text
  WriteError = 2,   // "Write error"
  ReadError = 3,    // "Read error"
  CloseError = 6,   // "File close error"
  SeekError = 7,    // "Seek error"
  OutOfMemory = 8,  // "Not enough memory"
};

// The exit status of dezok: the only values the process returns.
enum class ExitStatus : uint8_t {
  kSuccess = 0,            // also after the usage text the switch "?" asks for
  kIncomplete = 1,         // some member was not processed (method, directory, volume, "No files")
  kFatalError = 2,         // read, seek or close error, no temporary file, first volume required, DOS below 3
  kCrcError = 3,           // a member failed its CRC check (also with a wrong password)
  kWriteError = 5,         // a write failed
  kListFileError = 6,      // a list file cannot be opened
  kCommandLineError = 7,   // a command or switch that does not exist
  kOutOfMemory = 8,        // not enough memory
  kUserBreak = 255,        // the user stopped the run (break, Quit, a cancelled prompt)
};

// Files CleanUp closes: 0 before anything was opened, -1 after a failed open;
// only values above 4 are closed.
struct RunState {
  ExitStatus exitCode = ExitStatus::kSuccess;  // the status of a normal run (set by the extraction loop)
  DosHandle archiveHandle = 0;          // the open archive or volume
  DosHandle outputHandle = 0;           // the output file; standard output during p
  char outputName[kNameBytes] = {};     // file being written; deleted by CleanUp for x and e
  // Where that file is being written: the folder it was created in and its
  // name there (a temporary name while it replaces an existing file).
  DosFolder outputFolder;
  char outputLeaf[kNameBytes] = {};
  bool overwriteAll = false;            // the answer All to the overwrite query
};
extern RunState runState;

// What the clean-up and the memory budget reach above base. An entry left
// null does nothing (CleanUp) or counts as nothing (the budget: no list
// charge, the window in conventional memory).
struct RunRegistry {
  // CleanUp of files runs these in this order, after closing the archive
  // and the output file and before deleting the unfinished output.
  void (*closeNameListFile)() = nullptr;   // closes the name list's temporary file
  void (*releasePagedWindow)() = nullptr;  // the large decoder's window, its file deleted
  void (*discardNames)() = nullptr;        // deletes the name list's temporary file
  // CleanUp of memory runs this after releasing the pool.
  void (*freeWindowEms)() = nullptr;       // the window's expanded memory
  // The budget: bytes the exclusion masks and archive names take from it,
  // and whether the decoder's window lies in expanded memory.
  int64_t (*listCharge)() = nullptr;
  bool (*windowInExpandedMemory)() = nullptr;
};
extern RunRegistry runRegistry;

// What CleanUp releases; the flags combine with "|".
enum class CleanUpFlags : uint16_t {
  kNewline = 1,  // print a final line break
  kMemory = 2,   // the pool and the window's expanded memory
  kFiles = 4,    // the tracked files, the window's and the name list's temporary files, the unfinished output
  kAll = 7,
};
constexpr CleanUpFlags operator|(CleanUpFlags a, CleanUpFlags b) {
  return static_cast<CleanUpFlags>(static_cast<uint16_t>(a) | static_cast<uint16_t>(b));
}
// True when `flags` holds `flag`.
constexpr bool HasFlag(CleanUpFlags flags, CleanUpFlags flag) {
  return (static_cast<uint16_t>(flags) & static_cast<uint16_t>(flag)) != 0;
}

// Prints the kind's message as an ERROR block (unless NoMessage), runs
// CleanUp with all flags and ends the process with `exitStatus`.
[[noreturn]] void FatalError(ErrorKind kind, ExitStatus exitStatus);
// Ends the process with `status` (no clean-up).
[[noreturn]] void ExitWith(ExitStatus status);
// Releases what the run holds; the password is wiped whatever the flags.
void CleanUp(CleanUpFlags flags);

// Resets the records of base (options, budget, run state), releasing the
// pool first. The registry stays as it is.
void ResetBaseForTests();

#endif
