// The writer's volume sets, read back field by field: every volume a
// volume archive, members cut at any byte with the split flags, sizes and
// checks the reader relies on, and volumes ending only inside a member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/volumes/sets.h"

namespace {

// One file header with the packed bytes that follow it in one volume. A member cut across three
// volumes gives three of these, each with its own header and the same name.
struct Part {
  size_t volume = 0;
  FileEntryHeader header;
  std::string name;
  Bytes data;
};

// The parts of every volume in order; fails the test on a malformed one.
std::vector<Part> ReadParts(const VolumeSet& set, size_t moduleSize) {
  std::vector<Part> parts;
  for (size_t v = 0; v < set.volumes.size(); ++v) {
    const Bytes& bytes = set.volumes[v];
    // Only the first volume can have a module in front of its marker; the later ones begin with
    // the marker itself.
    size_t at = v == 0 ? moduleSize : 0;
    // The checks in this function are EXPECT and not ASSERT because it returns a value, and ASSERT
    // needs a void function. Reading therefore goes on after a failed check.
    EXPECT_TRUE(std::equal(kMarkerBlock, kMarkerBlock + kMarkerSize, bytes.begin() + long(at))) << v;
    at += kMarkerSize;
    MainArchiveHeader main;
    DecodeMainArchiveHeader(bytes.data() + at, &main);
    EXPECT_TRUE(main.flags & ArchiveVolume) << v;
    at += main.headerSize;
    // After the main header, everything up to the end of the volume is read as file headers with
    // their data; no closing block is expected.
    while (at < bytes.size()) {
      Part part;
      part.volume = v;
      DecodeFileEntryHeader(bytes.data() + at, &part.header);
      // The first two bytes of a header hold the low half of a CRC-32 over the rest of the fixed
      // fields and the name. For ONE.BIN that is 30 + 7 = 37 bytes.
      EXPECT_EQ(GetLe16(bytes.data() + at),
                uint16_t(FormatCrc32(bytes.data() + at + BlockAt::kChecked,
                                     kFileHeaderSize - BlockAt::kChecked + part.header.nameLength)));
      part.name.assign(bytes.begin() + long(at + kFileHeaderSize),
                       bytes.begin() + long(at + kFileHeaderSize + part.header.nameLength));
      // The step uses the header's own size and not the fixed size plus the name, so anything else
      // counted in the header is passed over too.
      at += part.header.headerSize;
      EXPECT_LE(at + part.header.packedSize, bytes.size());
      part.data.assign(bytes.begin() + long(at), bytes.begin() + long(at + part.header.packedSize));
      at += part.header.packedSize;
      parts.push_back(std::move(part));
    }
  }
  return parts;
}

// The same members are built twice, once as a set and once as a single archive, and the single
// archive supplies the expected sizes, checks and packed bytes for the joined parts.
TEST(WriterSets, CutsMembersAndEndsEveryVolumeButTheLastInsideOne) {
  const Bytes one = NoiseBytes(5000, 7);
  WriterMember packed = StoredMember("TWO.TXT", TextBytes(30000, 8));
  packed.method = '3';
  const std::vector<WriterMember> members = {StoredMember("ONE.BIN", one), DirectoryMember("DIR"), packed,
                                             StoredMember("THREE.TXT", "three")};
  VolumeSetLayout layout;
  layout.capacity = 1000;
  const VolumeSet set = BuildVolumeSet(layout, members);
  // The stored noise alone ensures this. Marker, main header, file header and name take 7 + 13 +
  // 32 + 7 = 59 bytes, leaving at most 941 of 1000 for data, and five such volumes hold only 4705
  // of the 5000 bytes.
  ASSERT_GT(set.volumes.size(), 5u);
  const std::vector<Part> parts = ReadParts(set, 0);
  ASSERT_FALSE(parts.empty());

  // Per volume: the capacity, and a last part that goes on (but in the last).
  for (size_t v = 0; v < set.volumes.size(); ++v) {
    EXPECT_LE(set.volumes[v].size(), layout.capacity) << v;
    const Part* last = nullptr;
    for (const Part& p : parts) {
      // The parts are in volume order, so the last match is the part that ends this volume.
      if (p.volume == v) last = &p;
    }
    ASSERT_NE(last, nullptr) << v;
    EXPECT_EQ((last->header.flags & FileSplitAfter) != 0, v + 1 < set.volumes.size()) << v;
  }

  // Per member: its parts joined are its packed data; the split flags
  // chain; the whole size on every part, the whole CRC on the last.
  const ArchiveImage whole = [&] {
    ArchiveImage image;
    BeginArchive(&image, ArchiveLayout{});
    for (const WriterMember& m : members) AddMember(&image, m);
    return image;
  }();
  // This index runs on across members and is never set back, which also proves the order of the
  // parts. After the last member it must equal the number of parts, so a stray extra part is
  // noticed.
  size_t next = 0;
  for (size_t m = 0; m < members.size(); ++m) {
    FileEntryHeader single;
    DecodeFileEntryHeader(whole.bytes.data() + whole.memberOffsets[m], &single);
    Bytes joined;
    bool first = true;
    for (;;) {
      // A member whose closing part is missing would otherwise carry the loop past the end of the
      // vector.
      ASSERT_LT(next, parts.size());
      const Part& p = parts[next++];
      EXPECT_EQ(p.name, members[m].name);
      EXPECT_EQ((p.header.flags & FileSplitBefore) != 0, !first) << p.name;
      EXPECT_EQ(p.header.unpackedSize, single.unpackedSize) << p.name;
      joined.insert(joined.end(), p.data.begin(), p.data.end());
      first = false;
      if ((p.header.flags & FileSplitAfter) == 0) {
        // The meaning of the CRC field depends on the part: the last one carries the CRC of the
        // whole unpacked member, each earlier one the CRC of just the packed bytes it holds.
        EXPECT_EQ(p.header.dataCrc, single.dataCrc) << p.name;
        break;
      }
      // A part that goes on must hold some data; a volume may not be spent on a bare header.
      EXPECT_GT(p.header.packedSize, 0u);
      EXPECT_EQ(p.header.dataCrc, FormatCrc32(p.data.data(), p.data.size())) << p.name;
    }
    const size_t dataAt = whole.memberOffsets[m] + single.headerSize;
    EXPECT_EQ(joined, Bytes(whole.bytes.begin() + long(dataAt), whole.bytes.begin() + long(dataAt + single.packedSize)))
        << members[m].name;
  }
  EXPECT_EQ(next, parts.size());
}

TEST(WriterSets, SelfExtractingFirstVolumeAndTheNamesThatFollow) {
  VolumeSetLayout layout;
  layout.firstName = "OUT/PACK.EXE";
  layout.capacity = 400;
  layout.archive.sfxModule = MakeSfxModule(300, false);
  layout.archive.archiveComment = "the set";
  const VolumeSet set = BuildVolumeSet(layout, {StoredMember("DATA.BIN", NoiseBytes(1500, 9))});
  // The names below are read by index, so the count is checked first. EXE leads to Z00 like an
  // ordinary first volume, and the counting starts from there.
  ASSERT_GE(set.names.size(), 4u);
  EXPECT_EQ(set.names[0], "OUT/PACK.EXE");
  EXPECT_EQ(set.names[1], "OUT/PACK.Z00");
  EXPECT_EQ(set.names[2], "OUT/PACK.Z01");
  // The module and the comment stand in the first volume only.
  EXPECT_EQ(Bytes(set.volumes[0].begin(), set.volumes[0].begin() + 300), layout.archive.sfxModule);
  EXPECT_TRUE(GetLe16(set.volumes[0].data() + 300 + kMarkerSize + BlockAt::kFlags) & ArchiveComment);
  EXPECT_FALSE(GetLe16(set.volumes[1].data() + kMarkerSize + BlockAt::kFlags) & ArchiveComment);
  EXPECT_EQ(set.volumes[1][0], kMarkerBlock[0]);
  // Called only for the checks it makes on the way; 300 takes it past the module in the first
  // volume.
  ReadParts(set, 300);
}

TEST(WriterSets, CapacityBelowAHeaderStillMovesOnByteByByte) {
  VolumeSetLayout layout;
  layout.capacity = 30;  // less than a marker, main header and file header
  // Headers and name need 7 + 13 + 32 + 1 = 53 bytes, already more than the capacity. Each volume
  // still takes one byte of data, so the four bytes of abcd make four volumes; with no such
  // minimum the writer would never finish.
  const VolumeSet set = BuildVolumeSet(layout, {StoredMember("A", "abcd")});
  ASSERT_EQ(set.names.size(), 4u);
  const std::vector<Part> parts = ReadParts(set, 0);
  ASSERT_EQ(parts.size(), 4u);
  for (const Part& p : parts) EXPECT_EQ(p.header.packedSize, 1u);
}

// The whole path through both programs: the packer cuts the set, the extractor joins it. The 6000
// bytes of noise hardly shrink, so volumes of 2000 bytes must reach at least a third one.
TEST_F(VolumeCase, PackerWritesAVolumeSet) {
  dir.Write("IN/NOTES.TXT", AsText(TextBytes(20000, 11)));
  dir.Write("IN/RAW.BIN", AsText(NoiseBytes(6000, 12)));
  const RunResult packed =
      dir.Run("zokpack", {"--volume", "2000", "--method", "3", "--solid", dir.HostPath("PACK.ZOK"), dir.HostPath("IN")});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_TRUE(dir.Exists("PACK.Z00"));
  EXPECT_TRUE(dir.Exists("PACK.Z01"));
  // Only the first volume is named; the extractor has to find the others by itself. The stored
  // names keep the IN folder, so the files land under OUT/IN.
  const RunResult r = dir.Run("dezok", {"x", "PACK.ZOK", "OUT\\"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("OUT/IN/NOTES.TXT"), dir.Read("IN/NOTES.TXT"));
  EXPECT_EQ(dir.Read("OUT/IN/RAW.BIN"), dir.Read("IN/RAW.BIN"));
}

}  // namespace
