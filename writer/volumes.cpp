// Volume sets: the members packed once, then cut into volumes.
#include "writer/volumes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dezok/base/dos_text.h"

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
  PutLe16(header.data(), static_cast<uint16_t>(FormatCrc32(header.data() + BlockAt::kChecked,
                                                           kFileHeaderSize - BlockAt::kChecked + fields.nameLength)));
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
  // The extension step is the extractor's; the whole name is handled here
  // because a host path may be longer than the extractor's 79 characters.
  std::string extension = next.substr(dot + 1);
  std::vector<char> step(std::max<size_t>(extension.size(), 3) + 1, '\0');
  std::copy(extension.begin(), extension.end(), step.begin());
  NextVolumeExtension(step.data());
  return next.substr(0, dot + 1) + step.data();
}

VolumeSet BuildVolumeSet(const VolumeSetLayout& layout, const std::vector<WriterMember>& members) {
  if (layout.archive.format != WriterFormat::kCurrent) VolumeFail("current format only");
  if (layout.capacity == 0) VolumeFail("capacity 0");

  // Packed once, in order, so that every stream runs on as in one archive.
  ArchiveLayout whole = layout.archive;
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
    ArchiveLayout volumeLayout = layout.archive;
    volumeLayout.archiveFlags |= ArchiveVolume;
    if (!set.volumes.empty() || !volume.bytes.empty()) {
      volumeLayout.sfxModule.clear();
      volumeLayout.archiveComment.clear();
    }
    BeginArchive(&volume, volumeLayout);
  };
  auto endVolume = [&] {
    std::string name = layout.firstName;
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
      const size_t room = used < layout.capacity ? layout.capacity - used : 0;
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
