// Work in folders through the host's handles on them, never through a path
// string that is looked up again: a folder that another program renames, or
// swaps for a link, while a program works in it is not followed.
//
// Two kinds of use:
// - A program holds folders open (`DosFolder`), enters them and moves names
//   between them (launch entering data, setting files aside and putting
//   them back).
// - Commands act on DOS names "at" the current directory: a name without a
//   drive and "\" at its start, or one whose leading folders are the current
//   directory, is walked from the current directory's handle; any other
//   from its drive's root. Each folder on the way is opened one component
//   at a time, ignoring case as every DOS lookup does. From the current
//   directory a folder on the way that is a link of the host is refused
//   (kPathNotFound): it could lead anywhere. From a drive's root (a PATH
//   directory, COMSPEC: the user's own settings) links are followed as the
//   host follows them. The last component is looked up in the folder
//   reached.
#ifndef ZOK_PLATFORM_FOLDERS_H
#define ZOK_PLATFORM_FOLDERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// ---- Folders held open ------------------------------------------------------------

// A folder held by its handle; `slot` -1 is none. At most kFolderSlots are
// held at a time.
struct DosFolder {
  int32_t slot = -1;
};
constexpr int kFolderSlots = 32;

inline bool IsOpenFolder(DosFolder f) { return f.slot >= 0; }

// The current directory of the current drive.
DosFolder DosOpenCurrentFolder(DosError* err);
// The folder `name` (one component, no "\") in `parent`; fails with
// kPathNotFound when it is missing, not a folder, or a link of the host.
DosFolder DosOpenSubfolder(DosFolder parent, const char* name, DosError* err);
// A new, empty folder in `parent` under a fresh hidden name (a host name
// beginning with "." and the DOS hidden attribute), made only if the name
// is new and opened without following a link. Counts as a kMakeDirectory
// call for fault injection.
DosFolder DosMakeHiddenFolder(DosFolder parent, DosError* err);
// The name `f` was opened or made under in its parent (empty for a current
// folder).
std::string DosFolderName(DosFolder f);
// Makes `f` the current directory (by its handle) and its drive's current
// directory the path it was opened under.
bool DosEnterFolder(DosFolder f, DosError* err);
// Removes `f` from `parent` when the name it was made under still names it
// and it is empty.
bool DosRemoveEmptyFolder(DosFolder parent, DosFolder f, DosError* err);
void DosCloseFolder(DosFolder f);
// True when the name `child` was opened under in `parent` still names that
// same folder: not removed, renamed away, replaced or swapped for a link
// meanwhile. One look at the name, which follows no link. A folder kept
// open from one use to the next is checked this way before each use, so
// that it serves only as long as a fresh walk would reach it.
bool DosFolderStillIn(DosFolder parent, DosFolder child);

// The ordinary files of `f` (host files and links to them; no folders, no
// hidden or system files) whose DOS names match `mask` ("*" and "?" as in a
// directory search), sorted by name. The texts are the folder's own names
// for its entries, to be handed back to DosMoveName.
std::vector<std::string> DosFolderFiles(DosFolder f, const char* mask);
// Moves the entry `name` (as DosFolderFiles gives it) of `from` into `to`
// under the same name; a link moves as the link. Never replaces an entry of
// `to` (kFileExists).
bool DosMoveName(DosFolder from, const std::string& name, DosFolder to, DosError* err);

// ---- DOS names at the current directory ----------------------------------------

// The ordinary files (no folders, no hidden, system or volume entries)
// matching the last part of `pattern`, sorted as a directory search sorts
// them, each with the pattern's folder part ("sub\", "C:" or "") in front.
// Fails with kPathNotFound when a folder on the way is missing or a link.
bool DosFindFilesAt(const char* pattern, std::vector<std::string>* names, DosError* err);
// As DosDelete: a read-only file or a folder is refused (kAccessDenied); a
// link is removed, never what it points to.
bool DosDeleteAt(const char* name, DosError* err);
// As DosRename within one folder tree: `to` must not exist in any case
// (kAccessDenied), and an entry that appears under it meanwhile is never
// replaced.
bool DosRenameAt(const char* from, const char* to, DosError* err);
// As DosRemoveDirectory: only an empty folder that is not the current
// directory, and never a link.
bool DosRemoveDirectoryAt(const char* name, DosError* err);
// As DosChangeDirectory, but the folder is entered by its handle; a link of
// the host below the current directory is not entered (kPathNotFound).
bool DosChangeDirectoryAt(const char* path, DosError* err);
// As DosGetAttributes.
bool DosGetAttributesAt(const char* name, uint16_t* attributes, DosError* err);
// The first `limit` bytes (or fewer, at its end) of the regular file
// `name` into `contents`; a device, FIFO or folder is refused
// (kAccessDenied) without waiting.
bool DosReadFileAt(const char* name, uint32_t limit, std::string* contents, DosError* err);

// ---- Names inside a folder held open -----------------------------------------------
// For work that must stay below one folder (extracting into a destination):
// each call takes one component (no "\", ":" or ".."), looks it up in the
// folder ignoring case, and never follows a link of the host met there, so
// a folder renamed or swapped for a link once it is held changes nothing
// for what is created, replaced or deleted through it.

// The folder that `path` names, a DOS path resolved as given (the user's own
// path: a link on it is followed); "" is the current directory.
// kPathNotFound when it is missing or not a folder.
DosFolder DosOpenFolder(const char* path, DosError* err);
// Makes folder `name` in `folder`; kAccessDenied when the name exists in any
// case (also as a link) or is a device name. Counts as DosMakeDirectory.
bool DosMakeFolderIn(DosFolder folder, const char* name, DosError* err);
// What `name` in `folder` is, without following a link: kFileNotFound when
// nothing of that name (in any case) is there, or it is a device name.
struct DosEntryInfo {
  uint16_t attributes = 0;  // a link reads as a plain file
  uint32_t dateTime = 0;    // DOS date and time, local
  bool isLink = false;      // a symbolic link of the host
};
bool DosFindIn(DosFolder folder, const char* name, DosEntryInfo* info, DosError* err);
// DosCreateNew in `folder`: kFileExists when the name exists in any case,
// also as a folder or a dangling link. A device name opens the device.
DosHandle DosCreateNewIn(DosFolder folder, const char* name, uint16_t attributes, DosError* err);
// Creates the file that is to replace the existing file `name` in `folder`
// once it is complete: a new file `newName` beside it (created only if new:
// kFileExists when that name is taken), with the old file's owner and
// permissions (set-id bits left out), read-only as `attributes` say. Counts
// as a create (DosCreate). The old file is only looked at: kAccessDenied
// when it is read-only, a folder or a link; kSharingViolation while this
// program has it open; kFileNotFound when it is gone.
DosHandle DosCreateReplacementIn(DosFolder folder, const char* name, const char* newName, uint16_t attributes,
                                 DosError* err);
// Gives the file `newName` in `folder` the name `name` in one step, in place
// of the entry there (matched ignoring case); a hard link of the old file
// elsewhere keeps the old contents. kAccessDenied when `name` has become
// read-only, a folder or a link.
bool DosReplaceIn(DosFolder folder, const char* newName, const char* name, DosError* err);
// DosDelete in `folder` (counts as DosDelete).
bool DosDeleteIn(DosFolder folder, const char* name, DosError* err);

#endif
