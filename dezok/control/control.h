// Extractor control: the run's options, the memory pool and its budget, the
// three name lists and the matching that selects archives and members, fatal
// errors, clean-up and the exit code.
//
// All state is global and lives for the whole run. Every record has default
// initialisers, so a reset is one assignment; ResetControlForTests resets
// them all (releasing the pool first).
//
// Pool layout. The emulated pool is the block of `freeAtStart` bytes that
// the machine has free at start; the budget rules count in its offsets
// (PoolAt): the member list region at offset 73,760 upward, the archive
// names below offset `memoryLeft`, the exclusion masks below offset
// `freeAtStart` - 20. The decoder's area (the 64 KB window and its tables,
// the self-extracting search buffer, a comment of up to 65,535 bytes) is
// `memoryPool`, a block of its own of kDecoderAreaBytes, always that large:
// so no figure of the emulated machine can make a list overlap those
// buffers, while every figure computed from the free memory stays as the
// machine gives it.
#ifndef ZOK_DEZOK_CONTROL_CONTROL_H
#define ZOK_DEZOK_CONTROL_CONTROL_H

#include <cstdint>

#include "platform/platform.h"

// Name buffers hold at most 79 characters and the terminating zero.
constexpr int kNameBytes = 80;
constexpr int kMaxNameChars = kNameBytes - 1;
constexpr int kMaxWorkDirChars = 64;
constexpr int kMaxPasswordSwitchChars = 77;

// ---- Options ---------------------------------------------------------------

enum OverwriteMode : uint16_t { kOverwriteAsk = 0, kOverwriteAlways = 1, kOverwriteNever = 2 };

// The parsed command line. Texts are zero-terminated and cut to their field.
struct CommandOptions {
  char command[kNameBytes] = {};          // upper case; only the first letter counts
  char archiveName[kNameBytes] = {};      // upper case, ".ZOK" added when it has no extension
  char destinationPath[kNameBytes] = {};  // upper case, ends in "\" or ":" when set
  char password[kNameBytes] = {};         // wiped by CleanUp; never shown
  char workDir[kMaxWorkDirChars + 2] = {};  // temporary-file directory, ends in "\" or ":" when set
  bool recurse = false;          // r
  bool assumeYes = false;        // y: a query's choice "Yes" is taken without asking
  uint16_t overwriteMode = kOverwriteAsk;  // o+ / o-
  bool freshen = false;          // f
  bool update = false;           // u
  bool noComments = false;       // c-
  bool useExpandedMemory = true; // ems- turns it off
  bool listAllVolumes = false;   // v
  bool noAvCheck = false;        // av-
  bool keepBroken = false;       // kb
  bool fullPaths = true;         // off for the command e (set by DispatchCommand)
  uint8_t archiveDrive = 0;      // 0 = A; from archiveName, else the current drive
  uint8_t workDrive = 0;         // 0 = A; from workDir, else the current drive
};
extern CommandOptions commandOptions;

// Reads the arguments (argv[0] is the program name) into commandOptions,
// exclusionList, archiveList and fileList. Prints the banner first. Ends the
// program through FatalError on a bad switch (7), "?" (0), a list file that
// cannot be opened (6) or exhausted memory (8). The text of a password switch
// is wiped from argv once it has been copied.
void ParseCommandLine(int argc, char** argv);
// One switch, the text after its "-" or "/".
void ParseSwitch(char* text);
// Completes archiveName with ".ZOK", derives archiveDrive, ends workDir with
// "\" and derives workDrive.
void SetArchiveName();
// A line break and the program's name and version line.
void ShowBanner();
// The 18 lines of the usage text.
void ShowUsage();

// ---- Memory pool and budget ------------------------------------------------

// The decoder's area at the start of the host block, bytes.
constexpr uint32_t kDecoderAreaBytes = 73760;
// Below this budget the run ends with "Not enough memory".
constexpr int32_t kMinimumBudget = 8272;
// Below these budgets the decoder cannot run: window in conventional memory,
// window in expanded memory.
constexpr int32_t kDecoderNeedsConventional = 73760;
constexpr int32_t kDecoderNeedsWithEms = 8224;
// Bytes kept free at the top of the emulated pool.
constexpr uint32_t kPoolTopReserve = 20;
// Budget charged per exclusion mask, whatever its length.
constexpr uint32_t kMaskCharge = 80;

struct MemoryBudget {
  uint8_t* memoryPool = nullptr;    // the decoder's area, kDecoderAreaBytes, zeroed
  uint8_t* emulatedPool = nullptr;  // the machine's free memory, freeAtStart bytes
  uint32_t freeAtStart = 0;         // bytes of the emulated pool
  int32_t memoryLeft = 0;           // budget for the decoder area and the member list, >= 0
  bool lowMemory = false;           // the decoder cannot run in the budget
};
extern MemoryBudget memoryBudget;

// The byte at `offset` of the emulated pool (0 <= offset <= freeAtStart).
inline uint8_t* PoolAt(uint32_t offset) { return memoryBudget.emulatedPool + offset; }

// Reserves the pool (freeAtStart = the machine's largest free block) and
// computes the budget; "Not enough memory" (8) when it cannot.
void ReserveMemory();
// Recomputes memoryLeft and lowMemory; "Not enough memory" (8) below
// kMinimumBudget.
void UpdateMemoryBudget();
// Frees both blocks (CleanUp with CleanUpMemory); safe when not reserved.
void ReleaseMemoryPool();

// The window-memory code of the decoders (it owns windowEmsHandle) plugs in
// here: control calls these at start-up and clean-up. A null entry means
// "no such window": no expanded memory is reserved (the budget is still
// recomputed) and there is nothing to release. The window code sets them
// when it starts (a static initialiser in its own file), so control links
// without it.
struct WindowMemoryHooks {
  void (*reserveWindowEms)() = nullptr;          // start-up step after parsing; calls UpdateMemoryBudget
  bool (*windowInExpandedMemory)() = nullptr;    // windowEmsHandle holds a handle
  void (*releasePagedWindow)(int keepFile) = nullptr;  // CleanUp of files: ReleasePagedWindow(0)
  void (*freeWindowEms)() = nullptr;             // CleanUp of memory: EmsFree(windowEmsHandle), then -1
};
extern WindowMemoryHooks windowMemoryHooks;

// ---- Run state, fatal errors and clean-up -------------------------------------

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
  // Where that file is being written: the folder it was created in and its
  // name there (a temporary name while it replaces an existing file).
  DosFolder outputFolder = kNoFolder;
  char outputLeaf[kNameBytes] = {};
  bool overwriteAll = false;            // the answer All to the overwrite query
};
extern RunState runState;

enum CleanUpFlags : uint16_t { CleanUpNewline = 1, CleanUpMemory = 2, CleanUpFiles = 4 };
constexpr uint16_t kCleanUpAll = CleanUpNewline | CleanUpMemory | CleanUpFiles;

// Prints the kind's message as an ERROR block (unless NoMessage), runs
// CleanUp with all flags and ends the process with `exitStatus`.
[[noreturn]] void FatalError(ErrorKind kind, int16_t exitStatus);
// Releases what the run holds; the password is wiped whatever the flags.
void CleanUp(uint16_t flags);

// Start-up steps of main.
void CheckDosVersion();  // below DOS 3: the message and status 2 at once
void InitRunState();     // tracked handles 0, outputName empty, remembered answers cleared
void InstallBreakHandler();  // OnControlBreak for the user break
// The expanded-memory set-up after parsing: the window code's
// reserveWindowEms, or only UpdateMemoryBudget without it.
void ReserveWindowMemory();
// "Control-Break pressed", CleanUp with all flags, status 255.
[[noreturn]] void OnControlBreak();

// Runs the command over all archives; a missing or unknown command gives
// the usage text and status 7.
void DispatchCommand();

// ---- Name lists --------------------------------------------------------------

// The member names and masks to process (fileList). In memory they are
// stored one after the other with their zeros in the pool region; once the
// region is full they continue, with every earlier name, as 80-byte records
// in a "$ZOK$_" temporary file in workDir.
struct NameList {
  uint32_t regionOffset = 0;  // pool offset of the region
  int32_t regionBytes = 0;    // its size; 0 or less sends names to the file at once
  uint32_t usedBytes = 0;     // bytes stored in the region
  uint32_t count = 0;         // names added
  bool hasWildcards = false;  // some name holds "*" or "?"
  uint32_t processedCount = 0;  // members handled (advanced by the extraction loop)
  uint32_t nextIndex = 0;     // reading position: index of the next name
  uint32_t nextOffset = 0;    // and its byte offset in the region
  bool spilled = false;       // the names live in the temporary file
  DosHandle tempHandle = 0;   // the temporary file (a tracked handle)
  char listTempName[kNameBytes] = {};
  char currentName[kNameBytes] = {};  // the name NextName delivered
};
extern NameList fileList;

// Record size of the temporary file.
constexpr uint32_t kNameRecordBytes = 80;
// Pool offset of the member list region and its distance from memoryLeft.
constexpr uint32_t kFileListBase = 73760;
constexpr int32_t kFileListBelowBudget = 73984;

void SetUpFileList();
void AddName(const char* name);
// Moves the in-memory list to its temporary file (as an overflow does);
// nothing when it has spilled already.
void SpillNames();
void RewindNames();
bool NextName();
void DiscardNames();
// Adds every name of a member list file; "Cannot open %s" (6) when it fails.
void ReadListFile(const char* name);

// The exclusion masks, stored downward from pool offset freeAtStart - 20;
// the lowest byte stays at or above offset 65,536.
struct ListChainLink;  // one exclusion list file being read (list_file.cpp)
struct MaskList {
  uint32_t lowOffset = 0;  // pool offset of the mask added last
  uint16_t count = 0;
  // The exclusion list files open in the current chain, innermost first:
  // links on the readers' stack frames, none outside a read.
  const ListChainLink* innermostList = nullptr;
};
extern MaskList exclusionList;
constexpr uint32_t kMaskListFloor = 65536;

// A mask, or with a leading "@" an exclusion list file (nesting through "@").
void AddExclusion(const char* mask);
bool IsExcluded(const char* memberName);

// The archive files found for archiveName, stored downward from the pool
// offset memoryLeft had when the expansion started; taken from the lowest
// address, so the name found last comes first.
struct ArchiveList {
  uint32_t topOffset = 0;  // pool offset the names grow down from
  uint32_t lowOffset = 0;  // pool offset of the next name to take
  uint16_t count = 0;      // names not yet taken
  uint32_t byteTotal = 0;  // bytes of all names stored, zeros included (charged to the budget)
  uint16_t archivesFound = 0;  // names stored by the expansion; does not change afterwards
};
extern ArchiveList archiveList;
// The low end must stay above this pool offset (the directory-search stack).
constexpr uint32_t kArchiveListFloor = 4096;

void ExpandArchiveNames();
// Moves the next archive name into commandOptions.archiveName.
bool NextArchiveName();

enum MatchMode : int { MatchNameOnly = 0, MatchTree = 2 };
// True when `name` matches `mask` (see match.cpp for the rules).
bool MatchName(const char* mask, const char* name, int mode);
// Selection of the current member (its full name in the archive); mode 0
// for extract, test and print, 1 for the listing commands.
bool IsSelected(const char* memberName, int mode);

// Resets every record of this subsystem, releasing the pool and closing the
// list's temporary file first.
void ResetControlForTests();

#endif
