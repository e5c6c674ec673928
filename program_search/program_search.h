// The program search that launch and doscommand share: values of the
// environment block (COMSPEC, PATH) and the places and extensions a DOS
// user expects a program to be found in.
#ifndef ZOK_PROGRAM_SEARCH_PROGRAM_SEARCH_H
#define ZOK_PROGRAM_SEARCH_PROGRAM_SEARCH_H

#include <cstdint>

// The environment block the search reads (NAME=value texts, each ended by a
// zero byte, an empty text at the end). Null: this process's own block.
extern const char* searchEnvironment;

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

#endif
