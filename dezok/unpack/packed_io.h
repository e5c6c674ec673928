// The packed-data reader and the unpacked-data writer that every decoder,
// the stored copy, the comment reader and the authenticity check share.
//
// `unpackIo` describes the one file being decoded. The caller fills it
// right before each decode; `ReadPacked`, `WriteUnpacked`, `CopyStored` and
// the decoders then read and update it. Nothing in it carries over from one
// file to the next except what the caller leaves there: what a solid
// archive keeps between files lives in the decoders' own state.
//
// Counts passed to the two operations are 16-bit, as on DOS. Every read,
// write or checksum failure ends the program through FatalError, so the
// operations never report an error to their caller.
#ifndef ZOK_DEZOK_UNPACK_PACKED_IO_H
#define ZOK_DEZOK_UNPACK_PACKED_IO_H

#include <cstdint>

#include "dezok/integrity/crc32.h"
#include "platform/platform.h"

// Where WriteUnpacked sends decoded bytes.
enum class OutputMode : uint16_t {
  kWrite = 0,    // written to outputHandle
  kDiscard = 1,  // dropped: the test command, and solid-only members
  kCapture = 2,  // dropped; the caller takes the whole text from lastBlock
};


struct UnpackIoState {
  // Packed input of the current file.
  int32_t packedLeft = 0;              // bytes still unread in this volume
  bool continuesInNextVolume = false;  // file flag 0x02 of the current part
  DosHandle sourceHandle = kNoHandle;  // the archive (current volume)

  // Unpacked output of the current file.
  int32_t destLeft = 0;                     // bytes still to produce; < 0 after a full decode
  DosHandle outputHandle = kNoHandle;       // output file, or kStdOut for p
  OutputMode outputMode = OutputMode::kWrite;
  bool noChecksum = false;                  // solid-only member: checksum left alone
  bool strictWrite = true;                  // a short write is a failure

  // Checksum folded over every byte handed to WriteUnpacked.
  uint32_t checksum = 0;
  ChecksumKind checksumKind = ChecksumKind::kCrc32;

  // 0: not encrypted; 15: version-1.5 stream cipher; other values below 20:
  // version-1.3 stream cipher; 20 or more: version-2.0 block cipher.
  uint16_t cryptVersion = 0;

  // The last block handed to WriteUnpacked (in every mode). In capture
  // mode a block that lies right after the captured one in memory extends
  // it, so a fresh decode of up to 65,535 bytes, which the decoder flushes
  // from its window starting at offset 0, is here whole however many
  // flushes it took. The caller clears both before a capture.
  const uint8_t* lastBlock = nullptr;
  uint16_t lastBlockSize = 0;  // bytes
};

extern UnpackIoState unpackIo;
inline void ResetUnpackIoState() { unpackIo = UnpackIoState{}; }

// Closes the current volume and opens the next one, making it the source
// of the file that goes on there: its handle, or 0 when that failed (after
// its own message). `showContinuation` shows the continuation line.
using NextVolumeOpener = DosHandle (*)(bool showContinuation);
// The volume change ReadPacked uses when a file goes on in the next volume
// (RegisterRunServices sets the archive reader's OpenNextVolume). Without
// one the file's packed data ends with the current volume.
void SetNextVolumeOpener(NextVolumeOpener opener);

// Reads up to `count` packed bytes of the current file into `buffer` and
// decrypts them as cryptVersion says. Never reads past packedLeft; crosses
// into the next volume when the data goes on there. Returns the bytes
// placed, 0 when no packed data is left or the archive is closed
// (sourceHandle -1). One call issues one read, unless it crosses a volume.
// For the version-2.0 cipher the caller asks for whole 16-byte blocks.
uint16_t ReadPacked(uint8_t* buffer, uint16_t count);

// Takes `count` decoded bytes: records them in lastBlock, writes them in
// OutputMode::kWrite, and folds them into checksum unless noChecksum (in
// every mode, so testing verifies exactly what extraction would write).
// A failed write, or a short one while strictWrite is set, ends the program
// with "Write error" and status 5. Returns the bytes accepted (count, or
// fewer for a short write to standard output while strictWrite is clear).
uint16_t WriteUnpacked(const uint8_t* buffer, uint16_t count);

// Copies a stored (method "0") file: reads all of its packed data, across
// volumes, and writes at most destLeft bytes of it.
void CopyStored();

#endif
