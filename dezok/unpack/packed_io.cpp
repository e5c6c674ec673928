// ReadPacked, WriteUnpacked and CopyStored: the one way packed bytes come in
// and decoded bytes go out, for every decoder and the stored copy.
#include "dezok/unpack/packed_io.h"

#include "dezok/base/run.h"
#include "dezok/integrity/crc32.h"
#include "dezok/integrity/crypt.h"

UnpackIoState unpackIo;

namespace {

constexpr uint16_t kStoredPieceBytes = 65520;  // 4,095 cipher blocks
constexpr uint16_t kPrintedPieceBytes = 8192;
// Stored data for a file is written in runs of sixteen read pieces: the
// host writes a large run much faster than many pieces. (Data only checked
// stays in pieces, whose checksum runs while they are still in the cache.)
constexpr uint32_t kStoredRunPieces = 16;
static_assert(kStoredPieceBytes % 16 == 0 && kPrintedPieceBytes % 16 == 0);

}  // namespace

namespace {

// The volume change, registered by the archive reader's owner.
NextVolumeOpener nextVolumeOpener = nullptr;

// The current part of the file ends here and its data goes on in the next
// volume: the volume change reopens sourceHandle and reloads packedLeft and
// continuesInNextVolume from the continuing header. Returns false when the
// change failed; the member then gets no further packed data and fails its
// checksum.
bool ContinueInNextVolume() { return nextVolumeOpener != nullptr && nextVolumeOpener(true) > 0; }

}  // namespace

void SetNextVolumeOpener(NextVolumeOpener opener) { nextVolumeOpener = opener; }

uint16_t ReadPacked(uint8_t* buffer, uint16_t count) {
  uint16_t total = 0;
  uint16_t want = count;
  while (want > 0) {
    if (unpackIo.sourceHandle == kNoHandle) break;
    uint16_t n = want;
    if (unpackIo.packedLeft < int32_t{want}) n = unpackIo.packedLeft > 0 ? uint16_t(unpackIo.packedLeft) : 0;
    int32_t got = 0;
    if (n > 0) {
      got = DosRead(unpackIo.sourceHandle, buffer + total, n, nullptr);
      if (got < 0) FatalError(ErrorKind::ReadError, ExitStatus::kFatalError);
    }
    total = uint16_t(total + got);
    want = uint16_t(want - got);
    unpackIo.packedLeft -= got;
    if (unpackIo.packedLeft != 0 || !unpackIo.continuesInNextVolume) break;
    if (!ContinueInNextVolume()) {
      // Nothing more comes for this member; never ask again for it.
      unpackIo.continuesInNextVolume = false;
      break;
    }
  }
  if (unpackIo.cryptVersion != 0) DecryptPacked(buffer, total, unpackIo.cryptVersion);
  return total;
}

uint16_t WriteUnpacked(const uint8_t* buffer, uint16_t count) {
  const bool extendsCapture = unpackIo.outputMode == OutputMode::kCapture && unpackIo.lastBlock != nullptr &&
                              buffer == unpackIo.lastBlock + unpackIo.lastBlockSize &&
                              uint32_t{unpackIo.lastBlockSize} + count <= 0xFFFFu;
  if (extendsCapture) {
    unpackIo.lastBlockSize = uint16_t(unpackIo.lastBlockSize + count);
  } else {
    unpackIo.lastBlock = buffer;
    unpackIo.lastBlockSize = count;
  }
  int32_t written = count;
  // A write of 0 bytes would cut the file at the current position on DOS:
  // issue none.
  if (unpackIo.outputMode == OutputMode::kWrite && count > 0) {
    // Standard output carries the messages in text mode; member data goes
    // out byte for byte.
    const bool toStdOut = unpackIo.outputHandle == kStdOut;
    if (toStdOut) DosSetBinary(kStdOut, true);
    written = DosWrite(unpackIo.outputHandle, buffer, count, nullptr);
    if (toStdOut) DosSetBinary(kStdOut, false);
  }
  if (unpackIo.strictWrite && written != int32_t{count}) written = -1;
  if (written < 0) FatalError(ErrorKind::WriteError, ExitStatus::kWriteError);
  if (!unpackIo.noChecksum) {
    unpackIo.checksum = UpdateCrc32(unpackIo.checksum, buffer, uint16_t(written), unpackIo.checksumKind);
  }
  return uint16_t(written);
}

namespace {

// Reads up to kStoredRunPieces pieces of stored data into `buffer`, one
// ReadPacked of kStoredPieceBytes each (the requests a piece at a time
// would make), up to the first that comes back short. Each piece is kept
// up to destLeft and folded into the checksum while it is fresh in the
// cache. Returns the bytes kept; *ended when the data is exhausted.
uint32_t ReadStoredRun(uint8_t* buffer, bool* ended) {
  uint32_t kept = 0;
  *ended = false;
  for (uint32_t piece = 0; piece < kStoredRunPieces; ++piece) {
    const uint16_t got = ReadPacked(buffer + kept, kStoredPieceBytes);
    if (got == 0) {
      *ended = true;
      break;
    }
    int32_t m = got;
    if (unpackIo.destLeft < m) m = unpackIo.destLeft;
    if (m < 0) m = 0;
    if (!unpackIo.noChecksum) {
      unpackIo.checksum = UpdateCrc32(unpackIo.checksum, buffer + kept, uint16_t(m), unpackIo.checksumKind);
    }
    if (unpackIo.destLeft >= 0) unpackIo.destLeft -= m;
    kept += uint32_t(m);
    if (got < kStoredPieceBytes) break;
  }
  return kept;
}

}  // namespace

void CopyStored() {
  // Stored data moves in pieces of 65,520 bytes, a multiple of the 16-byte
  // cipher block, so enciphered stored data is deciphered in whole blocks.
  // While p prints a member that goes on in another volume, the volume
  // change's line is printed in the middle of the data, after the last
  // whole 8,192-byte piece of the volume: pieces keep that size there so
  // the line keeps its place. Into a file the pieces are read the same way
  // and written in runs of several.
  static uint8_t buffer[kStoredPieceBytes * kStoredRunPieces];
  for (;;) {
    const bool toFile = unpackIo.outputMode == OutputMode::kWrite && unpackIo.outputHandle != kStdOut;
    if (toFile && unpackIo.strictWrite) {
      // One write per run, as WriteUnpacked makes one per piece: recorded
      // as the last block, a failed or short write ends the program.
      bool ended = false;
      const uint32_t kept = ReadStoredRun(buffer, &ended);
      unpackIo.lastBlock = buffer;
      unpackIo.lastBlockSize = uint16_t(kept < 0xFFFFu ? kept : 0xFFFFu);
      if (kept > 0 && DosWrite(unpackIo.outputHandle, buffer, kept, nullptr) != int32_t(kept)) {
        FatalError(ErrorKind::WriteError, ExitStatus::kWriteError);
      }
      if (ended) return;
      continue;
    }
    const bool printingAcrossVolumes = unpackIo.outputMode == OutputMode::kWrite &&
                                       unpackIo.outputHandle == kStdOut && unpackIo.continuesInNextVolume;
    const uint16_t piece = printingAcrossVolumes ? kPrintedPieceBytes : kStoredPieceBytes;
    const uint16_t got = ReadPacked(buffer, piece);
    if (got == 0) return;
    int32_t m = got;
    if (unpackIo.destLeft < m) m = unpackIo.destLeft;
    if (m < 0) m = 0;
    WriteUnpacked(buffer, uint16_t(m));
    if (unpackIo.destLeft >= 0) unpackIo.destLeft -= m;
  }
}
