// The run's options: the parsed command line, which every subsystem of
// dezok reads and only the command-line code writes.
#ifndef ZOK_DEZOK_BASE_OPTIONS_H
#define ZOK_DEZOK_BASE_OPTIONS_H

#include <cstdint>

// Name buffers hold at most 79 characters and the terminating zero.
constexpr int kNameBytes = 80;
constexpr int kMaxNameChars = kNameBytes - 1;
constexpr int kMaxWorkDirChars = 64;
constexpr int kMaxPasswordSwitchChars = 77;

// What happens when an output file exists.
enum class OverwriteMode : uint16_t {
  kAsk = 0,     // the overwrite query
  kAlways = 1,  // o+
  kNever = 2,   // o-
};

// The parsed command line. Texts are zero-terminated and cut to their field.
struct CommandOptions {
  char command[kNameBytes] = {};          // upper case; only the first letter counts
  char archiveName[kNameBytes] = {};      // upper case, ".ZOK" added when it has no extension
  char destinationPath[kNameBytes] = {};  // upper case, ends in "\" or ":" when set
  char password[kNameBytes] = {};         // wiped by CleanUp; never shown
  char workDir[kMaxWorkDirChars + 2] = {};  // temporary-file directory, ends in "\" or ":" when set
  bool recurse = false;          // r
  bool assumeYes = false;        // y: a query's choice "Yes" is taken without asking
  OverwriteMode overwriteMode = OverwriteMode::kAsk;  // o+ / o-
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

#endif
