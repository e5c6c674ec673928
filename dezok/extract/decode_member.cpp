// Decoding one member: the stored copy, or the decoder its unpack version
// and flags select.
#include "dezok/archive/archive.h"
#include "dezok/extract/extract.h"
#include "dezok/extract/extract_internal.h"
#include "dezok/select/select.h"
#include "dezok/unpack/packed_io.h"
#include "dezok/unpack/unpack.h"

void DecodeMember() {
  const FileEntryHeader& h = archive.fileHeader;
  const bool solidFlag = (h.flags & FileSolid) != 0;
  switch (SelectDecoder(h.method, h.neededVersion, h.flags, extraction.largeWindowUsed)) {
    case DecoderKind::kStored:
      CopyStored();
      break;
    case DecoderKind::kV15:
      // The archive's solid flag decides for these versions; the first
      // member handed to decoding starts afresh.
      PlaceWindow();
      UnpackFile(archive.isSolid && extraction.fileIndex > 1, false);
      break;
    case DecoderKind::kV20Large:
      PlaceWindow();
      extraction.largeWindowUsed = true;
      // The member list gives its memory to the large window; once it has
      // spilled this does nothing.
      SpillNames();
      UnpackFileLarge(solidFlag);
      break;
    case DecoderKind::kV20:
      PlaceWindow();
      UnpackFile(solidFlag, true);
      break;
  }
}

void ReleaseArchiveWindow() { ReleasePagedWindow(false); }
