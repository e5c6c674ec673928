// OpenArchive and ReadBlockHeader on archives from our writer: recognition
// (plain, old format, behind a module at the edges of the search), the
// headers delivered, the size rules that end an archive, the old format's
// header tests, and what the state holds afterwards.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "dezok/archive/archive.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/run.h"
#include "dezok/integrity/crc32.h"
#include "tests/support/harness.h"
#include "writer/writer.h"

namespace {

// Each test builds an archive image in memory, writes it to a file in its own program directory
// and installs the DOS handle as the current archive. OpenArchive and ReadBlockHeader then leave
// their results in the global `archive`, which the tests compare with what the writer was told to
// produce. ReadBlockHeader stops right after a file header, so walking an archive means seeking to
// archive.nextBlockPos before the next call.
class Reading : public ::testing::Test {
 protected:
  void SetUp() override {
    // The CRC table has to exist before headers are checked, and `archive` and `runState` outlive
    // a single test, so all three are prepared here to keep tests independent of their order.
    InitCrcTable();
    ResetArchiveFile();
    runState = RunState{};
  }
  void TearDown() override { CloseArchive(); }

  // Writes the bytes and opens them as the archive, at offset 0.
  void Open(const Bytes& bytes) {
    // Some tests open several images in turn under the same file name, so the previous handle is
    // given up before the file is rewritten.
    CloseArchive();
    dir_.Write("a.zok", std::string(bytes.begin(), bytes.end()));
    const DosHandle h = DosOpen(dir_.HostPath("a.zok").c_str(), DosAccess::kRead, DosShare::kDenyWrite, nullptr);
    // DOS keeps handles 0 to 4 for the standard devices, so a file that was really opened gets 5
    // or more.
    ASSERT_GT(h, 4);
    SetArchiveHandle(h);
  }
  // On success the file is left just after the part of the main header that was read: offset 20
  // for a plain current archive, 7 for an old one.
  ArchiveKind OpenBytes(const Bytes& bytes) {
    Open(bytes);
    return OpenArchive();
  }
  // Opens, steps to the first block and reads every file header; the names
  // delivered, in order.
  std::vector<std::string> Names(const Bytes& bytes) {
    std::vector<std::string> names;
    if (OpenBytes(bytes) == ArchiveKind::kNotArchive) return names;
    // The main header can be longer than the part OpenArchive read. An old archive with the
    // comment "c" has headerSize 10 and mainHeaderRead 7, so 3 bytes are skipped to reach the
    // first block.
    SeekChecked(archive.handle, archive.mainHeader.headerSize - archive.mainHeaderRead, DosSeekFrom::kCurrent);
    // A result of 0 or less ends the walk both at the end of the archive and at a refused header,
    // so a damaged archive shows up as a shorter list and not as an error.
    while (ReadBlockHeader(kFileHeaderType) > 0) {
      names.push_back(archive.fileName);
      // nextBlockPos is an absolute position past the packed data. Without this seek the next read
      // would take the member's data for a header.
      SeekChecked(archive.handle, archive.nextBlockPos, DosSeekFrom::kStart);
    }
    return names;
  }

  ProgramDir dir_;
};

// A test name from a case's `what`: letters and digits, the rest dropped.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
  // so two cases must differ in more than punctuation. "marker at 38 is before the search" becomes
  // MarkerAt38IsBeforeTheSearch.
  bool upper = true;
  for (const char* c = info.param.what; *c != 0; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

Bytes Plain(std::vector<WriterMember> members, ArchiveLayout layout = {}) { return BuildArchive(layout, members); }

TEST_F(Reading, ShortFilesAreNotArchives) {
  const Bytes whole = Plain({StoredMember("A", "x")});
  // Recognition needs the 7-byte marker and the 13 bytes of the main header. Size 7 is the marker
  // alone and 19 lacks one byte, while the cut at 20 below is accepted although the member is
  // gone.
  for (size_t size : {0, 6, 7, 8, 12, 19}) {
    Bytes cut(whole.begin(), whole.begin() + static_cast<long>(size));
    EXPECT_EQ(OpenBytes(cut), ArchiveKind::kNotArchive) << size << " bytes";
  }
  EXPECT_EQ(OpenBytes(Bytes(whole.begin(), whole.begin() + 20)), ArchiveKind::kPlain);
}

TEST_F(Reading, KindsFormatsAndFlags) {
  ArchiveLayout volume;
  // The volume flag decides the kind returned, while the solid and authenticity flags appear only
  // as fields of `archive`.
  volume.archiveFlags = ArchiveVolume | ArchiveSolid | ArchiveAuthenticity;
  EXPECT_EQ(OpenBytes(Plain({}, volume)), ArchiveKind::kVolume);
  EXPECT_EQ(archive.format, ArchiveFormat::kCurrent);
  EXPECT_EQ(archive.mainHeaderRead, 13);
  EXPECT_TRUE(archive.isSolid);
  EXPECT_TRUE(archive.hasAuthenticity);
  EXPECT_FALSE(archive.hasComment);
  EXPECT_EQ(archive.sfxOffset, 0);
  // Seeking by 0 from the current place moves nothing and returns the position: 7 marker bytes
  // plus 13 header bytes.
  EXPECT_EQ(SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent), 20);

  ArchiveLayout old;
  old.format = WriterFormat::kOld;
  old.archiveComment = "c";
  EXPECT_EQ(OpenBytes(Plain({}, old)), ArchiveKind::kPlain);
  EXPECT_EQ(archive.format, ArchiveFormat::kOld);
  EXPECT_EQ(archive.mainHeaderRead, 7);
  // The one-character comment adds 3 bytes to the 7 fixed ones. They are counted in headerSize but
  // not yet read, so the position below is still 7.
  EXPECT_EQ(archive.mainHeader.headerSize, 7 + 3);
  EXPECT_TRUE(archive.hasComment);
  EXPECT_FALSE(archive.isSolid);
  EXPECT_EQ(SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent), 7);
}

// Where the self-extracting search finds an archive. The search starts at
// offset 39 and its four passes of 32,752 bytes, each seeing the last 16
// bytes of the one before again, end at offset 130,998; the current format's
// test reads 10 bytes from the marker's start.
struct SfxCase {
  const char* what;
  // Also the size of the module put in front, and so the sfxOffset expected when the archive is
  // found.
  size_t offset;
  bool oldFormat;
  bool mark;  // "ZSFX" at offset 28
  bool found;
};
// The first pass covers offsets 39 to 32,790 and the second starts 16 bytes earlier, at 32,775. A
// marker at 32,787 is therefore cut by the first pass but whole in the second. At the far end, ten
// bytes from 130,989 finish on the last searched offset, 130,998, and from 130,990 they need one
// more.
const SfxCase kSfxCases[] = {
    {"marker at 38 is before the search", 38, false, false, false},
    {"marker at 39 is the first place searched", 39, false, false, true},
    {"marker across the end of the first pass", 32787, false, false, true},
    {"marker across the end of the second pass", 65523, false, false, true},
    {"last place whose ten bytes are searched", 130989, false, false, true},
    {"ten bytes end one past the searched range", 130990, false, false, false},
    {"old format behind a marked module", 4000, true, true, true},
    {"old format behind a module without the mark", 4000, true, false, false},
    {"old signature across the end of a pass", 32789, true, true, true},
};

class SfxSearch : public Reading, public ::testing::WithParamInterface<SfxCase> {};

TEST_P(SfxSearch, FindsOnlyWithinTheRange) {
  const SfxCase& c = GetParam();
  ArchiveLayout layout;
  layout.format = c.oldFormat ? WriterFormat::kOld : WriterFormat::kCurrent;
  layout.sfxModule = MakeSfxModule(c.offset, c.mark);
  const ArchiveKind kind = OpenBytes(Plain({StoredMember("IN.TXT", "inside")}, layout));
  // A failed search has no offset, format or header to compare, so the case ends with the kind.
  if (!c.found) {
    EXPECT_EQ(kind, ArchiveKind::kNotArchive);
    return;
  }
  ASSERT_EQ(kind, ArchiveKind::kPlain);
  EXPECT_EQ(archive.sfxOffset, static_cast<int32_t>(c.offset));
  EXPECT_EQ(archive.format, c.oldFormat ? ArchiveFormat::kOld : ArchiveFormat::kCurrent);
  // Positions count from the start of the file, module included: a current archive at 39 leaves
  // the file at 59.
  EXPECT_EQ(SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent),
            static_cast<int32_t>(c.offset) + (c.oldFormat ? 7 : 20));
  // Reading one member shows that the block positions also work behind a module, not just the
  // recognition.
  SeekChecked(archive.handle, archive.mainHeader.headerSize - archive.mainHeaderRead, DosSeekFrom::kCurrent);
  ASSERT_GT(ReadBlockHeader(kFileHeaderType), 0);
  EXPECT_STREQ(archive.fileName, "IN.TXT");
}
INSTANTIATE_TEST_SUITE_P(Archive, SfxSearch, ::testing::ValuesIn(kSfxCases), CaseName<SfxCase>);

TEST_F(Reading, SearchPassesOverFalseSignatures) {
  // A marker whose byte 9 is not 0x73, then the real archive.
  Bytes module = MakeSfxModule(2000, false);
  // Only the first 7 bytes, the marker, are taken from this empty archive. At offset 100 they put
  // the decoy's byte 9 at offset 109, which is set to 0x74 below.
  const Bytes decoy = Plain({}, {});
  std::copy(decoy.begin(), decoy.begin() + 7, module.begin() + 100);
  module[109] = 0x74;
  // An old signature in a module without the mark.
  module[300] = 'Z';
  module[301] = 'Q';
  module[302] = '~';
  module[303] = '^';
  ArchiveLayout layout;
  layout.sfxModule = module;
  // The flag tells the real archive from the decoys, so the kind as well as the offset 2000 shows
  // which one was recognised.
  layout.archiveFlags = ArchiveVolume;
  EXPECT_EQ(OpenBytes(Plain({StoredMember("A", "a")}, layout)), ArchiveKind::kVolume);
  EXPECT_EQ(archive.sfxOffset, 2000);
}

// Random module bytes full of 'Z' and of markers cut short at the end of
// every pass: nothing is found, and nothing is read outside the buffer.
TEST_F(Reading, SearchThroughNoiseFindsNothing) {
  // The fixed seed gives the same noise on every run, so a failure can be repeated. The 140,000
  // bytes reach past the end of the search, which therefore stops at its own limit and not at the
  // end of the file.
  std::mt19937 rng(7);
  Bytes noise(140000);
  for (uint8_t& b : noise) b = rng() % 3 == 0 ? 'Z' : static_cast<uint8_t>(rng());
  // These are the offsets just past each pass: 39 + 32,752 = 32,791, then 32,736 more each time
  // because 16 bytes are seen again. A marker copied to end - 7 fills the last bytes of its pass,
  // leaving its type byte outside.
  for (size_t end : {size_t{32791}, size_t{65527}, size_t{98263}, size_t{130999}}) {
    std::copy(kMarkerBlock, kMarkerBlock + 7, noise.begin() + static_cast<long>(end - 7));
    std::copy(kOldSignature, kOldSignature + 3, noise.begin() + static_cast<long>(end - 20));
  }
  // Markers whose type byte is wrong, everywhere else.
  for (size_t at = 1000; at + 20 < noise.size(); at += 9000) {
    std::copy(kMarkerBlock, kMarkerBlock + 7, noise.begin() + static_cast<long>(at));
    noise[at + 9] = 0x72;
  }
  // The mark makes old signatures count, so the pieces of them placed above are really put to the
  // test.
  std::copy(kSfxMark, kSfxMark + 4, noise.begin() + 28);
  EXPECT_EQ(OpenBytes(noise), ArchiveKind::kNotArchive);
}

TEST_F(Reading, DeliversHeadersAndSkipsOtherBlocks) {
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  WriterBlock bare;
  bare.extraHeader = Bytes(5, 0x74);  // bytes that would look like a type
  WriterBlock withData;
  // This is 0x7E, a type the reader does not want. Its 1000 data bytes all equal the file header
  // type, so a reader that failed to step over the data would find false headers there.
  withData.blockType = 0x74 + 10;
  withData.hasData = true;
  withData.data = Bytes(1000, 0x74);
  AddBlock(&image, bare);
  WriterMember host3 = StoredMember("DIR/SUB/X.TXT", "xyz");
  host3.hostSystem = 3;
  // These attributes belong to another host system. The reader is expected to replace them with
  // 0x20 for a file, and with 0x10 for the directory below, and to set the host to 0.
  host3.fileAttributes = 0x07;
  const size_t first = AddMember(&image, host3);
  AddBlock(&image, withData);
  WriterMember dir = DirectoryMember("DIR");
  dir.hostSystem = 7;
  dir.fileAttributes = 0;
  AddMember(&image, dir);
  AddBlock(&image, bare);
  Open(image.bytes);
  ASSERT_EQ(OpenArchive(), ArchiveKind::kPlain);
  SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent);

  // The return value is the header's size: 32 fixed bytes plus the 13 characters of the name.
  ASSERT_EQ(ReadBlockHeader(kFileHeaderType), 32 + 13);
  EXPECT_STREQ(archive.fileName, "DIR\\SUB\\X.TXT");
  EXPECT_EQ(archive.fileHeader.hostSystem, 0);
  EXPECT_EQ(archive.fileHeader.fileAttributes, 0x20u);
  EXPECT_EQ(archive.blockPos, static_cast<int32_t>(first));
  EXPECT_EQ(SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent), static_cast<int32_t>(first + 32 + 13));
  // Taking the packed size away from the next block's position must give the end of this header,
  // where the file now stands.
  EXPECT_EQ(archive.nextBlockPos - static_cast<int32_t>(archive.fileHeader.packedSize),
            static_cast<int32_t>(first + 32 + 13));
  SeekChecked(archive.handle, archive.nextBlockPos, DosSeekFrom::kStart);

  ASSERT_EQ(ReadBlockHeader(kFileHeaderType), 32 + 3);
  EXPECT_STREQ(archive.fileName, "DIR");
  EXPECT_EQ(archive.fileHeader.fileAttributes, 0x10u);
  SeekChecked(archive.handle, archive.nextBlockPos, DosSeekFrom::kStart);

  // The last block is not a file header, so this call passes over it, reaches the end of the
  // archive and returns 0.
  EXPECT_EQ(ReadBlockHeader(kFileHeaderType), 0);
  // The last file's header stays for the callers.
  EXPECT_STREQ(archive.fileName, "DIR");
  EXPECT_EQ(archive.fileHeader.flags & FileDictionaryMask, FileDictionaryMask);
}

TEST_F(Reading, OtherWantedTypesLeaveTheFileAtTheBlock) {
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  WriterBlock block;
  block.blockType = 0x7E;
  const size_t at = AddBlock(&image, block);
  Open(image.bytes);
  ASSERT_EQ(OpenArchive(), ArchiveKind::kPlain);
  EXPECT_GT(ReadBlockHeader(0x7E), 0);
  // Unlike a file header, which is left behind the position, a block of another type is left to be
  // read again from its start.
  EXPECT_EQ(SeekChecked(archive.handle, 0, DosSeekFrom::kCurrent), static_cast<int32_t>(at));
}

TEST_F(Reading, LongNamesAreCutTo79) {
  const std::string name(85, 'N');
  // Finding NEXT shows that only the delivered name is shortened: the 6 dropped characters still
  // count when the next block is located.
  EXPECT_EQ(Names(Plain({StoredMember(name, "d"), StoredMember("NEXT", "e")})),
            (std::vector<std::string>{std::string(79, 'N'), "NEXT"}));
  EXPECT_EQ(archive.fileHeader.nameLength, 4);
}

// Size rules that end the archive: the members before the bad block are
// delivered, none after it.
struct SizeCase {
  const char* what;
  void (*damage)(ArchiveImage*, size_t secondMember);
};
// Each change hits the second member, so ONE in front shows that reading worked and THREE behind
// it must stay unreached.
const SizeCase kSizeCases[] = {
    {"header size 6", [](ArchiveImage* im, size_t at) { SetHeaderSize(im, at, 6); }},
    {"header size 0", [](ArchiveImage* im, size_t at) { SetHeaderSize(im, at, 0); }},
    {"data size makes the next position negative", [](ArchiveImage* im, size_t at) { SetDataSize(im, at, 0x80000000u); }},
    {"data size wraps below the block", [](ArchiveImage* im, size_t at) {
       // The sum wraps modulo 2^32. With a header of 35 bytes the data size becomes 0xFFFFFFDC,
       // and block + 35 + that size is one byte before the block.
       SetDataSize(im, at, 0u - static_cast<uint32_t>(GetLe16(im->bytes.data() + at + BlockAt::kHeaderSize)) - 1u);
     }},
    {"data size reaches exactly the block", [](ArchiveImage* im, size_t at) {
       // Here the next position would be the block itself, and a walk that accepted it would
       // deliver TWO forever.
       SetDataSize(im, at, 0u - static_cast<uint32_t>(GetLe16(im->bytes.data() + at + BlockAt::kHeaderSize)));
     }},
};

class SizeRules : public Reading, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeRules, EndTheArchive) {
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  AddMember(&image, StoredMember("ONE", "1"));
  const size_t second = AddMember(&image, StoredMember("TWO", "2"));
  AddMember(&image, StoredMember("THREE", "3"));
  GetParam().damage(&image, second);
  EXPECT_EQ(Names(image.bytes), (std::vector<std::string>{"ONE"}));
  // The refused header must not replace the name of the last good one.
  EXPECT_STREQ(archive.fileName, "ONE");
}
INSTANTIATE_TEST_SUITE_P(Archive, SizeRules, ::testing::ValuesIn(kSizeCases), CaseName<SizeCase>);

TEST_F(Reading, OldFormatConvertsIntoTheCurrentLayout) {
  ArchiveLayout layout;
  layout.format = WriterFormat::kOld;
  WriterMember a = StoredMember("OLD/A.TXT", "alpha");
  a.fileAttributes = 0x21;
  a.method = '0';
  WriterMember b;
  b.name = "B.BIN";
  // The packed bytes are used as they stand. The size 9 and sum 0xBEEF do not follow from these 4
  // bytes, so finding them later shows they were carried over from the header.
  b.prePacked = true;
  b.packed = {1, 2, 3, 4};
  b.unpackedSize = 9;
  b.dataCrc = 0xBEEF;
  b.method = '5';
  b.oldVersion = 7;
  b.flags = FileEncrypted;
  const Bytes bytes = Plain({a, b}, layout);
  ASSERT_EQ(OpenBytes(bytes), ArchiveKind::kPlain);
  SeekChecked(archive.handle, archive.mainHeader.headerSize - archive.mainHeaderRead, DosSeekFrom::kCurrent);

  ASSERT_EQ(ReadBlockHeader(kFileHeaderType), 21 + 9);
  // A reference, so after the second ReadBlockHeader the same `h` shows B.BIN's values.
  const FileEntryHeader& h = archive.fileHeader;
  EXPECT_STREQ(archive.fileName, "OLD\\A.TXT");
  EXPECT_EQ(h.blockType, kFileHeaderType);
  EXPECT_EQ(h.flags, BlockHasData);
  EXPECT_EQ(h.neededVersion, 13);
  EXPECT_EQ(h.method, '0');
  EXPECT_EQ(h.packedSize, 5u);
  EXPECT_EQ(h.unpackedSize, 5u);
  // The field carries the old format's own sum here, not a CRC-32.
  EXPECT_EQ(h.dataCrc, FormatOldSum(reinterpret_cast<const uint8_t*>("alpha"), 5));
  EXPECT_EQ(h.fileAttributes, 0x21u);
  EXPECT_EQ(h.modifiedTime, kDefaultMemberTime);
  EXPECT_EQ(h.headerSize, 30);
  SeekChecked(archive.handle, archive.nextBlockPos, DosSeekFrom::kStart);

  ASSERT_GT(ReadBlockHeader(kFileHeaderType), 0);
  EXPECT_EQ(h.neededVersion, 10);
  EXPECT_EQ(h.method, '5');
  // The writer was given only FileEncrypted for this member; BlockHasData comes with the
  // conversion to the current layout.
  EXPECT_EQ(h.flags, BlockHasData | FileEncrypted);
  EXPECT_EQ(h.dataCrc, 0xBEEFu);
  EXPECT_EQ(h.unpackedSize, 9u);
  SeekChecked(archive.handle, archive.nextBlockPos, DosSeekFrom::kStart);

  EXPECT_EQ(ReadBlockHeader(kFileHeaderType), 0);
  EXPECT_STREQ(archive.fileName, "B.BIN");
}

// Old-format headers that fail their tests end the archive after ONE.
struct OldCase {
  const char* what;
  size_t field;  // offset in the old file header
  uint8_t value;
  bool accepted;
};
// Most rows sit at a limit: method 7 passes and 8 fails, version 20 passes and 21 fails. The
// header of TWO is really 21 + 3 = 24 bytes, so a size of 21 leaves no room for the name and 30 is
// too large unless a flag allows it.
const OldCase kOldCases[] = {
    {"method 8", OldFileAt::kMethod, 8, false},
    {"method 7", OldFileAt::kMethod, 7, true},
    {"name length 0", OldFileAt::kNameLength, 0, false},
    {"name length 81", OldFileAt::kNameLength, 81, false},
    {"version 0", OldFileAt::kVersion, 0, false},
    {"version 21", OldFileAt::kVersion, 21, false},
    {"version 20", OldFileAt::kVersion, 20, true},
    {"header size 21", OldFileAt::kHeaderSize, 21, false},
    {"header size larger without comment flag", OldFileAt::kHeaderSize, 30, false},
    {"header size larger with a flag of 0x08 or above", OldFileAt::kFlags, 0x20, true},
};

class OldHeaderTests : public Reading, public ::testing::WithParamInterface<OldCase> {};

TEST_P(OldHeaderTests, DecideWhetherTheArchiveGoesOn) {
  const OldCase& c = GetParam();
  ArchiveLayout layout;
  layout.format = WriterFormat::kOld;
  ArchiveImage image;
  BeginArchive(&image, layout);
  AddMember(&image, StoredMember("ONE", "1"));
  const size_t second = AddMember(&image, StoredMember("TWO", "22"));
  AddMember(&image, StoredMember("THREE", "3"));
  // The header size takes two bytes and is patched as a whole; the other fields tested are single
  // bytes.
  if (c.field == OldFileAt::kHeaderSize) {
    PatchLe16(&image, second + OldFileAt::kHeaderSize, c.value);
  } else {
    image.bytes[second + c.field] = c.value;
  }
  if (c.field == OldFileAt::kFlags) PatchLe16(&image, second + OldFileAt::kHeaderSize, 30);  // with the larger size
  const std::vector<std::string> names = Names(image.bytes);
  if (c.accepted) {
    // With the size raised from 24 to 30, TWO is delivered but the next position lies 6 bytes too
    // far, so THREE is missed.
    EXPECT_EQ(names.size(), c.field == OldFileAt::kFlags ? 2u : 3u);
  } else {
    EXPECT_EQ(names, (std::vector<std::string>{"ONE"}));
  }
}
INSTANTIATE_TEST_SUITE_P(Archive, OldHeaderTests, ::testing::ValuesIn(kOldCases), CaseName<OldCase>);

TEST_F(Reading, OldFormatWrappingSizesEndTheArchive) {
  ArchiveLayout layout;
  layout.format = WriterFormat::kOld;
  ArchiveImage image;
  BeginArchive(&image, layout);
  AddMember(&image, StoredMember("ONE", "1"));
  const size_t second = AddMember(&image, StoredMember("TWO", "2"));
  // The old header begins with the packed size. This value makes the next position negative as a
  // signed 32-bit number.
  PatchLe32(&image, second, 0x80000000u);
  EXPECT_EQ(Names(image.bytes), (std::vector<std::string>{"ONE"}));
}

TEST_F(Reading, HeaderChecks) {
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  const size_t member = AddMember(&image, StoredMember("A/B", "b"));
  Open(image.bytes);
  ASSERT_EQ(OpenArchive(), ArchiveKind::kPlain);
  EXPECT_EQ(CheckHeaderCrc(kMainHeaderType), 1);
  // This changes only the header held in memory, so the check must be computed from there and not
  // from the file.
  archive.mainHeader.flags ^= ArchiveSolid;
  EXPECT_EQ(CheckHeaderCrc(kMainHeaderType), 0);

  BreakHeaderCheck(&image, member);
  // The damage was done to the image, so it has to be written and opened again to reach the
  // reader.
  Open(image.bytes);
  ASSERT_EQ(OpenArchive(), ArchiveKind::kPlain);
  // The broken header is still delivered.
  ASSERT_GT(ReadBlockHeader(kFileHeaderType), 0);
  EXPECT_STREQ(archive.fileName, "A\\B");
}

TEST_F(Reading, ArchiveEndingAfterItsMainHeader) {
  EXPECT_EQ(Names(Plain({})), std::vector<std::string>{});
  // No header was delivered, so the name must be empty and not one left by an earlier test.
  EXPECT_EQ(archive.fileName[0], '\0');
}

}  // namespace
