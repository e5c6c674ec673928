// The disk change on a removable drive: the query for the next volume's
// disk, and whether a drive's medium is removable at all.
#include <cstring>

#include "dezok/archive/archive.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/console/console.h"

namespace {

constexpr int16_t kAnswerCancel = 2;

}  // namespace

void AskNextDisk() {
  // The volume's name goes into a line that is shown as a format.
  char line[8 + 16 + 2 * kNameBytes] = "%^%#rInsert disk with ";
  AppendNameToFormat(line, sizeof line, commandOptions.archiveName);
  ShowMessageBlock("Next volume", {line, "_Ok_Cancel", ""});
  // Esc, Ctrl-C and the end of input cancel too: asking again would never
  // end when no one is there to answer.
  if (queryAnswer == kAnswerCancel || queryAnswer < 0) FatalError(ErrorKind::NoMessage, ExitStatus::kUserBreak);
}

int16_t DriveIsRemovable(uint8_t drive) { return DosDriveIsRemovable(drive) == 1 ? 1 : 0; }
