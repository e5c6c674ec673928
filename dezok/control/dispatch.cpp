// DispatchCommand: the first letter of the command word selects the routine
// that runs over all archives.
#include "dezok/archive/archive.h"
#include "dezok/base/dos_text.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/console/console.h"
#include "dezok/control/control.h"
#include "dezok/extract/extract.h"
#include "dezok/select/select.h"

namespace {

// ---- The command routines ----------------------------------------------------
// The extraction loop (x, e, t, p) and the listing (l, v) are called from
// here; each returns when all archives are done.

void RunExtractionCommand() { RunExtraction(); }

void RunListingCommand() { RunListing(); }

// ------------------------------------------------------------------------------

}  // namespace

void DispatchCommand() {
  UpperInPlace(commandOptions.archiveName);
  switch (commandOptions.command[0]) {
    case 'E':
      commandOptions.fullPaths = false;
      RunExtractionCommand();
      break;
    case 'X':
    case 'P':
    case 'T':
      commandOptions.fullPaths = true;
      RunExtractionCommand();
      break;
    case 'L':
    case 'V':
      RunListingCommand();
      break;
    default:
      DiscardNames();
      ShowUsage();
      FatalError(ErrorKind::NoMessage, ExitStatus::kCommandLineError);
  }
  DiscardNames();
}
