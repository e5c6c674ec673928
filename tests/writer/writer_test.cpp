// The writer's output checked byte by byte against the record layouts, with
// zlib's CRC-32 as an independent check of every stored CRC and header check.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "dezok/integrity/crypt.h"
#include "tests/support/harness.h"
#include "writer/writer.h"

namespace {

// Numbers are stored low byte first: the bytes 34 12 read as 0x1234. at() throws on an offset past
// the end, so a short archive fails the test and is not read out of bounds.
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
// The high half is widened before the shift; as a plain int, a value of 0x8000 or more would
// overflow when moved up 16 bits.
uint32_t U32(const Bytes& b, size_t at) { return U16(b, at) | (static_cast<uint32_t>(U16(b, at + 2)) << 16); }
// Unlike the readers above, this checks no bounds, so the range must lie inside the bytes. Header
// checks keep only the low 16 bits of the result.
uint32_t Crc(const Bytes& b, size_t at, size_t size) {
  return static_cast<uint32_t>(crc32(0, b.data() + at, static_cast<uInt>(size)));
}
uint32_t Crc(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}
std::string Text(const Bytes& b, size_t at, size_t size) { return std::string(b.begin() + at, b.begin() + at + size); }

TEST(Writer, StoredMemberLayout) {
  ArchiveLayout layout;
  layout.archiveFlags = ArchiveSolid | ArchiveVolume;
  WriterMember member = StoredMember("DOCS/READ.ME", "hello, world");
  member.hostSystem = 3;
  member.fileAttributes = 0x21;
  // No password is given, so the encrypted flag is merely recorded: the data below is still plain
  // and still 12 bytes long.
  member.flags = FileEncrypted | FileSplitAfter;
  member.dictionaryCode = 2;
  member.neededVersion = 15;
  member.modifiedTime = DosDateTime(2001, 12, 31, 23, 59, 58);
  const Bytes b = BuildArchive(layout, {member});

  // Marker, main header, fixed file header, name and data add up to 76 bytes. The test stops here
  // on a mismatch, because every offset below depends on these sizes.
  ASSERT_EQ(b.size(), 7u + 13u + 32u + 12u + 12u);
  // The length is passed because the marker ends in a zero byte, which would otherwise end the
  // string early.
  EXPECT_EQ(Text(b, 0, 7), std::string("Zok!\x1A\x07\x00", 7));
  // Main header.
  EXPECT_EQ(b[9], 0x73);
  EXPECT_EQ(U16(b, 10), ArchiveSolid | ArchiveVolume);
  EXPECT_EQ(U16(b, 12), 13);
  // The main header begins at 7 with its own two check bytes, so the check covers the other 11,
  // from 9 to 19.
  EXPECT_EQ(U16(b, 7), Crc(b, 9, 11) & 0xFFFF);
  // File header.
  const size_t f = 20;
  EXPECT_EQ(b[f + BlockAt::kBlockType], 0x74);
  // The top bit says that data follows the header. The dictionary code sits in bits 5 to 7, so
  // code 2 adds 0x40.
  EXPECT_EQ(U16(b, f + BlockAt::kFlags), 0x8000 | FileEncrypted | FileSplitAfter | (2 << 5));
  EXPECT_EQ(U16(b, f + BlockAt::kHeaderSize), 32 + 12);
  EXPECT_EQ(U32(b, f + FileHeaderAt::kPackedSize), 12u);
  EXPECT_EQ(U32(b, f + FileHeaderAt::kUnpackedSize), 12u);
  EXPECT_EQ(b[f + FileHeaderAt::kHostSystem], 3);
  EXPECT_EQ(U32(b, f + FileHeaderAt::kDataCrc), Crc("hello, world"));
  // The date fills the high half, with years counted from 1980; the time fills the low half, with
  // seconds halved to fit five bits. 58 seconds are stored as 29, and the whole value is
  // 0x2B9FBF7D.
  EXPECT_EQ(U32(b, f + FileHeaderAt::kModifiedTime),
            (((2001u - 1980) << 9 | 12 << 5 | 31) << 16) | (23u << 11 | 59 << 5 | 29));
  EXPECT_EQ(b[f + FileHeaderAt::kNeededVersion], 15);
  EXPECT_EQ(b[f + FileHeaderAt::kMethod], '0');
  EXPECT_EQ(U16(b, f + FileHeaderAt::kNameLength), 12);
  EXPECT_EQ(U32(b, f + FileHeaderAt::kFileAttributes), 0x21u);
  EXPECT_EQ(Text(b, f + FileHeaderAt::kName, 12), "DOCS/READ.ME");
  // The check covers the 32 fixed bytes less its own two, then the 12 bytes of the name.
  EXPECT_EQ(U16(b, f), Crc(b, f + BlockAt::kChecked, 30 + 12) & 0xFFFF);
  EXPECT_EQ(Text(b, f + 44, 12), "hello, world");
}

TEST(Writer, CommentsLiveInsideTheirHeaders) {
  ArchiveLayout layout;
  layout.archiveComment = "about";
  WriterMember member = StoredMember("A", "x");
  member.comment = "note";
  const Bytes b = BuildArchive(layout, {member});

  EXPECT_EQ(U16(b, 10) & ArchiveComment, ArchiveComment);
  // The main header's size takes in the comment block: 13 of its own, 13 for the block's header
  // and 5 of text, 31 in all. The first file header therefore starts at 7 + 31 = 38.
  EXPECT_EQ(U16(b, 12), 13 + 13 + 5);
  const size_t c = 20;  // the archive comment block follows the main header
  EXPECT_EQ(b[c + BlockAt::kBlockType], 0x75);
  EXPECT_EQ(U16(b, c + BlockAt::kHeaderSize), 13 + 5);
  EXPECT_EQ(U16(b, c + CommentBlockAt::kUnpackedSize), 5);
  EXPECT_EQ(b[c + CommentBlockAt::kMethod], '0');
  EXPECT_EQ(U16(b, c + CommentBlockAt::kTextCheck), Crc("about") & 0xFFFF);
  // This check covers only the block's 13-byte header less the check itself; the text is covered
  // by the separate check above.
  EXPECT_EQ(U16(b, c), Crc(b, c + BlockAt::kChecked, 11) & 0xFFFF);
  EXPECT_EQ(Text(b, c + CommentBlockAt::kData, 5), "about");

  const size_t f = 7 + 31;
  EXPECT_EQ(U16(b, f + 3) & FileComment, FileComment);
  // Fixed part, name, comment header and comment text make 50 bytes, so the member's one byte of
  // data stands at f + 50.
  EXPECT_EQ(U16(b, f + 5), 32 + 1 + 13 + 4);
  EXPECT_EQ(U16(b, f), Crc(b, f + 2, 30 + 1) & 0xFFFF);  // the comment is outside the check
  EXPECT_EQ(b[f + 33 + 2], 0x75);
  EXPECT_EQ(Text(b, f + 33 + 13, 4), "note");
  EXPECT_EQ(Text(b, f + 50, 1), "x");
}

TEST(Writer, RawBlocksAndAuthenticity) {
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  WriterBlock plain;
  // Three bytes on top of the 7 that each block header has, hence a header size of 10 below.
  plain.extraHeader = {1, 2, 3};
  WriterBlock withData;
  withData.blockType = 0x7B;
  // A block with data gets the top flag bit and a four-byte data size in its header, which makes
  // the header 7 + 4 = 11 bytes long.
  withData.hasData = true;
  withData.data = Bytes(300, 0xEE);
  const size_t p = AddBlock(&image, plain);
  const size_t d = AddBlock(&image, withData);
  AuthenticityBlock fields;
  fields.neededVersion = 20;
  fields.method = '0';
  fields.recordVersion = 20;
  fields.recordCrc = 0x12345678;
  // This call changes two places: it appends the block and also goes back to the main header to
  // record it. The 305 bytes bring the header size to 319, too large for one byte, so both bytes
  // of that field are tested.
  const size_t a = AddAuthenticityBlock(&image, fields, Bytes(305, 0x41));
  const Bytes& b = image.bytes;

  EXPECT_EQ(p, 20u);
  EXPECT_EQ(U16(b, p + BlockAt::kHeaderSize), 10);
  EXPECT_EQ(d, p + 10);
  EXPECT_EQ(U16(b, d + BlockAt::kFlags), 0x8000);
  EXPECT_EQ(U16(b, d + BlockAt::kHeaderSize), 11);
  EXPECT_EQ(U32(b, d + BlockAt::kDataSize), 300u);
  EXPECT_EQ(a, d + 11 + 300);
  EXPECT_EQ(b[a + BlockAt::kBlockType], 0x76);
  EXPECT_EQ(U16(b, a + BlockAt::kHeaderSize), 14 + 305);
  EXPECT_EQ(U32(b, a + AuthenticityAt::kRecordCrc), 0x12345678u);
  // Only the 14 fixed bytes less the check are covered. The 305 bytes after them are outside it,
  // although the header size counts them.
  EXPECT_EQ(U16(b, a), Crc(b, a + BlockAt::kChecked, 12) & 0xFFFF);
  // The main header now names the block, and its check still holds.
  EXPECT_EQ(U16(b, 10) & ArchiveAuthenticity, ArchiveAuthenticity);
  // The main header starts at 7, so this is the four-byte field at its offset 9. It holds the
  // block's place in the file: 20 + 10 + 311 = 341.
  EXPECT_EQ(U32(b, 16), a);
  EXPECT_EQ(U16(b, 7), Crc(b, 9, 11) & 0xFFFF);
}

// The old 16-bit sum, written out here once more to check the writer's.
uint16_t OldSum(const std::string& s) {
  uint16_t v = 0;
  for (unsigned char c : s) {
    v = static_cast<uint16_t>(v + c);
    // Rotating left by one after each byte makes the sum depend on the order of the bytes, with
    // the top bit coming back in at the bottom. For AA it goes 0x41, 0x82, 0xC3, 0x186.
    v = static_cast<uint16_t>((v << 1) | (v >> 15));
  }
  return v;
}

TEST(Writer, OldFormatBehindAMarkedModule) {
  ArchiveLayout layout;
  layout.format = WriterFormat::kOld;
  layout.sfxModule = MakeSfxModule(100, true);
  layout.archiveFlags = ArchiveSolid;
  layout.archiveComment = "hi";
  WriterMember member = StoredMember("SUB\\F.TXT", "old data");
  member.fileAttributes = 0x01;
  member.comment = "fc";
  const Bytes b = BuildArchive(layout, {member});

  EXPECT_EQ(Text(b, 28, 4), "ZSFX");
  // Both archive marks begin with Z, so a module without that letter cannot be mistaken for the
  // start of an archive. Two places are left out: byte 28 begins ZSFX, and a DOS executable opens
  // with MZ.
  for (size_t i = 0; i < 100; ++i) {
    if (i != 1 && i != 28) {
      EXPECT_NE(b[i], 'Z') << "module byte " << i;
    }
  }
  const size_t s = 100;
  EXPECT_EQ(Text(b, s, 4), "ZQ~^");
  // The old main header has 7 fixed bytes, then a two-byte comment length and the text itself,
  // with no block of its own around the comment.
  EXPECT_EQ(U16(b, s + OldMainAt::kHeaderSize), 7 + 2 + 2);
  EXPECT_EQ(b[s + OldMainAt::kFlags], ArchiveSolid | ArchiveComment);
  EXPECT_EQ(U16(b, s + 7), 2);
  EXPECT_EQ(Text(b, s + 9, 2), "hi");
  const size_t f = s + 11;
  EXPECT_EQ(U32(b, f), 8u);
  EXPECT_EQ(U32(b, f + OldFileAt::kUnpackedSize), 8u);
  // The old format keeps this 16-bit sum of the data where the current one keeps a CRC-32.
  EXPECT_EQ(U16(b, f + OldFileAt::kFileCheck), OldSum("old data"));
  // 21 fixed bytes, 9 of name, 2 for the comment length and 2 of comment make 34. That places the
  // length at f + 30, the comment at f + 32 and the data at f + 34.
  EXPECT_EQ(U16(b, f + OldFileAt::kHeaderSize), 21 + 9 + 2 + 2);
  EXPECT_EQ(U32(b, f + OldFileAt::kFileTime), kDefaultMemberTime);
  EXPECT_EQ(b[f + OldFileAt::kAttributes], 0x01);
  EXPECT_EQ(b[f + OldFileAt::kFlags], FileComment);
  EXPECT_EQ(b[f + OldFileAt::kVersion], 2);
  EXPECT_EQ(b[f + OldFileAt::kNameLength], 9);
  // The method is a plain number here, while the current format stores the character '0'.
  EXPECT_EQ(b[f + OldFileAt::kMethod], 0);
  EXPECT_EQ(Text(b, f + OldFileAt::kName, 9), "SUB\\F.TXT");
  EXPECT_EQ(U16(b, f + 30), 2);
  EXPECT_EQ(Text(b, f + 32, 2), "fc");
  EXPECT_EQ(Text(b, f + 34, 8), "old data");
  EXPECT_EQ(b.size(), f + 42);
}

TEST(Writer, PrePackedMembersAndDirectories) {
  WriterMember packed;
  packed.name = "P.BIN";
  packed.prePacked = true;
  packed.packed = {9, 8, 7};
  // For data packed beforehand the writer takes the size and CRC as given: three bytes may claim
  // to unpack to 1000.
  packed.unpackedSize = 1000;
  packed.dataCrc = 0xCAFEF00D;
  packed.method = '3';
  const Bytes b = BuildArchive(ArchiveLayout{}, {packed, DirectoryMember("D")});
  const size_t f = 20;
  EXPECT_EQ(U32(b, f + FileHeaderAt::kPackedSize), 3u);
  EXPECT_EQ(U32(b, f + FileHeaderAt::kUnpackedSize), 1000u);
  EXPECT_EQ(U32(b, f + FileHeaderAt::kDataCrc), 0xCAFEF00Du);
  EXPECT_EQ(b[f + FileHeaderAt::kMethod], '3');
  const size_t d = f + 32 + 5 + 3;
  // All three dictionary bits set mean a directory and no window size, so 0xE0 can never be an
  // ordinary file's code.
  EXPECT_EQ(U16(b, d + BlockAt::kFlags), 0x8000 | 0xE0);
  EXPECT_EQ(U32(b, d + BlockAt::kDataSize), 0u);
  // 0x10 is the DOS directory attribute. The entry is a bare header of 32 + 1 bytes, with no data
  // after it.
  EXPECT_EQ(U32(b, d + FileHeaderAt::kFileAttributes), 0x10u);
  EXPECT_EQ(b.size(), d + 33);
}

TEST(Writer, FaultHelpers) {
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  const size_t f = AddMember(&image, StoredMember("A.TXT", "abc"));
  const uint16_t good = U16(image.bytes, f);

  // The helpers all work on the header at the given offset, and the test applies them in turn to
  // one image, so each step starts from what the last one left.
  BreakHeaderCheck(&image, f);
  EXPECT_NE(U16(image.bytes, f), good);
  RefreshHeaderCheck(&image, f);
  EXPECT_EQ(U16(image.bytes, f), good);

  // The check is renewed along with the size. The header still passes as sound, and a reader meets
  // the false size itself and not a failed check.
  SetDataSize(&image, f, 0xFFFFFFF0u);
  EXPECT_EQ(U32(image.bytes, f + FileHeaderAt::kPackedSize), 0xFFFFFFF0u);
  EXPECT_EQ(U16(image.bytes, f), Crc(image.bytes, f + BlockAt::kChecked, 30 + 5) & 0xFFFF);

  // 6 is one less than the smallest header, which has 7 bytes.
  SetHeaderSize(&image, f, 6);
  EXPECT_EQ(U16(image.bytes, f + BlockAt::kHeaderSize), 6);
  // The cut falls inside the header, after three of the four bytes of the packed size.
  Truncate(&image, f + 10);
  EXPECT_EQ(image.bytes.size(), f + 10);
}

// Encrypted members come out as the reader's cipher of their version
// deciphers them: the 1.3 and 1.5 stream ciphers keep the size, the 2.0
// block cipher pads to whole 16-byte blocks.
TEST(Writer, EncryptedMembersDecipherWithTheReadersKeys) {
  // The plain text has 11 bytes. The stream ciphers leave it at 11, and the block cipher rounds it
  // up to 16.
  struct Case {
    WriterFormat format;
    uint8_t version;
    uint32_t packedSize;
  };
  const std::string plain = "secret data";
  for (const Case& c : {Case{WriterFormat::kCurrent, 20, 16}, Case{WriterFormat::kCurrent, 15, 11},
                        Case{WriterFormat::kCurrent, 13, 11}, Case{WriterFormat::kOld, 13, 11}}) {
    ArchiveLayout layout;
    layout.format = c.format;
    WriterMember member = StoredMember("S", plain);
    member.neededVersion = c.version;
    member.password = "pass word";
    const Bytes b = BuildArchive(layout, {member});
    // Where the file header and then the data begin: after 7 bytes in the old format and 7 + 13 in
    // the current one, then past a header of 21 or 32 bytes and the one-byte name.
    const size_t f = c.format == WriterFormat::kOld ? 7 : 20;
    const size_t data = f + (c.format == WriterFormat::kOld ? 22 : 33);
    const uint16_t flags = c.format == WriterFormat::kOld ? b[f + 17] : U16(b, f + 3);
    EXPECT_EQ(flags & FileEncrypted, FileEncrypted);
    ASSERT_EQ(U32(b, c.format == WriterFormat::kOld ? f : f + 7), c.packedSize) << int(c.version);
    ASSERT_EQ(b.size(), data + c.packedSize) << int(c.version);
    Bytes packed(b.begin() + static_cast<long>(data), b.end());
    // Checked before deciphering; without it, a writer that left the data plain could go unnoticed
    // here.
    EXPECT_NE(Text(packed, 0, plain.size()), plain);
    // DecryptPacked is given no key, so it works with those set up here, and they are derived
    // again for each case.
    DeriveCipherKeys("pass word");
    DecryptPacked(packed.data(), c.packedSize, c.version);
    // Only the first 11 bytes are compared; the block cipher's five bytes of padding are left out.
    EXPECT_EQ(Text(packed, 0, plain.size()), plain) << int(c.version);
  }
}

TEST(Writer, CompressedMembersKeepTheUnpackedFigures) {
  const std::string text(3000, 'q');
  // Each version packs the same run of one letter, which must shrink to under a tenth. The
  // unpacked size and the CRC still describe the original 3000 bytes.
  for (uint8_t version : {15, 20}) {
    WriterMember member = StoredMember("Q", text);
    member.method = '3';
    member.neededVersion = version;
    member.dictionaryCode = 2;
    const Bytes b = BuildArchive(ArchiveLayout{}, {member});
    const size_t f = 20;
    EXPECT_EQ(b[f + FileHeaderAt::kMethod], '3');
    EXPECT_EQ(b[f + FileHeaderAt::kNeededVersion], version);
    EXPECT_EQ(U16(b, f + BlockAt::kFlags), 0x8000 | (2 << 5));
    EXPECT_EQ(U32(b, f + FileHeaderAt::kUnpackedSize), 3000u);
    EXPECT_EQ(U32(b, f + FileHeaderAt::kDataCrc), Crc(text));
    EXPECT_LT(U32(b, f + FileHeaderAt::kPackedSize), 300u) << int(version);
    EXPECT_EQ(b.size(), f + 33 + U32(b, f + FileHeaderAt::kPackedSize));
  }
}

// The packer front end packs a folder tree, directories first, with "\"
// between the parts of each name.
TEST(Zokpack, PacksATree) {
  ProgramDir dir;
  dir.Write("tree/a.txt", "alpha");
  dir.Write("tree/sub/b.txt", "bravo!");
  const RunResult r = dir.Run("zokpack", {"out.zok", dir.HostPath("tree")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string s = dir.Read("out.zok");
  const Bytes b(s.begin(), s.end());
  std::vector<std::string> names;
  std::vector<std::string> contents;
  // The walk starts after the marker and a main header with no comment, and goes on while a whole
  // fixed header still fits. Header size plus packed size leads to the next entry.
  for (size_t at = 20; at + FileHeaderAt::kName <= b.size();) {
    const size_t nameLength = U16(b, at + FileHeaderAt::kNameLength);
    names.push_back(Text(b, at + FileHeaderAt::kName, nameLength));
    // Run without a method, the packer stores its files, so the packed bytes can be compared
    // directly with their contents.
    contents.push_back(Text(b, at + U16(b, at + BlockAt::kHeaderSize), U32(b, at + FileHeaderAt::kPackedSize)));
    at += U16(b, at + BlockAt::kHeaderSize) + U32(b, at + FileHeaderAt::kPackedSize);
  }
  // Names start at the folder that was given, without the host path before it, and each folder
  // stands before what it contains, so it can be made first on extraction.
  EXPECT_EQ(names, (std::vector<std::string>{"tree", "tree\\a.txt", "tree\\sub", "tree\\sub\\b.txt"}));
  EXPECT_EQ(contents, (std::vector<std::string>{"", "alpha", "", "bravo!"}));
}

}  // namespace

namespace {

TEST(Zokpack, PacksWithTheChosenMethodVersionAndPassword) {
  ProgramDir dir;
  dir.Write("big.txt", std::string(5000, 'z'));
  const RunResult r = dir.Run(
      "zokpack", {"--method", "4", "--format-version", "15", "--password", "pw", "out.zok", dir.HostPath("big.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string s = dir.Read("out.zok");
  const Bytes b(s.begin(), s.end());
  ASSERT_GE(b.size(), 20u + 32u);
  // Offsets within the file header at 20: flags at 3, packed size at 7, unpacked size at 11,
  // version at 24 and method at 25.
  EXPECT_EQ(U16(b, 23) & FileEncrypted, FileEncrypted);
  EXPECT_EQ(b[20 + 24], 15);
  EXPECT_EQ(b[20 + 25], '4');
  EXPECT_EQ(U32(b, 20 + 11), 5000u);
  EXPECT_LT(U32(b, 20 + 7), 1000u);
}

TEST(Zokpack, RejectsBadValues) {
  ProgramDir dir;
  dir.Write("f", "x");
  for (const char* bad : {"--method=9", "--format-version=21", "--dictionary=5", "--method=x"}) {
    const std::string arg = bad;
    // Each pair is written as one string for the failure message and split at the equals sign into
    // the two arguments the packer gets.
    const size_t eq = arg.find('=');
    const RunResult r = dir.Run("zokpack", {arg.substr(0, eq), arg.substr(eq + 1), "out.zok", dir.HostPath("f")});
    EXPECT_EQ(r.status, 2) << bad;
    // A refused value must leave no archive behind, not even an empty one.
    EXPECT_FALSE(dir.Exists("out.zok")) << bad;
  }
}

}  // namespace
