// Writing authenticity blocks: the record, its cipher and packing, and the
// deliberate faults.
#include "writer/authenticity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dezok/integrity/crc32.h"
#include "dezok/integrity/crypt.h"
#include "writer/compress_v15.h"
#include "writer/compress_v20.h"
#include "writer/encrypt.h"

namespace {

constexpr int kRecordBlocks = kAuthenticityRecordSize / kCipherBlockSize;  // 19, the 305th byte plain
constexpr uint8_t kWrongBlockType = 0x77;

[[noreturn]] void SignFail(const char* what) {
  std::fprintf(stderr, "archive writer: authenticity: %s\n", what);
  std::abort();
}

void PutText(char* field, size_t fieldSize, const std::string& text) {
  std::memcpy(field, text.data(), std::min(fieldSize, text.size()));
}

uint16_t CipherOf(uint8_t recordVersion) { return recordVersion == 0 ? kCryptVersionV15 : kCryptVersionV20; }

// The stored record as written, and the record check the reader will find:
// a cut record is zero-filled and then deciphered whole by the reader, so
// the check is taken on what that gives.
Bytes StoredRecordData(const AuthenticityLayout& layout, const Bytes& plain, uint32_t* recordCrc) {
  if (layout.storedBytes < 1 || layout.storedBytes > kAuthenticityRecordSize) SignFail("stored size not 1..305");
  Bytes data = plain;
  SetAuthenticityKeys();
  if (layout.recordVersion == 0) {
    EncryptStream(data.data(), kAuthenticityRecordSize, StreamMode::kV15);
  } else {
    for (int i = 0; i < kRecordBlocks; ++i) EncipherBlockV20(data.data() + i * kCipherBlockSize);
  }
  data.resize(layout.storedBytes);
  if (layout.storedBytes == kAuthenticityRecordSize) {
    *recordCrc = FormatCrc32(plain.data(), plain.size());
    return data;
  }
  Bytes seen(kAuthenticityRecordSize, 0);
  std::copy(data.begin(), data.end(), seen.begin());
  SetAuthenticityKeys();
  if (layout.recordVersion == 0) {
    DecryptStream(seen.data(), kAuthenticityRecordSize, StreamMode::kV15);
  } else {
    for (int i = 0; i < kRecordBlocks; ++i) DecipherBlockV20(seen.data() + i * kCipherBlockSize);
  }
  *recordCrc = FormatCrc32(seen.data(), seen.size());
  return data;
}

// The record packed by the compressor of its version, then enciphered as
// the reader deciphers packed bytes while it reads them (block-cipher data
// padded to whole blocks).
Bytes PackedRecordData(const AuthenticityLayout& layout, const Bytes& plain) {
  Bytes packed;
  if (layout.recordVersion == 0) {
    packed = CompressV15(std::span<const uint8_t>(plain.data(), plain.size()), false);
  } else {
    packed = CompressV20(plain.data(), plain.size(), CompressV20Options{});
  }
  const uint16_t cipher = CipherOf(layout.recordVersion);
  packed.resize(EncryptedSize(static_cast<uint32_t>(packed.size()), cipher), 0);
  SetAuthenticityKeys();
  EncryptPacked(packed.data(), static_cast<uint32_t>(packed.size()), cipher);
  return packed;
}

}  // namespace

Bytes AuthenticityRecordBytes(const AuthenticityLayout& layout, uint32_t archiveCheck) {
  AuthenticityRecord record;
  PutText(record.timeText, sizeof record.timeText, layout.timeText);
  record.modifiedFlag = layout.modified ? 1 : 0;
  record.archiveCheck = archiveCheck;
  PutText(record.archiveText, sizeof record.archiveText, layout.archiveText);
  PutText(record.creatorText, sizeof record.creatorText, layout.creatorText);
  Bytes bytes(kAuthenticityRecordSize, 0);
  EncodeAuthenticityRecord(record, bytes.data());
  return bytes;
}

namespace {

// The record's fields of an authenticity block, and in *data the record as
// the block carries it (packed or stored, as the layout asks).
AuthenticityBlock RecordFields(const AuthenticityLayout& layout, uint32_t archiveCheck, Bytes* data) {
  const Bytes plain = AuthenticityRecordBytes(layout, archiveCheck);
  AuthenticityBlock fields;
  fields.recordVersion = layout.recordVersion;
  fields.neededVersion = layout.neededVersion != 0 ? layout.neededVersion : (layout.recordVersion == 0 ? 15 : 20);
  fields.method = layout.packed ? '3' : '0';
  if (layout.packed) {
    *data = PackedRecordData(layout, plain);
    fields.recordCrc = FormatCrc32(plain.data(), plain.size());
  } else {
    *data = StoredRecordData(layout, plain, &fields.recordCrc);
  }
  return fields;
}

}  // namespace

size_t SignArchive(ArchiveImage* image, const AuthenticityLayout& layout) {
  if (image->format != WriterFormat::kCurrent) SignFail("current format only");
  InitCrcTable();
  // The main header names the block before the check is taken, since the
  // check covers the main header.
  const size_t pos = image->bytes.size();
  uint8_t* main = image->bytes.data() + image->mainHeaderPos;
  PutLe16(main + BlockAt::kFlags, static_cast<uint16_t>(GetLe16(main + BlockAt::kFlags) | ArchiveAuthenticity));
  PutLe32(main + MainHeaderAt::kAvPosition, static_cast<uint32_t>(pos));
  RefreshHeaderCheck(image, image->mainHeaderPos);
  const uint32_t archiveCheck = Crc32Bytes(0xFFFFFFFF, image->bytes.data(), pos);

  Bytes data;
  AuthenticityBlock fields = RecordFields(layout, archiveCheck, &data);
  if (layout.fault == AvFault::kRecordCheck) fields.recordCrc ^= 0x00010000;
  AddAuthenticityBlock(image, fields, data);

  switch (layout.fault) {
    case AvFault::kNone:
    case AvFault::kRecordCheck:
      break;
    case AvFault::kBlockType:
      image->bytes[pos + BlockAt::kBlockType] = kWrongBlockType;
      RefreshHeaderCheck(image, pos);
      break;
    case AvFault::kHeaderCheck:
      BreakHeaderCheck(image, pos);
      break;
    case AvFault::kArchiveChanged:
      // reserved1 of the main header: read by nothing, covered by the check.
      PatchLe16(image, image->mainHeaderPos + MainHeaderAt::kReserved1,
                static_cast<uint16_t>(GetLe16(image->bytes.data() + image->mainHeaderPos + MainHeaderAt::kReserved1) ^
                                      0x5A5A));
      RefreshHeaderCheck(image, image->mainHeaderPos);
      break;
  }
  return pos;
}

Bytes AuthenticityBlockBytes(const AuthenticityLayout& layout, uint32_t archiveCheck) {
  InitCrcTable();
  Bytes data;
  AuthenticityBlock block = RecordFields(layout, archiveCheck, &data);
  block.blockType = kAuthenticityType;
  block.headerSize = static_cast<uint16_t>(kAuthenticityBlockSize + data.size());
  Bytes out(kAuthenticityBlockSize);
  EncodeAuthenticityBlock(block, out.data());
  PutLe16(out.data(), static_cast<uint16_t>(FormatCrc32(out.data() + 2, kAuthenticityBlockSize - 2)));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

size_t SignArchiveBytes(Bytes* bytes, const AuthenticityLayout& layout) {
  const auto marker = std::search(bytes->begin(), bytes->end(), std::begin(kMarkerBlock), std::end(kMarkerBlock));
  if (marker == bytes->end()) SignFail("no marker");
  ArchiveImage image;
  image.archiveStart = static_cast<size_t>(marker - bytes->begin());
  image.bytes = std::move(*bytes);
  image.mainHeaderPos = image.archiveStart + kMarkerSize;
  const size_t pos = SignArchive(&image, layout);
  *bytes = std::move(image.bytes);
  return pos;
}

void SignVolumeSet(VolumeSet* set, const AuthenticityLayout& layout) {
  for (Bytes& volume : set->volumes) SignArchiveBytes(&volume, layout);
}
