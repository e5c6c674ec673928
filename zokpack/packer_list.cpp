// zokpack list --json: one JSON document per archive (one per line), read
// with the extractor's own archive reader, volumes followed.
//
// Standard output carries only JSON. The reader's messages go to standard
// error: while the listing runs, handle 1 is made a copy of handle 2 and the
// documents are written to a saved copy of the original standard output.
// A fatal error inside the reader ends the process; an exit handler then
// writes an error object, so that the output stays valid JSON.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "dezok/archive/archive.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/little_endian.h"
#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/control/control.h"
#include "dezok/integrity/crc32.h"
#include "dezok/integrity/crypt.h"
#include "dezok/unpack/packed_io.h"
#include "dezok/unpack/unpack.h"
#include "platform/code_page.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "zokpack/packer.h"
#include "zokpack/packer_run.h"

using nlohmann::json;

namespace {

// The version of the documents' layout, their "format" key.
constexpr int kListingFormat = 1;

struct JsonListingState {
  DosHandle output = kNoHandle;  // the original standard output
  bool running = false;          // a document is being made
  std::string current;           // the archive it is for
};
JsonListingState jsonListing;

void WriteLine(const json& document) {
  const std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  DosWrite(jsonListing.output, text.data(), static_cast<uint32_t>(text.size()), nullptr);
}

// Runs when the reader ends the process in the middle of an archive.
void WriteFatalErrorObject() {
  if (!jsonListing.running) return;
  jsonListing.running = false;
  WriteLine({{"format", kListingFormat},
             {"archive", jsonListing.current},
             {"error", "fatal error while reading the archive (the reader's message is on standard error)"}});
}

// Bytes in CP437 as UTF-8; control bytes stay themselves (JSON escapes them).
std::string Cp437Text(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    AppendUtf8(&out, b < 0x80 ? char32_t{b} : Cp437Glyph(b));
  }
  return out;
}

json RawBytes(const std::string& bytes) {
  json list = json::array();
  for (const char c : bytes) list.push_back(static_cast<uint8_t>(c));
  return list;
}

std::string ReadAt(int32_t position, uint32_t count) {
  std::string bytes(count, '\0');
  const int32_t saved = SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent);
  SeekChecked(archive.handle, position, DosSeekFrom::kStart);
  int32_t got = 0;
  if (count > 0) got = DosRead(archive.handle, bytes.data(), count, nullptr);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  SeekChecked(archive.handle, saved, DosSeekFrom::kStart);
  return bytes;
}

uint16_t Le16(const std::string& b, size_t at) { return GetLe16(reinterpret_cast<const uint8_t*>(b.data()) + at); }

// Unpacks a packed comment whose data starts at
// `position`, as the reader does for a comment it shows; the text, or
// null when it cannot be had (version or method the reader refuses, a text
// that fails its check, too little memory).
// The old format's packed archive comment (cryptVersion 13) has no check.
json UnpackedComment(int32_t position, int32_t packedSize, uint16_t unpackedSize, uint8_t version, uint8_t method,
                     uint16_t textCheck, uint16_t cryptVersion = 0) {
  if (version < 15 || version > 20 || method > '5' || memoryBudget.lowMemory || packedSize < 0) return nullptr;
  const int32_t saved = SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent);
  SeekChecked(archive.handle, position, DosSeekFrom::kStart);
  uint16_t size = 0;
  const bool checked = cryptVersion != kOldCommentCryptVersion;
  const bool intact =
      UnpackCommentText(packedSize, unpackedSize, cryptVersion, version > 15, checked, textCheck, &size);
  SeekChecked(archive.handle, saved, DosSeekFrom::kStart);
  if (!intact || unpackIo.lastBlock == nullptr) return nullptr;
  return Cp437Text(std::string(reinterpret_cast<const char*>(unpackIo.lastBlock), size));
}

// A comment block (current format) at `position` of `room` bytes: its
// method, version, size, whether it is packed, and its text (null when it
// cannot be had).
json CommentAt(int32_t position, uint32_t room) {
  if (room < size_t{kCommentBlockSize}) return nullptr;
  const std::string block = ReadAt(position, room);
  if (block.size() < size_t{kCommentBlockSize} || static_cast<uint8_t>(block[BlockAt::kBlockType]) != kCommentType)
    return nullptr;
  const uint16_t headerSize = Le16(block, BlockAt::kHeaderSize);
  const uint8_t method = static_cast<uint8_t>(block[CommentBlockAt::kMethod]);
  json comment = {{"method", method - '0'}, {"version", static_cast<uint8_t>(block[CommentBlockAt::kNeededVersion])},
                  {"size", Le16(block, CommentBlockAt::kUnpackedSize)}};
  if (headerSize < size_t{kCommentBlockSize} || headerSize > block.size()) {
    comment["text"] = nullptr;
    comment["packed"] = method != '0';
    return comment;
  }
  if (method != '0') {
    comment["packed"] = true;
    comment["text"] = UnpackedComment(position + kCommentBlockSize, headerSize - kCommentBlockSize,
                                      Le16(block, CommentBlockAt::kUnpackedSize),
                                      static_cast<uint8_t>(block[CommentBlockAt::kNeededVersion]), method,
                                      Le16(block, CommentBlockAt::kTextCheck));
    return comment;
  }
  const std::string text = block.substr(size_t{kCommentBlockSize}, headerSize - size_t{kCommentBlockSize});
  comment["text"] = Cp437Text(text);
  comment["packed"] = false;
  return comment;
}

// The archive comment, read from where OpenArchive left the file.
json ArchiveComment() {
  if (!archive.hasComment) return nullptr;
  const int32_t here = SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent);
  if (archive.format == ArchiveFormat::kCurrent) {
    return CommentAt(here, archive.mainHeader.headerSize > kMainHeaderSize
                               ? uint32_t(archive.mainHeader.headerSize - kMainHeaderSize) : 0);
  }
  const std::string size = ReadAt(here, 2);
  if (size.size() < 2) return nullptr;
  const uint16_t n = Le16(size, 0);
  if ((archive.mainHeader.flags & ArchivePackedComment) == 0) {
    return {{"text", Cp437Text(ReadAt(here + 2, n))}, {"packed", false}, {"size", n}};
  }
  const std::string unpackedSize = ReadAt(here + 2, 2);
  if (unpackedSize.size() < 2 || n < 2) return {{"text", nullptr}, {"packed", true}};
  return {{"text", UnpackedComment(here + 4, n - 2, Le16(unpackedSize, 0), 15, '3', 0, kOldCommentCryptVersion)},
          {"packed", true},
          {"size", Le16(unpackedSize, 0)}};
}

std::string IsoDateTime(uint32_t dos) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", 1980 + ((dos >> 25) & 0x7F), (dos >> 21) & 0x0F,
                (dos >> 16) & 0x1F, (dos >> 11) & 0x1F, (dos >> 5) & 0x3F, (dos & 0x1F) * 2);
  return text;
}

json MemberObject(int volume) {
  const FileEntryHeader& h = archive.fileHeader;
  const int32_t afterName = SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent);
  const std::string raw = ReadAt(afterName - h.nameLength, h.nameLength);
  const uint8_t dictionaryCode = static_cast<uint8_t>((h.flags & FileDictionaryMask) >> 5);
  const bool isDirectory = dictionaryCode == 7 || (h.fileAttributes & 0x10) != 0;
  // The reader puts DOS values in place of another host's system and
  // attributes; the stored ones come from the header bytes themselves.
  uint8_t hostSystem = h.hostSystem;
  uint32_t attributes = h.fileAttributes;
  if (archive.format == ArchiveFormat::kCurrent) {
    const std::string stored = ReadAt(archive.blockPos, kFileHeaderSize);
    if (stored.size() == kFileHeaderSize) {
      hostSystem = static_cast<uint8_t>(stored[FileHeaderAt::kHostSystem]);
      attributes = Le16(stored, FileHeaderAt::kFileAttributes) | (uint32_t{Le16(stored, FileHeaderAt::kFileAttributes + 2)} << 16);
    }
  }
  json member = {
      {"volume", volume},
      {"name", Cp437Text(raw)},
      {"nameBytes", RawBytes(raw)},
      {"packedSize", h.packedSize},
      {"unpackedSize", h.unpackedSize},
      {"crc", h.dataCrc},
      {"method", h.method >= '0' ? h.method - '0' : int{h.method}},
      {"version", h.neededVersion},
      {"dictionaryKiB", isDirectory ? 0 : 64 << dictionaryCode},
      {"attributes", attributes},
      {"dosAttributes", h.fileAttributes},
      {"modified", IsoDateTime(h.modifiedTime)},
      {"hostSystem", hostSystem},
      {"flags", h.flags},
      {"encrypted", (h.flags & FileEncrypted) != 0},
      {"splitBefore", (h.flags & FileSplitBefore) != 0},
      {"splitAfter", (h.flags & FileSplitAfter) != 0},
      {"parts", json::array({{{"volume", volume}, {"packedSize", h.packedSize}}})},
      {"solid", (h.flags & FileSolid) != 0},
      {"directory", isDirectory},
      {"comment", nullptr},
  };
  if (archive.format == ArchiveFormat::kCurrent && (h.flags & FileComment) != 0) {
    const int32_t headerEnd = archive.blockPos + h.headerSize;
    if (headerEnd > afterName) member["comment"] = CommentAt(afterName, uint32_t(headerEnd - afterName));
  } else if ((h.flags & FileComment) != 0) {
    // Old format: a 16-bit size and the text, after the name.
    const std::string size = ReadAt(afterName, 2);
    if (size.size() == 2) {
      const uint16_t n = Le16(size, 0);
      member["comment"] = {{"text", Cp437Text(ReadAt(afterName + 2, n))}, {"packed", false}, {"size", n}};
    }
  }
  return member;
}

json VolumeObject() {
  const uint16_t flags = archive.mainHeader.flags;
  return {
      {"name", commandOptions.archiveName},
      {"format", archive.format == ArchiveFormat::kOld ? "old" : "current"},
      {"sfxOffset", archive.sfxOffset},
      {"flags", flags},
      {"volume", archive.kind == ArchiveKind::kVolume},
      {"solid", archive.isSolid},
      {"authenticity", archive.hasAuthenticity},
      {"comment", ArchiveComment()},
  };
}

// Whether the file header at archive.blockPos matches its check, from the
// bytes as stored (the reader's copy is already normalised).
bool StoredHeaderIsIntact() {
  const std::string fixed = ReadAt(archive.blockPos, kFileHeaderSize);
  if (fixed.size() < size_t{kFileHeaderSize}) return false;
  const std::string whole = ReadAt(archive.blockPos, kFileHeaderSize + Le16(fixed, FileHeaderAt::kNameLength));
  const uint32_t crc = ~Crc32Bytes(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(whole.data()) + BlockAt::kChecked,
                                   whole.size() - BlockAt::kChecked);
  return static_cast<uint16_t>(crc) == Le16(fixed, BlockAt::kHeaderCheck);
}

// Takes a part of a member split over volumes into the entry of its
// first part: one entry per member, its parts in order.
void AddPart(json* entry, const json& part) {
  (*entry)["parts"].push_back(part["parts"][0]);
  (*entry)["packedSize"] = (*entry)["packedSize"].get<uint64_t>() + part["packedSize"].get<uint64_t>();
  // The last part carries the whole member's CRC.
  (*entry)["crc"] = part["crc"];
  (*entry)["splitAfter"] = part["splitAfter"];
  (*entry)["flags"] = static_cast<uint16_t>(((*entry)["flags"].get<uint16_t>() & ~FileSplitAfter) |
                                            (part["flags"].get<uint16_t>() & FileSplitAfter));
  if (part.contains("headerBroken")) (*entry)["headerBroken"] = true;
}

std::string VolumeText(int volume) { return "volume " + std::to_string(volume) + " (" + commandOptions.archiveName + ")"; }

// Reads the members of the open volume into `members`; the first fault of
// the volume's structure goes to *error.
void ListVolume(int volume, json* members, std::string* error) {
  const int32_t here = SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent);
  const int32_t length = SeekChecked(archive.handle, 0, DosSeekFrom::kEnd);
  SeekChecked(archive.handle, here, DosSeekFrom::kStart);
  SeekChecked(archive.handle, archive.mainHeader.headerSize - archive.mainHeaderRead, DosSeekFrom::kCurrent);
  archive.nextBlockKnown = false;
  while (ReadBlockHeader(kFileHeaderType) > 0) {
    const FileEntryHeader& h = archive.fileHeader;
    if (static_cast<int64_t>(archive.blockPos) + h.headerSize > length) {
      if (error->empty()) *error = "truncated: " + VolumeText(volume) + " ends inside a file header";
      return;
    }
    const bool broken = archive.format == ArchiveFormat::kCurrent && !StoredHeaderIsIntact();
    json member = MemberObject(volume);
    if (broken) {
      member["headerBroken"] = true;
      if (error->empty()) {
        *error = "damaged header: the file header at offset " + std::to_string(archive.blockPos) + " of " +
                 VolumeText(volume) + " fails its check";
      }
    }
    json& last = members->empty() ? *members : members->back();
    if ((h.flags & FileSplitBefore) != 0 && !members->empty() && last["splitAfter"].get<bool>() &&
        last["nameBytes"] == member["nameBytes"]) {
      AddPart(&last, member);
    } else {
      members->push_back(member);
    }
    SeekChecked(archive.handle, archive.nextBlockPos, DosSeekFrom::kStart);
  }
  if (archive.nextBlockKnown && archive.nextBlockPos > length) {
    if (error->empty()) *error = "truncated: " + VolumeText(volume) + " ends inside the data of its last member";
  } else if (archive.blockPos < length && error->empty()) {
    *error = "damaged header: the block at offset " + std::to_string(archive.blockPos) + " of " + VolumeText(volume) +
             " breaks the size rules; the rest of the volume is not read";
  }
}

// One archive and the volumes that follow it; false when it is not one.
// A structural fault (a truncated file, a damaged header, a missing
// volume) is the document's "error", after the members read so far.
bool ListArchive(json* document) {
  int volume = 0;
  json volumes = json::array();
  json members = json::array();
  std::string error;
  for (;;) {
    if (OpenArchive() == ArchiveKind::kNotArchive) {
      CloseArchive();
      if (volume == 0) return false;
      if (error.empty()) error = VolumeText(volume) + " is not a ZOK archive";
      break;
    }
    volumes.push_back(VolumeObject());
    ListVolume(volume, &members, &error);
    const bool goesOn = !members.empty() && members.back()["splitAfter"].get<bool>();
    if (!goesOn || !error.empty()) {
      CloseArchive();
      break;
    }
    if (OpenNextVolume(false) == 0) {
      const bool missing = archive.handle == kNoHandle;
      if (error.empty()) {
        error = missing ? "missing volume: " + VolumeText(volume + 1) + " cannot be opened"
                        : VolumeText(volume + 1) + " is not a ZOK archive";
      }
      CloseArchive();
      break;
    }
    SeekChecked(archive.handle, 0, DosSeekFrom::kStart);
    ++volume;
  }
  (*document)["volumes"] = volumes;
  (*document)["members"] = members;
  if (!error.empty()) (*document)["error"] = error;
  return true;
}

}  // namespace

int RunJsonListing(const PackerRequest& request) {
  RegisterRunServices();
  InitCrcTable();
  ReserveMemory();
  InitRunState();
  jsonListing = JsonListingState{};
  jsonListing.output = DosDuplicateHandle(kStdOut, nullptr);
  if (jsonListing.output == kNoHandle || !DosForceDuplicate(kStdErr, kStdOut, nullptr)) {
    std::fprintf(stderr, "zokpack: cannot set up standard output\n");
    return kPackerFileError;
  }
  DosSetBinary(jsonListing.output, true);
  std::atexit(WriteFatalErrorObject);
  int status = kPackerOk;
  for (const std::string& name : request.inputs) {
    json document = {{"format", kListingFormat}, {"archive", name}};
    // The reader's names are code page 437, which the host layer maps
    // to the host's UTF-8.
    std::string dosName;
    if (!HostPathInCodePage(name, &dosName)) {
      document["error"] = "cannot open";
      WriteLine(document);
      status = kPackerFileError;
      continue;
    }
    if (dosName.size() >= sizeof commandOptions.archiveName) {
      document["error"] = "name too long";
      WriteLine(document);
      status = kPackerFileError;
      continue;
    }
    std::snprintf(commandOptions.archiveName, sizeof commandOptions.archiveName, "%s", dosName.c_str());
    const DosHandle handle = OpenArchiveFile(commandOptions.archiveName);
    if (handle == kNoHandle) {
      document["error"] = "cannot open";
      WriteLine(document);
      status = kPackerFileError;
      continue;
    }
    SetArchiveHandle(handle);
    jsonListing.running = true;
    jsonListing.current = name;
    if (!ListArchive(&document)) {
      document["error"] = "not a ZOK archive";
      status = kPackerFileError;
    } else if (document.contains("error")) {
      status = kPackerFileError;
    }
    jsonListing.running = false;
    WriteLine(document);
  }
  CleanUp(CleanUpFlags::kMemory | CleanUpFlags::kFiles);
  return status;
}
