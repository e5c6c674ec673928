// The run services that base reaches through its registry, and the reset of
// every subsystem for tests and the fuzz targets.
#include "dezok/archive/archive.h"
#include "dezok/base/run.h"
#include "dezok/console/ansi.h"
#include "dezok/console/console.h"
#include "dezok/control/control.h"
#include "dezok/extract/extract.h"
#include "dezok/integrity/crypt.h"
#include "dezok/select/select.h"
#include "dezok/unpack/packed_io.h"
#include "dezok/unpack/unpack.h"
#include "dezok/unpack/v15.h"

void RegisterRunServices() {
  runRegistry.closeNameListFile = CloseNameListFile;
  runRegistry.releasePagedWindow = [] { ReleasePagedWindow(false); };
  runRegistry.discardNames = DiscardNames;
  runRegistry.freeWindowEms = ReleaseWindowEms;
  runRegistry.listCharge = ListCharge;
  runRegistry.windowInExpandedMemory = WindowInExpandedMemory;
  SetNextVolumeOpener(OpenNextVolume);
}

void ResetDezokForTests() {
  // The large window first: its release closes and deletes its temporary
  // file through handles a platform reset after this would close under it.
  ResetWindowMemoryForTests();
  ResetSelectForTests();
  ResetBaseForTests();
  ResetExtractionState();
  ResetArchiveFile();
  ResetAuthenticityState();
  commentHeader = CommentBlock{};
  authenticityHeader = AuthenticityBlock{};
  countryDateOrder = -1;
  ResetCryptState();
  ResetUnpackIoState();
  ResetV15State();
  ResetV20DecoderForTests();
  ResetAnsiState();
  queryAnswer = 0;
  RegisterRunServices();
}
