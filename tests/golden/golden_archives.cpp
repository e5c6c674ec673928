// The golden set's writer input, the block walk and the reference decode of
// whole archives.
#include "tests/golden/golden_archives.h"

#include "tests/support/sample_bytes.h"

namespace {

// 16-bit stereo samples: two slow tones, little-endian, interleaved.
Bytes Samples(size_t frames) {
  Bytes out;
  int32_t a = 0, b = 0, da = 37, db = -53;
  for (size_t i = 0; i < frames; ++i) {
    a += da;
    b += db;
    if (a > 12000 || a < -12000) da = -da;
    if (b > 9000 || b < -9000) db = -db;
    for (int32_t v : {a, b + a / 3}) {
      out.push_back(static_cast<uint8_t>(v & 0xFF));
      out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
  }
  return out;
}

// A block of noise, a long gap of one short pattern over and over, and the
// noise block again: only a match from `gap` + `block` bytes back packs the
// second block.
Bytes FarRepeats(size_t block, size_t gap, uint32_t seed) {
  const Bytes first = NoiseBytes(block, seed);
  Bytes out = first;
  const Bytes pattern = TextBytes(40, seed + 1);
  for (size_t i = 0; i < gap; ++i) out.push_back(pattern[i % pattern.size()]);
  out.insert(out.end(), first.begin(), first.end());
  return out;
}

WriterMember Packed(const std::string& name, Bytes data, uint8_t method, uint8_t version) {
  WriterMember m;
  m.name = name;
  m.data = std::move(data);
  m.method = method;
  m.neededVersion = version;
  return m;
}

}  // namespace

std::vector<GoldenArchive> GoldenArchives() {
  std::vector<GoldenArchive> set;
  {
    GoldenArchive a{"V15SOLID.ZOK", {}, {}};
    a.spec.archiveFlags = ArchiveSolid;
    a.members.push_back(Packed("TEXT1.TXT", TextBytes(30000, 11), '3', 15));
    a.members.push_back(Packed("TEXT2.TXT", TextBytes(9000, 11), '5', 15));
    a.members.push_back(Packed("NOISE.BIN", NoiseBytes(700, 12), '2', 15));
    set.push_back(a);
  }
  {
    GoldenArchive a{"V20SMALL.ZOK", {}, {}};
    a.spec.archiveFlags = ArchiveSolid;
    WriterMember all = Packed("ALL.TXT", TextBytes(40000, 21), '3', 20);
    all.exerciseAllSymbols = true;
    a.members.push_back(all);
    WriterMember next = Packed("NEXT.TXT", FarRepeats(2000, 60000, 22), '5', 20);
    next.flags = FileSolid;
    a.members.push_back(next);
    set.push_back(a);
  }
  {
    GoldenArchive a{"V20LARGE.ZOK", {}, {}};
    WriterMember far = Packed("FAR.TXT", FarRepeats(3000, 150000, 31), '5', 20);
    far.dictionaryCode = 2;  // 256 KB
    a.members.push_back(far);
    set.push_back(a);
  }
  {
    GoldenArchive a{"AUDIO.ZOK", {}, {}};
    WriterMember sound = Packed("SOUND.RAW", Samples(5000), '3', 20);
    sound.channels = 4;
    sound.exerciseAllSymbols = true;
    a.members.push_back(sound);
    set.push_back(a);
  }
  {
    GoldenArchive a{"CIPHERS.ZOK", {}, {}};
    WriterMember v13 = Packed("V13.TXT", TextBytes(5000, 41), '3', 13);
    v13.password = "Golden key";
    WriterMember v15 = Packed("V15.TXT", TextBytes(5000, 42), '3', 15);
    v15.password = "Golden key";
    WriterMember v20 = Packed("V20.TXT", TextBytes(5000, 43), '3', 20);
    v20.password = "Golden key";
    a.members = {v13, v15, v20};
    set.push_back(a);
  }
  return set;
}

namespace {

uint16_t Le16(const zokref::Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Le32(const zokref::Bytes& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

constexpr size_t kMarker = 7;

}  // namespace

std::vector<ArchivedMember> ReadArchivedMembers(const zokref::Bytes& archive) {
  std::vector<ArchivedMember> out;
  size_t pos = kMarker + Le16(archive, kMarker + 5);
  while (pos + 7 <= archive.size()) {
    const uint8_t type = archive[pos + 2];
    const uint16_t flags = Le16(archive, pos + 3);
    const uint16_t headerSize = Le16(archive, pos + 5);
    const uint32_t dataSize = (flags & 0x8000) != 0 ? Le32(archive, pos + 7) : 0;
    if (headerSize < 7 || pos + headerSize + dataSize > archive.size()) break;
    if (type == 0x74) {
      ArchivedMember m;
      m.flags = flags;
      m.unpackedSize = Le32(archive, pos + 11);
      m.dataCrc = Le32(archive, pos + 16);
      m.neededVersion = archive[pos + 24];
      m.method = archive[pos + 25];
      const uint16_t nameLength = Le16(archive, pos + 26);
      m.name.assign(archive.begin() + static_cast<std::ptrdiff_t>(pos + 32),
                    archive.begin() + static_cast<std::ptrdiff_t>(pos + 32 + nameLength));
      m.packed.assign(archive.begin() + static_cast<std::ptrdiff_t>(pos + headerSize),
                      archive.begin() + static_cast<std::ptrdiff_t>(pos + headerSize + dataSize));
      out.push_back(m);
    }
    pos += headerSize + dataSize;
  }
  return out;
}

std::vector<zokref::Bytes> ReferenceContents(const zokref::Bytes& archive, const std::string& password) {
  const bool solidArchive = (Le16(archive, kMarker + 3) & 0x08) != 0;
  zokref::V15Decoder v15;
  zokref::ResetV15(v15);
  zokref::V20Decoder small;
  zokref::ResetV20(small, zokref::V20Window::k64K);
  zokref::V20Decoder large;
  zokref::ResetV20(large, zokref::V20Window::kLarge);
  bool largeRan = false;
  std::vector<zokref::Bytes> out;
  size_t taken = 0;
  for (const ArchivedMember& m : ReadArchivedMembers(archive)) {
    ++taken;
    zokref::Bytes packed = m.packed;
    if ((m.flags & 0x04) != 0)
      packed = zokref::DecryptPacked(zokref::CipherForVersion(m.neededVersion), password, packed);
    const bool solidFlag = (m.flags & 0x10) != 0;
    if (m.method == '0') {
      packed.resize(packed.size() < m.unpackedSize ? packed.size() : m.unpackedSize);
      out.push_back(packed);
    } else if (m.neededVersion <= 15) {
      out.push_back(zokref::DecodeV15Member(v15, packed, m.unpackedSize, solidArchive && taken > 1).bytes);
    } else if ((m.flags & 0xE0) != 0 || largeRan) {
      largeRan = true;
      out.push_back(zokref::DecodeV20Member(large, packed, m.unpackedSize, solidFlag).bytes);
    } else {
      out.push_back(zokref::DecodeV20Member(small, packed, m.unpackedSize, solidFlag).bytes);
    }
  }
  return out;
}

uint64_t Fnv1a64(const zokref::Bytes& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  return h;
}
