// The golden set's writer input, the block walk and the reference decode of
// whole archives.
#include "tests/golden/golden_archives.h"

#include <span>

#include "tests/support/sample_bytes.h"
#include "writer/comments.h"
#include "writer/compress_v15.h"

namespace {

// 16-bit stereo samples: two slow tones, little-endian, interleaved.
Bytes Samples(size_t frames) {
  Bytes out;
  int32_t a = 0, b = 0, da = 37, db = -53;
  for (size_t i = 0; i < frames; ++i) {
    a += da;
    b += db;
    // The step turns round once the value has passed its bound, so each tone is a triangle wave
    // that overshoots by less than one step: a reaches 12025 after 325 frames (37 * 325) and falls
    // from there.
    if (a > 12000 || a < -12000) da = -da;
    if (b > 9000 || b < -9000) db = -db;
    // The second channel carries a third of the first, so the two are related. Its peak stays
    // within 9010 + 4008 = 13018, which fits a signed 16-bit sample.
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

GoldenArchive Named(const std::string& fileName) {
  GoldenArchive a;
  a.fileName = fileName;
  return a;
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

// Content comes from fixed seeds and lengths. Changing one of them, or a writer setting, changes
// what BuildGolden makes, while the expected values belong to the committed files.
std::vector<GoldenArchive> GoldenArchives() {
  std::vector<GoldenArchive> set;
  {
    GoldenArchive a = Named("V15SOLID.ZOK");
    a.layout.archiveFlags = ArchiveSolid;
    a.members.push_back(Packed("TEXT1.TXT", TextBytes(30000, 11), '3', 15));
    a.members.push_back(Packed("TEXT2.TXT", TextBytes(9000, 11), '5', 15));
    a.members.push_back(Packed("NOISE.BIN", NoiseBytes(700, 12), '2', 15));
    set.push_back(a);
  }
  {
    // The version-1.5 compressor's exercise mode: a seeded choice among
    // every step the model allows (stream mode and its escapes, far
    // matches, the short-code toggle, repeats, class resets), over the
    // window's wrap, and on into a solid second member.
    GoldenArchive a = Named("V15PATHS.ZOK");
    a.layout.archiveFlags = ArchiveSolid;
    // The compressor keeps its state between calls, so it is reset once here and not between the
    // members: the second call, with i > 0 true, continues from the first text.
    ResetV15Compressor();
    const Bytes texts[2] = {TextBytes(80000, 13), TextBytes(12000, 14)};
    const char* const names[2] = {"PATHS1.TXT", "PATHS2.TXT"};
    for (int i = 0; i < 2; ++i) {
      WriterMember m = Packed(names[i], texts[i], '3', 15);
      // The packed bytes are made here instead of by the writer, so the unpacked size and the CRC
      // have to be filled in from the plain text as well.
      m.prePacked = true;
      m.packed = CompressV15(std::span<const uint8_t>(texts[i].data(), texts[i].size()), i > 0, V15Mode::kExercise);
      m.unpackedSize = static_cast<uint32_t>(texts[i].size());
      m.dataCrc = FormatCrc32(texts[i].data(), texts[i].size());
      a.members.push_back(m);
    }
    set.push_back(a);
  }
  {
    GoldenArchive a = Named("V20SMALL.ZOK");
    a.layout.archiveFlags = ArchiveSolid;
    WriterMember all = Packed("ALL.TXT", TextBytes(40000, 21), '3', 20);
    all.exerciseAllSymbols = true;
    a.members.push_back(all);
    // The repeated block lies 2000 + 60000 = 62000 bytes back, just inside a 64 KB window (65536).
    WriterMember next = Packed("NEXT.TXT", FarRepeats(2000, 60000, 22), '5', 20);
    next.flags = FileSolid;
    a.members.push_back(next);
    set.push_back(a);
  }
  {
    GoldenArchive a = Named("V20LARGE.ZOK");
    // Here the distance is 3000 + 150000 = 153000 bytes, out of reach of a 64 KB window but within
    // 256 KB.
    WriterMember far = Packed("FAR.TXT", FarRepeats(3000, 150000, 31), '5', 20);
    far.dictionaryCode = 2;  // 256 KB
    a.members.push_back(far);
    set.push_back(a);
  }
  {
    GoldenArchive a = Named("AUDIO.ZOK");
    WriterMember sound = Packed("SOUND.RAW", Samples(5000), '3', 20);
    // Four byte channels: the low and the high byte of each of the two 16-bit samples in a frame.
    sound.channels = 4;
    sound.exerciseAllSymbols = true;
    a.members.push_back(sound);
    set.push_back(a);
  }
  {
    // The old format: a packed archive comment (version 1.5, enciphered
    // with the comment keys) and a packed, encrypted member.
    GoldenArchive a = Named("OLDCMT.ZOK");
    a.layout.format = WriterFormat::kOld;
    CommentLayout comment;
    comment.text = "Golden comment:";
    for (int i = 0; i < 40; ++i) comment.text += " packed old-format comment, line " + std::to_string(i) + ".";
    comment.method = '3';
    comment.neededVersion = 15;
    SetArchiveComment(&a.layout, comment);
    a.packedComment = comment.text;
    WriterMember old = Packed("OLD.TXT", TextBytes(6000, 51), '3', 13);
    old.password = "Golden key";
    a.members.push_back(old);
    set.push_back(a);
  }
  {
    // Authenticity information: a packed record of version 0 (the 1.5
    // cipher and decoder) and a stored one of version 20 (the block
    // cipher, its 305th byte plain).
    const struct {
      const char* file;
      uint8_t recordVersion;
      bool packed;
    } kSigned[] = {{"AVV15.ZOK", 0, true}, {"AVV20.ZOK", 20, false}};
    // The record version also shifts the text seed, giving 61 for the first archive and 81 for the
    // second, and only the packed record is marked modified.
    for (const auto& k : kSigned) {
      GoldenArchive a = Named(k.file);
      a.members.push_back(Packed("SIGNED.TXT", TextBytes(3000, 61 + k.recordVersion), '3', 20));
      a.signedArchive = true;
      a.av.recordVersion = k.recordVersion;
      a.av.packed = k.packed;
      a.av.modified = k.packed;
      a.av.timeText = "24-12-2026 23:59:58";
      a.av.archiveText = std::string("Golden archive ") + k.file;
      a.av.creatorText = "The ZOK tools team, golden set";
      set.push_back(a);
    }
  }
  {
    GoldenArchive a = Named("CIPHERS.ZOK");
    // The three members differ in text seed and needed version; the version selects the cipher,
    // and the password is the same, so ReferenceContents can read them all in one call.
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

// An unsigned archive is built in one call. A signed one is assembled step by step, because
// SignArchive has to run after the last member has been added.
Bytes BuildGolden(const GoldenArchive& a) {
  if (!a.signedArchive) return BuildArchive(a.layout, a.members);
  ArchiveImage image;
  BeginArchive(&image, a.layout);
  for (const WriterMember& m : a.members) AddMember(&image, m);
  SignArchive(&image, a.av);
  return image.bytes;
}

namespace {

// Reads the low byte first, so 34 12 gives 0x1234. There is no bounds check: at + 1 must lie
// inside the buffer.
uint16_t Le16(const zokref::Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Le32(const zokref::Bytes& b, size_t at) {
  // Each byte is widened to 32 bits unsigned before its shift; as a plain int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// Length of the block in front of the main header in the current format. Main header fields are
// addressed from here: flags at kMarker + 3, header size at kMarker + 5.
constexpr size_t kMarker = 7;

}  // namespace

namespace {

bool IsOldFormat(const zokref::Bytes& archive) {
  // The length test comes first so that short input is never indexed; it also lets callers read
  // the flag byte at offset 6 once this returns true.
  return archive.size() >= 7 && archive[0] == 'Z' && archive[1] == 'Q' && archive[2] == '~' && archive[3] == '^';
}

// Old format: a 7-byte main header whose size (offset 4) includes the
// archive comment, then 21-byte file headers with the name, each followed
// by its data.
std::vector<ArchivedMember> ReadOldMembers(const zokref::Bytes& archive) {
  std::vector<ArchivedMember> out;
  size_t pos = Le16(archive, 4);
  while (pos + 21 <= archive.size()) {
    const uint32_t packedSize = Le32(archive, pos);
    const uint16_t headerSize = Le16(archive, pos + 10);
    // A header below its fixed 21 bytes or a member running past the end stops the walk, and the
    // members found so far are returned. The lower limit also guarantees that pos moves forward.
    if (headerSize < 21 || pos + headerSize + packedSize > archive.size()) break;
    ArchivedMember m;
    m.unpackedSize = Le32(archive, pos + 4);
    m.dataCrc = Le16(archive, pos + 8);
    m.flags = archive[pos + 17];
    // This value is set here, not read from the header. It sends packed members to the version 1.5
    // decoder in ReferenceContents and selects the cipher for encrypted ones.
    m.neededVersion = 13;
    // The header holds the method as a number; adding '0' turns 3 into '3', so one comparison with
    // '0' finds stored members in both formats.
    m.method = static_cast<uint8_t>('0' + archive[pos + 20]);
    m.name.assign(archive.begin() + static_cast<std::ptrdiff_t>(pos + 21),
                  archive.begin() + static_cast<std::ptrdiff_t>(pos + 21 + archive[pos + 19]));
    m.packed.assign(archive.begin() + static_cast<std::ptrdiff_t>(pos + headerSize),
                    archive.begin() + static_cast<std::ptrdiff_t>(pos + headerSize + packedSize));
    out.push_back(m);
    pos += headerSize + packedSize;
  }
  return out;
}

}  // namespace

zokref::Bytes ReferenceOldComment(const zokref::Bytes& archive) {
  // Flags 0x02 (comment) and 0x10 (packed): a 16-bit size n, the 16-bit
  // unpacked size, n - 2 enciphered bytes of a version-1.5 stream.
  if (!IsOldFormat(archive) || (archive[6] & 0x12) != 0x12) return {};
  const uint16_t n = Le16(archive, 7);
  const uint16_t size = Le16(archive, 9);
  // n also counts the two bytes of the unpacked size, so the stream ends at 9 + n: with n = 100 it
  // is the 98 bytes at offsets 11 to 108.
  zokref::Bytes packed(archive.begin() + 11, archive.begin() + 9 + n);
  zokref::V15Decoder decoder;
  zokref::ResetV15(decoder);
  return zokref::DecodeV15Member(decoder, zokref::DecryptOldComment(packed), size, false).bytes;
}

zokref::Bytes ReferenceAuthenticityRecord(const zokref::Bytes& archive) {
  // Main header flag 0x20 and avPosition at offset 9 of the main header;
  // the block: headerSize at 5, neededVersion 7, method 8, recordVersion 9.
  if (IsOldFormat(archive) || (Le16(archive, kMarker + 3) & 0x20) == 0) return {};
  // The position counts from the start of the archive, marker included, so it is used as an index
  // without adding kMarker.
  const size_t at = Le32(archive, kMarker + 9);
  const uint16_t headerSize = Le16(archive, at + 5);
  const uint8_t method = archive[at + 8];
  const uint8_t recordVersion = archive[at + 9];
  // The record's data is part of the block's header size: it starts after 14 bytes of fields and
  // ends at headerSize.
  zokref::Bytes data(archive.begin() + static_cast<std::ptrdiff_t>(at + 14),
                     archive.begin() + static_cast<std::ptrdiff_t>(at + headerSize));
  zokref::CipherKeys keys = zokref::AuthenticityKeys();
  if (recordVersion == 0) {
    zokref::Crypt15(keys, data.data(), data.size());
  } else {
    // Stored: 19 blocks, the 305th byte plain; packed: every whole block.
    const size_t blocks = method == '0' ? 19 : data.size() / 16;
    // 19 blocks cover 304 bytes. For packed data a tail shorter than 16 bytes is left as it is:
    // 100 bytes give 6 blocks and 4 untouched bytes. The second condition keeps a short stored
    // record within its data.
    for (size_t b = 0; b < blocks && 16 * b + 16 <= data.size(); ++b) zokref::DecipherBlock20(keys, data.data() + 16 * b);
  }
  if (method == '0') {
    // Brings a stored record to exactly 305 bytes, cutting a longer one and filling a shorter one
    // with zeros.
    data.resize(305, 0);
    return data;
  }
  if (recordVersion == 0) {
    zokref::V15Decoder d;
    zokref::ResetV15(d);
    return zokref::DecodeV15Member(d, data, 305, false).bytes;
  }
  zokref::V20Decoder d;
  zokref::ResetV20(d, zokref::V20Window::k64K);
  return zokref::DecodeV20Member(d, data, 305, false).bytes;
}

std::vector<ArchivedMember> ReadArchivedMembers(const zokref::Bytes& archive) {
  if (IsOldFormat(archive)) return ReadOldMembers(archive);
  std::vector<ArchivedMember> out;
  size_t pos = kMarker + Le16(archive, kMarker + 5);
  while (pos + 7 <= archive.size()) {
    const uint8_t type = archive[pos + 2];
    const uint16_t flags = Le16(archive, pos + 3);
    const uint16_t headerSize = Le16(archive, pos + 5);
    // Flag 0x8000 says that data follows the header and that its size stands at offset 7. Without
    // it the block ends with its header.
    const uint32_t dataSize = (flags & 0x8000) != 0 ? Le32(archive, pos + 7) : 0;
    if (headerSize < 7 || pos + headerSize + dataSize > archive.size()) break;
    // Only blocks of type 0x74 become members; other types are stepped over by their sizes.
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
  // The solid bit is 0x08 in both formats, but the flags are one byte at offset 6 in the old one
  // and a 16-bit field in the current one.
  const bool solidArchive = ((IsOldFormat(archive) ? archive[6] : Le16(archive, kMarker + 3)) & 0x08) != 0;
  // The three decoders live across the whole loop, because a solid member continues from the state
  // that earlier members left behind.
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
    // Deciphering comes before the choice of method, so encrypted stored members pass through it
    // too.
    if ((m.flags & 0x04) != 0)
      packed = zokref::DecryptPacked(zokref::CipherForVersion(m.neededVersion), password, packed);
    const bool solidFlag = (m.flags & 0x10) != 0;
    if (m.method == '0') {
      // Drops whatever follows the content and never lengthens a member that is too short.
      packed.resize(packed.size() < m.unpackedSize ? packed.size() : m.unpackedSize);
      out.push_back(packed);
    } else if (m.neededVersion <= 15) {
      // Version 1.5 goes by the archive's flag and the member's place, not by the member's own
      // flag. taken is already 1 for the first member, so solid decoding can start with the
      // second.
      out.push_back(zokref::DecodeV15Member(v15, packed, m.unpackedSize, solidArchive && taken > 1).bytes);
    } else if ((m.flags & 0xE0) != 0 || largeRan) {
      // The choice sticks: after a member with flags 0x40, one with 0x10 also goes to the large
      // decoder, although its own 0xE0 bits are zero.
      largeRan = true;
      out.push_back(zokref::DecodeV20Member(large, packed, m.unpackedSize, solidFlag).bytes);
    } else {
      out.push_back(zokref::DecodeV20Member(small, packed, m.unpackedSize, solidFlag).bytes);
    }
  }
  return out;
}

// The exclusive-or comes before the multiplication, as the 1a variant requires, and the product
// wraps modulo 2^64. Empty input returns the starting value unchanged.
uint64_t Fnv1a64(const zokref::Bytes& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  return h;
}
