// The extraction subsystem: the loop that extracts, tests or prints the
// members of every archive (commands x, e, t, p), and the output side it
// uses: output files with the overwrite rules, relative member names and
// the directories above them.
//
// Names are zero-terminated texts with "\" between directories, held in
// 80-byte buffers (at most 79 characters).
#ifndef ZOK_DEZOK_EXTRACT_EXTRACT_H
#define ZOK_DEZOK_EXTRACT_EXTRACT_H

#include <cstdint>

#include "dezok/base/options.h"
#include "platform/folders.h"
#include "platform/platform.h"

// passwordUse: where the password came from and whether to ask about it.
enum class PasswordUse : uint16_t {
  kFromSwitch = 0,  // the switch p, or no password at all
  kAsk = 1,         // typed at a prompt; each encrypted member asks to reuse it
  kKeep = 2,        // used for every further encrypted member without asking
};

// Where an output file is being written: the folder it was created in (a
// handle the folders of its name were walked to, never passed through a
// link), its name there, and, when it replaces an existing file, that
// file's name: the new file takes it only once it is complete.
struct OutputPlace {
  DosFolder folder;
  char leaf[80] = {};      // the name written in `folder`
  char replaces[80] = {};  // the existing file it replaces; "" for a new file
};

// The folders of the last output name below the destination, kept open
// from member to member so that members of one folder do not walk to it
// again: `folder[i]` is the folder `component[i]` (as the name spelt it) in
// the one before it, the destination for the first. Each is looked at
// again before it serves (DosFolderStillIn); one renamed, replaced or
// swapped for a link meanwhile is dropped with those below it and walked
// afresh, where a link is refused as on any walk.
constexpr int kKeptFolderLevels = 8;
struct KeptFolders {
  int levels = 0;
  DosFolder folder[kKeptFolderLevels];
  char component[kKeptFolderLevels][80] = {};
};

// The loop's state. Counters run over the whole run; the archive fields are
// reset when each archive starts, the member fields for each member.
struct ExtractionState {
  // Whole run.
  int32_t errors = 0;       // members that failed
  int32_t files = 0;        // regular members done, and labels met by t
  int32_t directories = 0;  // directory entries met by x or t
  PasswordUse passwordUse = PasswordUse::kFromSwitch;
  bool archiveAnnounced = false;  // some archive of the run got past recognition
  DosFolder destination;  // destinationPath, opened once at its first use
  KeptFolders kept;       // the folders of the last output name below it

  // Current archive.
  int32_t fileIndex = 0;         // members handed to decoding, the current one included
  bool largeWindowUsed = false;  // a member needed a window above 64 KB
  bool stopArchive = false;      // every named member is done: leave after this one

  // Current member.
  bool process = false;    // extracted, tested or printed
  bool solidOnly = false;  // decoded for the solid state only
  bool broken = false;     // the checksum did not match
  char memberName[80] = {};  // the stored name made relative
  char outputName[80] = {};  // destination and (part of) the member name
  bool nameTooLong = false;  // destination and name do not fit in 79 characters
  bool nameRefused = false;  // x, e: the stored name was cut, or has a ":" past a drive
  OutputPlace output;        // the output file of x and e
};
extern ExtractionState extraction;
inline void ResetExtractionState() { extraction = ExtractionState{}; }

// Runs the command of CommandOptions (x, e, t or p) over every archive of
// archiveList, prints the summary and leaves the verdict in exitCode.
void RunExtraction();

// Counts one more named member as done. Always false while the file list
// holds wildcards; otherwise true once every listed name has been done.
bool AllNamedFilesDone();

// Results of CreateOutputFile besides a handle.
constexpr DosHandle kCreateFailed = -1;    // no file could be created
constexpr DosHandle kCreateDeclined = -2;  // existing file kept (No, or o-)

// Creates the output file `name` (an 80-byte buffer: the answer Rename
// replaces its contents) with DOS `attributes`, following `mode` and, for
// an existing file, the switch y, overwriteAll or the overwrite query.
// Returns the handle and fills `place`, or kCreateFailed or
// kCreateDeclined; Quit or a cancelled query end the program with status
// 255. The answer All sets runState.overwriteAll for the rest of the run.
// Every name is reached through folder handles: nothing is created through
// a symbolic link at the name, nor through a linked folder below
// destinationPath (kCreateFailed). An existing file is never written to:
// its replacement is a new file beside it (place->replaces names the old
// one), which FinishOutputFile puts in its place once complete.
DosHandle CreateOutputFile(char* name, uint16_t attributes, OverwriteMode mode, OutputPlace* place);
// After the output file is closed: a kept file takes the name it replaces
// (false when that fails: nothing was replaced, and the new file is gone);
// one not kept is deleted. Releases the place's folder.
bool FinishOutputFile(OutputPlace* place, bool keep);

// Makes a member's stored name relative to the directory it is extracted
// into: drops drive prefixes, leading dots and backslashes and every ".."
// component. `target` may be `source`; at most 79 characters are copied.
void ConvertArchivedName(char* target, const char* source);

// Creates every missing directory above the last component of `path`,
// showing a Creating line for each one made. Failures are silent.
void MakeParentDirectories(char* path);

// Opens the folder that holds the last component of the output name
// `name` and copies that component into `leaf` (80 bytes). A name that
// begins with destinationPath is walked from the destination's handle one
// folder at a time, never through a symbolic link (*linked is then set);
// a name `typed` for Rename that does not (or with no destination) is the
// user's own, and its folder is opened as given. With `create`, missing
// folders are made, with a Creating line each. No folder when a folder is
// missing or cannot be made.
DosFolder OpenOutputFolder(char* name, bool typed, bool create, char* leaf, bool* linked);
// Closes a folder OpenOutputFolder gave (never the destination's own, nor
// one kept for the next member).
void CloseOutputFolder(DosFolder folder);
// Closes the destination and the folders kept below it (the end of a run).
void CloseOutputFolders();

#endif
