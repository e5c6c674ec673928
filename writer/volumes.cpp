// Volume sets: the members packed once, then cut into volumes.
#include "writer/volumes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void VolumeFail(const char* what) {
  std::fprintf(stderr, "archive writer: volume set: %s\n", what);
  std::abort();
}

// One member as the single-archive image holds it.
struct PackedPart {
  Bytes header;  // the whole header block: fixed part, name, file comment
  const uint8_t* data = nullptr;
  size_t size = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends a part of `member`: `size` bytes of its data from `offset`.
void AppendPart(ArchiveImage* volume, const PackedPart& member, size_t offset, size_t size, bool last) {
  Bytes header = member.header;
  FileEntryHeader fields;
  DecodeFileEntryHeader(header.data(), &fields);
  if (offset > 0) fields.flags |= FileSplitBefore;
  if (!last) {
    fields.flags |= FileSplitAfter;
    fields.dataCrc = FormatCrc32(member.data + offset, size);
  }
  fields.packedSize = static_cast<uint32_t>(size);
  EncodeFileEntryHeader(fields, header.data());
  // The check covers offsets 2..31 and the name, as one run.
  PutLe16(header.data(),
          static_cast<uint16_t>(FormatCrc32(header.data() + BlockAt::kChecked, kFileHeaderSize - BlockAt::kChecked + fields.nameLength)));
  volume->memberOffsets.push_back(volume->bytes.size());
  volume->bytes.insert(volume->bytes.end(), header.begin(), header.end());
  volume->bytes.insert(volume->bytes.end(), member.data + offset, member.data + offset + size);
}

}  // namespace

std::string NextVolumeName(const std::string& name) {
  const size_t folderEnd = name.find_last_of("\\/:");
  const size_t partStart = folderEnd == std::string::npos ? 0 : folderEnd + 1;
  std::string next = name;
  size_t dot = next.rfind('.');
  if (dot == std::string::npos || dot < partStart) {
    dot = next.size();
    next += ".zok";
  }
  std::string extension = next.substr(dot + 1);
  std::string upper = extension;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (extension.empty() || upper == "EXE") extension = "ZOK";
  if (extension.size() >= 3 && IsDigit(extension[1]) && IsDigit(extension[2])) {
    for (int i = 2;; --i) {
      extension[i] = static_cast<char>(extension[i] + 1);
      if (extension[i] != '9' + 1) break;
      if (i == 0) {
        extension[0] = 'A';
        break;
      }
      extension[i] = '0';
    }
  } else {
    extension = extension.substr(0, 1) + "00";
  }
  return next.substr(0, dot + 1) + extension;
}

VolumeSet BuildVolumeSet(const VolumeSetSpec& spec, const std::vector<WriterMember>& members) {
  if (spec.archive.format != WriterFormat::kCurrent) VolumeFail("current format only");
  if (spec.capacity == 0) VolumeFail("capacity 0");

  // Packed once, in order, so that every stream runs on as in one archive.
  ArchiveSpec whole = spec.archive;
  whole.sfxModule.clear();
  whole.archiveComment.clear();
  ArchiveImage image;
  BeginArchive(&image, whole);
  for (const WriterMember& member : members) AddMember(&image, member);
  std::vector<PackedPart> parts;
  for (const size_t pos : image.memberOffsets) {
    const uint8_t* p = image.bytes.data() + pos;
    const size_t headerSize = GetLe16(p + BlockAt::kHeaderSize);
    PackedPart part;
    part.header.assign(p, p + headerSize);
    part.data = p + headerSize;
    part.size = GetLe32(p + FileHeaderAt::kPackedSize);
    parts.push_back(std::move(part));
  }

  VolumeSet set;
  ArchiveImage volume;
  auto beginVolume = [&] {
    ArchiveSpec volumeSpec = spec.archive;
    volumeSpec.archiveFlags |= ArchiveVolume;
    if (!set.volumes.empty() || !volume.bytes.empty()) {
      volumeSpec.sfxModule.clear();
      volumeSpec.archiveComment.clear();
    }
    BeginArchive(&volume, volumeSpec);
  };
  auto endVolume = [&] {
    std::string name = spec.firstName;
    if (!set.names.empty()) {
      name = NextVolumeName(set.names.back());
      // Past .[99 the rule gives '\' (.\00), which names a folder: the
      // names allow 202 volumes.
      const char first = name[name.rfind('.') + 1];
      if (first == '\\' || first == '/' || first < '!' || first > '~') VolumeFail("more volumes than the names allow");
    }
    set.names.push_back(name);
    set.volumes.push_back(volume.bytes);
    volume = ArchiveImage{};
  };
  beginVolume();
  for (const PackedPart& member : parts) {
    size_t offset = 0;
    for (;;) {
      const size_t used = volume.bytes.size() - volume.archiveStart + member.header.size();
      const size_t room = used < spec.capacity ? spec.capacity - used : 0;
      const size_t rest = member.size - offset;
      if (rest <= std::max<size_t>(room, 1)) {
        AppendPart(&volume, member, offset, rest, true);
        break;
      }
      const size_t take = std::max<size_t>(room, 1);
      AppendPart(&volume, member, offset, take, false);
      offset += take;
      endVolume();
      beginVolume();
    }
  }
  endVolume();
  return set;
}

bool SaveVolumeSet(const VolumeSet& set, const std::string& folder) {
  for (size_t i = 0; i < set.names.size(); ++i) {
    if (!SaveBytes(set.volumes[i], folder + set.names[i])) return false;
  }
  return true;
}
