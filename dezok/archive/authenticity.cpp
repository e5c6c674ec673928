// Verification of the authenticity information: the enciphered record at
// the main header's avPosition, and the check value it holds over every
// byte of the file before that block (a self-extracting module included).
//
// VerifyAuthenticity runs twice per archive or volume: with `report` right
// after it is opened it checks the record and the file and reports the
// outcome; without it, when the archive is left, it shows the record's texts if the first call
// succeeded. It borrows the global cipher state and the packed-stream state
// and gives both back, because a volume change can bring it in while a
// member is being decrypted and decoded.
#include <cstring>

#include "dezok/archive/archive.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/console/console.h"
#include "dezok/integrity/crc32.h"
#include "dezok/integrity/crypt.h"
#include "dezok/unpack/packed_io.h"
#include "dezok/unpack/unpack.h"

AuthenticityState authenticity;

namespace {

constexpr uint8_t kMethodStored = '0';
constexpr uint8_t kLowestNeededVersion = 15;
constexpr uint8_t kHighestNeededVersion = 20;
constexpr uint8_t kHighestRecordVersion = 20;
// The block cipher deciphers the first 19 blocks (304 bytes) of a stored
// record; the 305th byte stays as read.
constexpr int kRecordBlocks = kAuthenticityRecordSize / kCipherBlockSize;
static_assert(kRecordBlocks == 19);
constexpr uint16_t kCheckPieceBytes = 4096;
// The two integers of "%~", given by the caller.
constexpr int kAvColour = 15;
constexpr int kAvLine = 1;

// Reads the 14-byte block header at avPosition into authenticityHeader. A
// short read leaves the missing bytes zero, which fails the checks.
void ReadAuthenticityHeader() {
  authenticityHeader = AuthenticityBlock{};
  SeekChecked(archive.handle, static_cast<int32_t>(archive.mainHeader.avPosition), DosSeekFrom::kStart);
  uint8_t raw[kAuthenticityBlockSize] = {};
  ReadChecked(archive.handle, raw, kAuthenticityBlockSize);
  DecodeAuthenticityBlock(raw, &authenticityHeader);
}

// avResult for a header that fails, or AvResult::kVerified when it may be read.
AvResult CheckAuthenticityHeader() {
  const AuthenticityBlock& h = authenticityHeader;
  if (h.recordVersion > kHighestRecordVersion || h.neededVersion < kLowestNeededVersion ||
      h.neededVersion > kHighestNeededVersion)
    return AvResult::kUnknownFormat;
  if (h.blockType != kAuthenticityType || CheckHeaderCrc(kAuthenticityType) == 0) return AvResult::kCorrupt;
  return AvResult::kVerified;
}

// Bytes of record data after the header; none when headerSize is below 14.
int32_t RecordDataBytes() { return int32_t{authenticityHeader.headerSize} - kAuthenticityBlockSize; }

// A packed record, decoded in capture mode with the cipher applied as its
// bytes are read. The packed-stream state of whatever was being decoded is
// given back afterwards, and UnpackRecord keeps the decoders' own. A
// decode that delivers fewer than 305 bytes leaves the rest zero (and the
// record check then fails). Returns whether the record check holds.
bool ReadPackedRecord(uint8_t* record) {
  const UnpackIoState interrupted = unpackIo;
  const uint16_t cryptVersion = unpackIo.cryptVersion;
  unpackIo = UnpackIoState{};
  unpackIo.cryptVersion = cryptVersion;
  unpackIo.outputMode = OutputMode::kCapture;
  unpackIo.continuesInNextVolume = false;
  unpackIo.destLeft = kAuthenticityRecordSize;
  unpackIo.packedLeft = RecordDataBytes();
  unpackIo.checksum = 0xFFFFFFFF;
  unpackIo.checksumKind = ChecksumKind::kCrc32;
  unpackIo.sourceHandle = archive.handle;
  UnpackRecord(authenticityHeader.recordVersion != 0);
  if (unpackIo.lastBlock != nullptr) {
    const uint16_t n = unpackIo.lastBlockSize < kAuthenticityRecordSize ? unpackIo.lastBlockSize
                                                                       : uint16_t{kAuthenticityRecordSize};
    std::memcpy(record, unpackIo.lastBlock, n);
  }
  const uint32_t checksum = ~unpackIo.checksum;
  unpackIo = interrupted;
  // The record's cipher stays in force until the keys are given back.
  unpackIo.cryptVersion = cryptVersion;
  return checksum == authenticityHeader.recordCrc;
}

// A stored record: at most 305 bytes of it are read (a shorter one is
// zero-filled), then deciphered whole, by the stream cipher for record
// version 0 and by the block cipher otherwise. Returns whether the record
// check holds.
bool ReadStoredRecord(uint8_t* record) {
  int32_t size = RecordDataBytes();
  if (size < 0) size = 0;
  if (size > kAuthenticityRecordSize) size = kAuthenticityRecordSize;
  ReadChecked(archive.handle, record, static_cast<uint16_t>(size));
  if (authenticityHeader.recordVersion == 0) {
    DecryptStream(record, kAuthenticityRecordSize, StreamMode::kV15);
  } else {
    for (int i = 0; i < kRecordBlocks; ++i) DecipherBlockV20(record + i * kCipherBlockSize);
  }
  const uint32_t crc = ~UpdateCrc32(0xFFFFFFFF, record, kAuthenticityRecordSize, ChecksumKind::kCrc32);
  return crc == authenticityHeader.recordCrc;
}

// Copies a text field of the record with a terminating zero: a text that
// fills its field without one ends at the field's end.
template <size_t N>
void FieldText(const char (&field)[N], char (&text)[N + 1]) {
  std::memcpy(text, field, N);
  text[N] = '\0';
}

void ShowRecordTexts(const AuthenticityRecord& record) {
  char archiveText[sizeof record.archiveText + 1];
  char timeText[sizeof record.timeText + 1];
  char creatorText[sizeof record.creatorText + 1];
  FieldText(record.archiveText, archiveText);
  FieldText(record.timeText, timeText);
  FieldText(record.creatorText, creatorText);
  ShowMessage("\n");
  ShowMessage("\n%~ Archive %s\n %s at %s", kAvColour, kAvLine, archiveText,
              record.modifiedFlag != 0 ? "modified" : "created", timeText);
  ShowMessage("\n%~ by %s\n", kAvColour, kAvLine, creatorText);
}

void Report(bool report, const AuthenticityRecord& record) {
  switch (authenticity.avResult) {
    case AvResult::kVerified:
      if (report) {
        ShowMessage(" Ok\n");
      } else {
        ShowRecordTexts(record);
      }
      return;
    case AvResult::kUnknownFormat:
      if (report) ShowError("Unknown authenticity information format");
      return;
    case AvResult::kCorrupt:
      if (report) ShowError("Authenticity information corrupt");
      return;
    case AvResult::kMismatch:
      if (report) ShowMessage("%#w Failed\n");
      return;
  }
}

}  // namespace

uint32_t ComputeArchiveCheck(DosHandle handle, int32_t limit) {
  const int32_t noted = SeekChecked(handle, 0, DosSeekFrom::kCurrent);
  SeekChecked(handle, 0, DosSeekFrom::kStart);
  uint32_t crc = 0xFFFFFFFF;
  int32_t done = 0;
  uint8_t piece[kCheckPieceBytes];
  while (done < limit) {
    const int32_t left = limit - done;
    const uint16_t want = left < kCheckPieceBytes ? static_cast<uint16_t>(left) : kCheckPieceBytes;
    const uint16_t got = ReadChecked(handle, piece, want);
    if (got < 1) break;
    done += got;
    crc = UpdateCrc32(crc, piece, got, ChecksumKind::kCrc32);
  }
  SeekChecked(handle, noted, DosSeekFrom::kStart);
  return crc;
}

void VerifyAuthenticity(bool report) {
  if (!archive.hasAuthenticity || archive.format == ArchiveFormat::kOld || commandOptions.noAvCheck) return;
  if (memoryBudget.lowMemory) {
    ShowMessage("\nNot enough memory to read authenticity information\n");
    return;
  }
  const int32_t noted = SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent);
  ReadAuthenticityHeader();
  SaveCryptKeys(unpackIo.cryptVersion);
  unpackIo.cryptVersion = authenticityHeader.recordVersion == 0 ? kCryptVersionV15 : kCryptVersionV20;
  SetAuthenticityKeys();

  uint8_t raw[kAuthenticityRecordSize] = {};
  AuthenticityRecord record;
  AvResult result = CheckAuthenticityHeader();
  if (result == AvResult::kVerified) {
    const bool sound = authenticityHeader.method != kMethodStored ? ReadPackedRecord(raw) : ReadStoredRecord(raw);
    DecodeAuthenticityRecord(raw, &record);
    if (!sound) {
      result = AvResult::kCorrupt;
    } else if (report) {
      ShowMessage("\n\n Verifying authenticity information ... ");
      const uint32_t value =
          ComputeArchiveCheck(archive.handle, static_cast<int32_t>(archive.mainHeader.avPosition));
      result = value == record.archiveCheck ? AvResult::kVerified : AvResult::kMismatch;
    } else {
      result = authenticity.avResult;
    }
  }
  authenticity.avResult = result;
  SeekChecked(archive.handle, noted, DosSeekFrom::kStart);
  Report(report, record);

  if (commandOptions.password[0] != '\0') DeriveCipherKeys(commandOptions.password);
  unpackIo.cryptVersion = RestoreCryptKeys();
}
