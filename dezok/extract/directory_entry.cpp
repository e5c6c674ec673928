// Directory and volume-label entries: counted, shown, and for x the
// directory is created.
#include <cstring>

#include "dezok/base/file_ops.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/console/console.h"
#include "dezok/extract/extract.h"
#include "dezok/extract/extract_internal.h"

namespace {

void CreateDirectoryEntry() {
  char* name = extraction.outputName;
  // Nothing is made through a link among the member's folders, nor where
  // the entry's own name is a link.
  bool linked = extraction.nameTooLong || extraction.nameRefused;
  bool created = false;
  bool exists = false;
  if (!linked) {
    char leaf[kNameBytes];
    DosFolder folder = OpenOutputFolder(name, false, false, leaf, &linked);
    if (!IsOpenFolder(folder) && !linked) folder = OpenOutputFolder(name, false, true, leaf, &linked);
    if (IsOpenFolder(folder)) {
      DosEntryInfo found;
      exists = DosFindIn(folder, leaf, &found, nullptr);
      linked = exists && found.isLink;
      if (!exists) created = DosMakeFolderIn(folder, leaf, nullptr);
      CloseOutputFolder(folder);
    }
  }
  if (created) {
    ShowMessage("%wf\n Creating    %-56s", extraction.memberName);
  } else if (linked || !exists) {
    ShowMessage("%wf%#w\n Cannot create directory  %s", extraction.memberName);
    runState.exitCode = ExitStatus::kIncomplete;
    // A stored name that cannot be written as it is counts as a failed
    // member.
    if (extraction.nameRefused) ++extraction.errors;
  }
}

}  // namespace

void HandleDirectoryEntry(bool isDirectory) {
  if (IsCommand('P') || (IsCommand('E') && isDirectory)) return;
  if (extraction.solidOnly) {
    ShowMessage("%wf\n Skipping    %-56s", extraction.memberName);
    return;
  }
  if (isDirectory) ++extraction.directories;
  if (!isDirectory && IsCommand('T')) ++extraction.files;
  if (IsCommand('T')) {
    ShowMessage("%wf\n Testing     %-56s Ok", extraction.memberName);
    return;
  }
  if (!isDirectory || !IsCommand('X')) return;
  CreateDirectoryEntry();
}
