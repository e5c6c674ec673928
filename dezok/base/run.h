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

// Files CleanUp closes: 0 before anything was opened, -1 after a failed open;
// only values above 4 are closed.
struct RunState {
  int16_t exitCode = 0;                 // the status of a normal run (set by the extraction loop)
  DosHandle archiveHandle = 0;          // the open archive or volume
  DosHandle outputHandle = 0;           // the output file; standard output during p
  char outputName[kNameBytes] = {};     // file being written; deleted by CleanUp for x and e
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

enum CleanUpFlags : uint16_t { CleanUpNewline = 1, CleanUpMemory = 2, CleanUpFiles = 4 };
constexpr uint16_t kCleanUpAll = CleanUpNewline | CleanUpMemory | CleanUpFiles;

// Prints the kind's message as an ERROR block (unless NoMessage), runs
// CleanUp with all flags and ends the process with `exitStatus`.
[[noreturn]] void FatalError(ErrorKind kind, int16_t exitStatus);
// Releases what the run holds; the password is wiped whatever the flags.
void CleanUp(uint16_t flags);

// Resets the records of base (options, budget, run state), releasing the
// pool first. The registry stays as it is.
void ResetBaseForTests();

#endif
