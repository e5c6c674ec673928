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
  const int memberStart = int(std::strlen(commandOptions.destinationPath));
  // Nothing is made through a link among the member's directories, nor
  // where the entry's own name is a link.
  const bool linked = extraction.nameTooLong || HasLinkedDirectory(name, memberStart) || DosIsLink(name);
  bool created = false;
  if (!linked) {
    created = DosMakeDirectory(name, nullptr);
    if (!created) {
      MakeParentDirectories(name);
      created = DosMakeDirectory(name, nullptr);
    }
  }
  if (created) {
    ShowMessage("%wf\n Creating    %-56s", extraction.memberName);
  } else if (linked || !NameExists(name)) {
    ShowMessage("%wf%#w\n Cannot create directory  %s", extraction.memberName);
    runState.exitCode = ExitStatus::kIncomplete;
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
