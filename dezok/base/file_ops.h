// The checked file operations of dezok and the temporary files.
//
// Every file opened for reading (archives, volumes, list files) is opened
// read-only, untranslated, denying write access to others. The checked
// wrappers end the program through FatalError when a call fails; only
// OpenArchiveFile lets the run go on. Handles stay with their callers: a
// wrapper that fails leaves the closing to CleanUp.
#ifndef ZOK_DEZOK_BASE_FILE_OPS_H
#define ZOK_DEZOK_BASE_FILE_OPS_H

#include <cstdint>

#include "platform/folders.h"
#include "platform/platform.h"

// Opens an archive or volume: the handle, or -1 after " Cannot open %s "
// (through ShowError).
DosHandle OpenArchiveFile(const char* name, DosAccess access = DosAccess::kRead);
// Opens a list file: the handle, or "Cannot open %s" and status 6.
DosHandle OpenChecked(const char* name, DosAccess access = DosAccess::kRead);
// Creates (truncating) with `attributes`: the handle, or "Cannot create %s"
// and status 2.
DosHandle CreateChecked(const char* name, uint16_t attributes);
// Bytes read, fewer at the end of the file; "Read error" (2) on failure.
uint16_t ReadChecked(DosHandle h, void* dest, uint16_t count);
// `count`; "Write error" (5) on failure or a short write.
uint16_t WriteChecked(DosHandle h, const void* src, uint16_t count);
// The new position, `offset` bytes from `from`; "Seek error" (2).
int32_t SeekChecked(DosHandle h, int32_t offset, DosSeekFrom from);
// 0; "File close error" (2) on failure.
int CloseChecked(DosHandle h);

// True when `name` names an existing file or directory.
bool NameExists(const char* name);

// The start of every temporary file's name part; the member selection
// passes names that begin with it over.
inline constexpr char kTempStem[] = "$ZOK$_";

// Builds workDir-style `prefix` + "$ZOK$_" + the first free combination
// AA.AAA, AA.AAB, ... ZZ.ZZZ (last letter fastest) into `name` (80 bytes);
// null when all are taken or the name would not fit.
char* MakeTempName(char* name, const char* prefix);
// Creates a new temporary file in `prefix` with its name in `name`. Each
// name is created only if new, and the next name is tried only when that
// fails because the name exists; any other failure (or no free name) is
// "Cannot create %s" and status 2.
DosHandle CreateTempFile(char* name, const char* prefix);
// Deletes a temporary file CreateTempFile made, through the folder it was
// made in (a name it did not make: DosDelete); false when that fails.
bool DeleteTempFile(const char* name);
void ResetTempFilesForTests();
// Creates the file that is to replace the existing file `name` in `folder`
// (DosCreateReplacementIn) under the first free temporary name ("$ZOK$_"
// and AA.AAA onward, no prefix), which goes into `tempName` (80 bytes).
// kNoHandle with `err` when the old file may not be replaced or no name is
// free.
DosHandle CreateReplacementFile(DosFolder folder, const char* name, uint16_t attributes, char* tempName,
                                DosError* err);

#endif
