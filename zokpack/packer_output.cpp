// The archive's output files. Every file (the archive, each volume) is
// written under a fresh name next to the one asked for and renamed into
// place only when the whole run succeeded; on an error or a break the
// fresh files are removed, so an archive of the same name stays as it was.
//
// A member's header is written before its data with the sizes known at
// the start, and rewritten in place once the data is complete. A name that
// is not a regular file (a device, a pipe) gets the finished archive
// copied into it from a temporary file.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dezok/integrity/crc32.h"
#include "writer/authenticity.h"
#include "zokpack/packer_run.h"
#include "writer/volumes.h"

namespace {

constexpr size_t kMaxNameBytes = 4096;
constexpr size_t kCopyBytes = 1 << 16;

// The fresh files, for removal from a signal handler: fixed buffers only.
struct PendingFiles {
  char names[kMaxVolumes + 1][kMaxNameBytes] = {};
  std::atomic<int> count{0};
};
PendingFiles pending;

struct OutputFile {
  std::string finalName;  // the name asked for
  std::string tempName;   // the fresh name written
  bool staged = false;    // finalName is not a regular file: copied into it
  uint64_t archiveStart = 0;  // the module's bytes before the marker
};

// One part of the member being written, in the volume it stands in.
struct MemberPart {
  size_t volume = 0;
  uint64_t position = 0;  // of its header
  Bytes header;           // as written, fields patched at the end
  uint64_t bytes = 0;     // packed bytes in this part
  uint64_t limit = 0;     // bytes it may take before the volume is full
  uint32_t crc = 0xFFFFFFFF;  // running CRC-32 of its packed bytes
};

struct OutputState {
  ArchiveLayout layout;
  uint64_t capacity = 0;  // 0: one archive
  std::vector<OutputFile> files;
  HostFile file;          // the last of `files`, open
  uint64_t position = 0;  // in it
  std::vector<MemberPart> parts;  // of the member being written
  bool old = false;
  bool beyondLimits = false;  // the set ran past kMaxVolumes, or a file past kMaxReadableBytes
};
OutputState output;

void RemovePending() {
  const int count = pending.count;
  for (int i = 0; i < count; ++i) HostRemoveFile(pending.names[i]);
}

bool WriteError(const std::string& name, const std::string& reason) {
  PackError("cannot write '" + name + "': " + reason);
  return false;
}

bool Put(const void* data, size_t size) {
  if (output.position + size > kMaxReadableBytes) {
    PackError(output.capacity > 0 ? "a volume would reach 2 GiB, more than dezok reads"
                                  : "the archive would reach 2 GiB, more than dezok reads; choose a --volume size");
    output.beyondLimits = true;
    return false;
  }
  std::string reason;
  if (!HostWrite(&output.file, data, size, &reason)) return WriteError(output.files.back().finalName, reason);
  output.position += size;
  return true;
}

// A fresh name for `finalName`: next to it, or (staged) in the temporary
// folder; created empty and registered for removal.
bool CreateFresh(OutputFile* file) {
  HostFileInfo info;
  std::string reason;
  file->staged = HostFileInfoOf(file->finalName, true, &info, &reason) && info.kind != HostFileKind::kRegular;
  if (file->staged && info.kind == HostFileKind::kDirectory) {
    PackError("cannot write '" + file->finalName + "': Is a directory");
    return false;
  }
  if (pending.count > static_cast<int>(kMaxVolumes)) return false;
  std::error_code error;
  const std::string base = file->staged ? (std::filesystem::temp_directory_path(error) / "zokpack").string()
                                        : file->finalName;
  for (int n = 0;; ++n) {
    file->tempName = base + "~" + std::to_string(n) + ".tmp";
    if (file->tempName.size() >= kMaxNameBytes) return WriteError(file->finalName, "File name too long");
    // Registered first, so that a break right after the creation removes it.
    std::snprintf(pending.names[pending.count], kMaxNameBytes, "%s", file->tempName.c_str());
    ++pending.count;
    if (HostCreateNew(file->tempName, &output.file, &reason)) return true;
    --pending.count;
    if (reason != std::strerror(EEXIST) || n > 1000) return WriteError(file->finalName, reason);
  }
}

// Starts the next file: the archive or a further volume, with its main header.
bool BeginFile(const std::string& name) {
  OutputFile file;
  file.finalName = name;
  if (!CreateFresh(&file)) return false;
  ArchiveLayout layout = output.layout;
  if (output.capacity > 0) {
    layout.archiveFlags |= ArchiveVolume;
    if (!output.files.empty()) {
      layout.sfxModule.clear();
      layout.archiveComment.clear();
    }
  }
  file.archiveStart = layout.sfxModule.size();
  output.files.push_back(file);
  output.position = 0;
  ArchiveImage image;
  BeginArchive(&image, layout);
  return Put(image.bytes.data(), image.bytes.size());
}

bool NextFile() {
  const std::string name = NextVolumeName(output.files.back().finalName);
  const char first = name[name.rfind('.') + 1];
  if (output.files.size() >= kMaxVolumes || first == '\\' || first == '/' || first < '!' || first > '~') {
    PackError("the archive needs more than " + std::to_string(kMaxVolumes) + " volumes; choose a larger --volume");
    output.beyondLimits = true;
    return false;
  }
  std::string reason;
  if (!HostClose(&output.file, &reason)) return WriteError(output.files.back().finalName, reason);
  return BeginFile(name);
}

// The header of `part` with its fields as they now stand, check refreshed.
void SealHeader(MemberPart* part) {
  if (output.old) return;
  PutLe16(part->header.data(),
          static_cast<uint16_t>(FormatCrc32(part->header.data() + BlockAt::kChecked, kFileHeaderSize - BlockAt::kChecked + GetLe16(part->header.data() + FileHeaderAt::kNameLength))));
}

bool RewriteHeader(const MemberPart& part) {
  std::string reason;
  if (part.volume + 1 == output.files.size()) {
    if (!HostSeek(&output.file, part.position, &reason) || !HostWrite(&output.file, part.header.data(), part.header.size(), &reason) ||
        !HostSeek(&output.file, output.position, &reason)) {
      return WriteError(output.files.back().finalName, reason);
    }
    return true;
  }
  HostFile earlier;
  const OutputFile& file = output.files[part.volume];
  if (!HostOpenUpdate(file.tempName, &earlier, &reason) || !HostSeek(&earlier, part.position, &reason) ||
      !HostWrite(&earlier, part.header.data(), part.header.size(), &reason) || !HostClose(&earlier, &reason)) {
    HostClose(&earlier, nullptr);
    return WriteError(file.finalName, reason);
  }
  return true;
}

// Writes a part's header at the current end and works out how much data
// the volume still takes (at least one byte: a part is never empty).
bool BeginPart(const Bytes& header) {
  MemberPart part;
  part.volume = output.files.size() - 1;
  part.position = output.position;
  part.header = header;
  if (output.capacity > 0) {
    const uint64_t used = output.position - output.files.back().archiveStart + header.size();
    part.limit = std::max<uint64_t>(used < output.capacity ? output.capacity - used : 0, 1);
  }
  output.parts.push_back(part);
  return Put(header.data(), header.size());
}

// The part now full goes on in the next volume.
bool SplitPart() {
  MemberPart& part = output.parts.back();
  PutLe16(part.header.data() + BlockAt::kFlags, static_cast<uint16_t>(GetLe16(part.header.data() + BlockAt::kFlags) | FileSplitAfter));
  PutLe32(part.header.data() + FileHeaderAt::kPackedSize, static_cast<uint32_t>(part.bytes));
  PutLe32(part.header.data() + FileHeaderAt::kDataCrc, ~part.crc);
  SealHeader(&part);
  if (!RewriteHeader(part)) return false;
  Bytes next = part.header;
  PutLe16(next.data() + BlockAt::kFlags, static_cast<uint16_t>((GetLe16(next.data() + BlockAt::kFlags) & ~FileSplitAfter) | FileSplitBefore));
  if (!NextFile()) return false;
  return BeginPart(next);
}

}  // namespace

bool BeginOutput(const std::string& name, const ArchiveLayout& layout, uint64_t volumeCapacity) {
  InitCrcTable();
  output = OutputState{};
  output.layout = layout;
  // A volume with the module in front stays within what dezok reads too.
  output.capacity = std::min<uint64_t>(volumeCapacity, kMaxReadableBytes - layout.sfxModule.size());
  output.old = layout.format == WriterFormat::kOld;
  pending.count = 0;
  HostIgnoreBrokenPipe();
  HostOnTermination(RemovePending);
  return BeginFile(name);
}

OutputMark MarkOutput() { return {output.files.size() - 1, output.position}; }

bool BeginMember(const MemberHeader& m) {
  output.parts.clear();
  Bytes header;
  if (output.old) {
    OldFileHeader h;
    h.flags = static_cast<uint8_t>(m.flags);
    if (!m.comment.empty()) h.flags |= FileComment;
    h.unpackedSize = static_cast<uint32_t>(m.unpackedSize);
    h.headerSize = static_cast<uint16_t>(kOldFileHeaderSize + m.name.size() + m.comment.size());
    h.fileTime = m.modifiedTime;
    h.attributes = static_cast<uint8_t>(m.attributes);
    h.version = 2;
    h.nameLength = static_cast<uint8_t>(m.name.size());
    h.method = static_cast<uint8_t>(m.method - '0');
    header.resize(kOldFileHeaderSize);
    EncodeOldFileHeader(h, header.data());
  } else {
    FileEntryHeader h;
    h.blockType = kFileHeaderType;
    h.flags = static_cast<uint16_t>(m.flags | BlockHasData);
    if (!m.comment.empty()) h.flags |= FileComment;
    h.nameLength = static_cast<uint16_t>(m.name.size());
    h.headerSize = static_cast<uint16_t>(kFileHeaderSize + m.name.size() + m.comment.size());
    h.unpackedSize = static_cast<uint32_t>(m.unpackedSize);
    h.modifiedTime = m.modifiedTime;
    h.neededVersion = m.neededVersion;
    h.method = m.method;
    h.fileAttributes = m.attributes;
    header.resize(kFileHeaderSize);
    EncodeFileEntryHeader(h, header.data());
  }
  header.insert(header.end(), m.name.begin(), m.name.end());
  if (!output.old) {
    MemberPart sealed;
    sealed.header = header;
    SealHeader(&sealed);
    header = sealed.header;
  }
  header.insert(header.end(), m.comment.begin(), m.comment.end());
  return BeginPart(header);
}

bool WriteMemberData(const uint8_t* data, size_t size) {
  while (size > 0) {
    MemberPart* part = &output.parts.back();
    if (output.capacity > 0 && part->bytes >= part->limit) {
      if (!SplitPart()) return false;
      part = &output.parts.back();
    }
    size_t take = size;
    if (output.capacity > 0) take = static_cast<size_t>(std::min<uint64_t>(size, part->limit - part->bytes));
    if (output.capacity > 0) part->crc = Crc32Bytes(part->crc, data, take);
    if (!Put(data, take)) return false;
    part->bytes += take;
    data += take;
    size -= take;
  }
  return true;
}

uint64_t MemberPackedBytes() {
  uint64_t total = 0;
  for (const MemberPart& part : output.parts) total += part.bytes;
  return total;
}

bool EndMember(uint64_t unpackedSize, uint32_t dataCrc) {
  for (size_t i = 0; i < output.parts.size(); ++i) {
    MemberPart& part = output.parts[i];
    const bool last = i + 1 == output.parts.size();
    if (output.old) {
      PutLe32(part.header.data() + OldFileAt::kPackedSize, static_cast<uint32_t>(part.bytes));
      PutLe32(part.header.data() + OldFileAt::kUnpackedSize, static_cast<uint32_t>(unpackedSize));
      PutLe16(part.header.data() + OldFileAt::kFileCheck, static_cast<uint16_t>(dataCrc));
    } else {
      // Parts before the last keep their own CRC; only the size of the
      // whole can have changed since they were written.
      if (!last && GetLe32(part.header.data() + FileHeaderAt::kUnpackedSize) == static_cast<uint32_t>(unpackedSize)) continue;
      PutLe32(part.header.data() + FileHeaderAt::kUnpackedSize, static_cast<uint32_t>(unpackedSize));
      if (last) {
        PutLe32(part.header.data() + FileHeaderAt::kPackedSize, static_cast<uint32_t>(part.bytes));
        PutLe32(part.header.data() + FileHeaderAt::kDataCrc, dataCrc);
      }
      SealHeader(&part);
    }
    if (!RewriteHeader(part)) return false;
  }
  output.parts.clear();
  return true;
}

bool RewindOutput(const OutputMark& mark) {
  output.parts.clear();
  std::string reason;
  if (mark.volume + 1 != output.files.size()) {
    HostClose(&output.file, nullptr);
    while (output.files.size() > mark.volume + 1) {
      HostRemoveFile(output.files.back().tempName.c_str());
      output.files.pop_back();
      --pending.count;
    }
    if (!HostOpenUpdate(output.files.back().tempName, &output.file, &reason)) {
      return WriteError(output.files.back().finalName, reason);
    }
  }
  if (!HostTruncate(&output.file, mark.position, &reason) || !HostSeek(&output.file, mark.position, &reason)) {
    return WriteError(output.files.back().finalName, reason);
  }
  output.position = mark.position;
  return true;
}

namespace {

// Points the main header at the end of the file, takes the check over
// everything before and appends the authenticity block.
bool SignFile(const OutputFile& file, const AuthenticityLayout& signature) {
  std::string reason;
  HostFile f;
  uint64_t size = 0;
  if (!HostOpenUpdate(file.tempName, &f, &reason) || !HostSizeOf(&f, &size, &reason)) {
    HostClose(&f, nullptr);
    return WriteError(file.finalName, reason);
  }
  const uint64_t mainPos = file.archiveStart + kMarkerSize;
  uint8_t main[kMainHeaderSize];
  bool ok = HostReadAt(&f, mainPos, main, sizeof main, &reason);
  if (ok) {
    PutLe16(main + BlockAt::kFlags, static_cast<uint16_t>(GetLe16(main + BlockAt::kFlags) | ArchiveAuthenticity));
    PutLe32(main + MainHeaderAt::kAvPosition, static_cast<uint32_t>(size));
    PutLe16(main, static_cast<uint16_t>(FormatCrc32(main + BlockAt::kChecked, kMainHeaderSize - BlockAt::kChecked)));
    ok = HostSeek(&f, mainPos, &reason) && HostWrite(&f, main, sizeof main, &reason);
  }
  uint32_t check = 0xFFFFFFFF;
  std::vector<uint8_t> buffer(kCopyBytes);
  for (uint64_t at = 0; ok && at < size;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
    ok = HostReadAt(&f, at, buffer.data(), piece, &reason);
    check = Crc32Bytes(check, buffer.data(), piece);
    at += piece;
  }
  if (ok) {
    const Bytes block = AuthenticityBlockBytes(signature, check);
    ok = HostSeek(&f, size, &reason) && HostWrite(&f, block.data(), block.size(), &reason);
  }
  if (!HostClose(&f, ok ? &reason : nullptr)) ok = false;
  return ok || WriteError(file.finalName, reason);
}

// Copies a staged archive into the device or pipe it was meant for.
bool CopyStaged(const OutputFile& file) {
  std::string reason;
  HostFile from, to;
  bool ok = HostOpenUpdate(file.tempName, &from, &reason) && HostOpenWrite(file.finalName, &to, &reason);
  std::vector<uint8_t> buffer(kCopyBytes);
  while (ok) {
    const int64_t got = HostRead(&from, buffer.data(), buffer.size(), &reason);
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = HostWrite(&to, buffer.data(), static_cast<size_t>(got), &reason);
  }
  HostClose(&from, nullptr);
  if (!HostClose(&to, ok ? &reason : nullptr)) ok = false;
  HostRemoveFile(file.tempName.c_str());
  return ok || WriteError(file.finalName, reason);
}

}  // namespace

namespace {

// Moves the file named `name`, if there is one, to a fresh name beside
// it (*aside; "" when there was none). False after an error message.
bool MoveAside(const std::string& name, std::string* aside) {
  aside->clear();
  std::string reason;
  HostFileInfo info;
  if (!HostFileInfoOf(name, false, &info, &reason)) return true;
  for (int n = 0;; ++n) {
    const std::string fresh = name + "~" + std::to_string(n) + ".tmp";
    HostFile placeholder;
    if (!HostCreateNew(fresh, &placeholder, &reason)) {
      if (reason != std::strerror(EEXIST) || n > 1000) return WriteError(name, reason);
      continue;
    }
    HostClose(&placeholder, nullptr);
    if (!HostRenameFile(name, fresh, &reason)) {
      HostRemoveFile(fresh.c_str());
      return WriteError(name, reason);
    }
    *aside = fresh;
    return true;
  }
}

// Puts the files moved aside back under their names; what cannot be is
// named, so that nothing of the set before is lost without a word.
void PutBack(const std::vector<std::string>& aside) {
  std::string reason;
  for (size_t i = 0; i < aside.size(); ++i) {
    if (aside[i].empty() || HostRenameFile(aside[i], output.files[i].finalName, &reason)) continue;
    PackError("the file '" + output.files[i].finalName + "' that was there is kept as '" + aside[i] + "': " + reason);
  }
}

// Renames the fresh files into place as one step: first every file of the
// names taken is moved aside, then the fresh ones take the names, and only
// then are the old ones removed. A failure on the way puts the old ones
// back. Termination signals are held meanwhile, so that a break leaves
// either the whole set before or the whole new one.
bool RenameIntoPlace() {
  std::string reason;
  std::vector<std::string> aside;
  bool ok = true;
  for (const OutputFile& file : output.files) {
    std::string moved;
    ok = file.staged || MoveAside(file.finalName, &moved);
    if (!ok) break;
    aside.push_back(moved);
  }
  size_t placed = 0;
  for (; ok && placed < output.files.size(); ++placed) {
    const OutputFile& file = output.files[placed];
    if (file.staged) continue;
    ok = HostRenameFile(file.tempName, file.finalName, &reason);
    if (!ok) WriteError(file.finalName, reason);
  }
  if (!ok) {
    for (size_t i = 0; i < placed; ++i) {
      if (!output.files[i].staged) HostRemoveFile(output.files[i].finalName.c_str());
    }
    PutBack(aside);
    return false;
  }
  for (const std::string& old : aside) {
    if (!old.empty()) HostRemoveFile(old.c_str());
  }
  return true;
}

}  // namespace

bool CommitOutput(const AuthenticityLayout* signature) {
  std::string reason;
  if (!HostClose(&output.file, &reason)) {
    WriteError(output.files.back().finalName, reason);
    AbortOutput();
    return false;
  }
  if (signature != nullptr) {
    for (const OutputFile& file : output.files) {
      if (!SignFile(file, *signature)) {
        AbortOutput();
        return false;
      }
    }
  }
  // Devices and pipes first, with signals acting at once: a copy into a
  // pipe may wait on its reader.
  for (const OutputFile& file : output.files) {
    if (file.staged && !CopyStaged(file)) {
      AbortOutput();
      return false;
    }
  }
  HostHoldTermination();
  const bool ok = RenameIntoPlace();
  if (ok) pending.count = 0;
  else AbortOutput();
  output = OutputState{};
  HostReleaseTermination();
  return ok;
}

bool AbortOutput() {
  const bool limit = output.beyondLimits;
  HostClose(&output.file, nullptr);
  RemovePending();
  pending.count = 0;
  output = OutputState{};
  return limit;
}
