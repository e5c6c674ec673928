// Header fields at their edge values, end to end under l, v, t and x: the
// sizes 0, 1, 2^31 - 1, 2^31 and 2^32 - 1, a name size beyond its header,
// header sizes and positions beyond the end of the file, every dictionary
// code, needed versions outside the accepted range, an authenticity
// position past the end, and comment sizes beyond their header. Each run
// must end with the reader's own message and status, write nothing but the
// good members into the destination and leave no temporary file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/extract_e2e/e2e.h"
#include "tests/hardening/edge_run.h"
#include "writer/comments.h"
#include "writer/writer.h"

namespace {

using Picture = std::map<std::string, std::string>;

// ---- The archive every case starts from -----------------------------------------

// Member A carries the edge value; B follows it. A stored A holds zero
// bytes, so that a header read inside its data finds a size below 7 and
// ends the archive the same way each time.
enum class Kind { kStored, kV15, kV20, kOld };

const std::string kZeros(16, '\0');
const std::string kOldData = "old member data!";
const std::string kSecond = "second member";

std::string PackedText() {
  std::string s;
  for (int i = 0; s.size() < 2000; ++i) s += "line " + std::to_string(i % 37) + " of the packed member\r\n";
  return s;
}

struct Base {
  ArchiveImage image;
  size_t a = 0;  // offset of A's header
  size_t b = 0;  // offset of B's header
};

Base TwoMembers(Kind kind, ArchiveLayout layout = {}, const std::string& fileComment = "") {
  Base base;
  if (kind == Kind::kOld) layout.format = WriterFormat::kOld;
  BeginArchive(&base.image, layout);
  WriterMember a = StoredMember("A.TXT", kind == Kind::kOld ? kOldData : kZeros);
  if (kind == Kind::kV15 || kind == Kind::kV20) {
    a = StoredMember("A.TXT", PackedText());
    a.method = '3';
    a.neededVersion = kind == Kind::kV15 ? 15 : 20;
  }
  a.comment = fileComment;
  base.a = AddMember(&base.image, a);
  base.b = AddMember(&base.image, StoredMember("B.TXT", kSecond));
  return base;
}

// ---- What each command must show -------------------------------------------------

const char* const kCrcA = "A.TXT           : CRC failed";
const std::string kTestedA = MemberLine("Testing     ", "A.TXT");
const std::string kTestedB = MemberLine("Testing     ", "B.TXT");
const std::string kExtractedB = MemberLine("Extracting  ", "OUT\\B.TXT");

// ---- Size fields ----------------------------------------------------------------

enum class Field { kPacked, kUnpacked };

// Where the field lies in A's header: current format, old format.
size_t FieldAt(Field f, Kind kind) {
  if (kind == Kind::kOld) return f == Field::kPacked ? OldFileAt::kPackedSize : OldFileAt::kUnpackedSize;
  return f == Field::kPacked ? FileHeaderAt::kPackedSize : FileHeaderAt::kUnpackedSize;
}

struct SizeCase {
  const char* what;
  Kind kind;
  Field field;
  uint32_t value;
  bool delivered;  // ReadBlockHeader delivers A at all
  bool aGood;      // A passes its check
  bool bReached;   // the archive goes on to B
  int ratio;       // the listing's ratio for A
};

// A packed size of 2^31 - 1 or more makes the next block position wrap to
// or below the block: the archive ends before A. A size of 2^32 - 1 wraps
// the next position to one byte before A's data: A is delivered, with a
// negative packed count, of which nothing is read. Smaller sizes put the
// next header inside A's zero bytes, which end the archive. A wrong
// unpacked size of a stored member writes at most that many bytes (none
// when it counts as negative), so only 2^31 - 1 writes all of A.
const SizeCase kSizeCases[] = {
    {"stored packed 0", Kind::kStored, Field::kPacked, 0, true, false, false, 0},
    {"stored packed 1", Kind::kStored, Field::kPacked, 1, true, false, false, 6},
    {"stored packed 2G less one", Kind::kStored, Field::kPacked, 0x7FFFFFFF, false, false, false, 0},
    {"stored packed 2G", Kind::kStored, Field::kPacked, 0x80000000, false, false, false, 0},
    {"stored packed 4G less one", Kind::kStored, Field::kPacked, 0xFFFFFFFF, true, false, false, -6},
    {"stored unpacked 0", Kind::kStored, Field::kUnpacked, 0, true, false, true, 0},
    {"stored unpacked 1", Kind::kStored, Field::kUnpacked, 1, true, false, true, 100},
    {"stored unpacked 2G less one", Kind::kStored, Field::kUnpacked, 0x7FFFFFFF, true, true, true, 0},
    {"stored unpacked 2G", Kind::kStored, Field::kUnpacked, 0x80000000, true, false, true, 100},
    {"stored unpacked 4G less one", Kind::kStored, Field::kUnpacked, 0xFFFFFFFF, true, false, true, 100},
    {"v15 unpacked 0", Kind::kV15, Field::kUnpacked, 0, true, false, true, 0},
    {"v15 unpacked 1", Kind::kV15, Field::kUnpacked, 1, true, false, true, 100},
    {"v15 unpacked 2G less one", Kind::kV15, Field::kUnpacked, 0x7FFFFFFF, true, false, true, 0},
    {"v15 unpacked 2G", Kind::kV15, Field::kUnpacked, 0x80000000, true, false, true, 100},
    {"v15 unpacked 4G less one", Kind::kV15, Field::kUnpacked, 0xFFFFFFFF, true, false, true, 100},
    {"v20 unpacked 0", Kind::kV20, Field::kUnpacked, 0, true, false, true, 0},
    {"v20 unpacked 1", Kind::kV20, Field::kUnpacked, 1, true, false, true, 100},
    {"v20 unpacked 2G less one", Kind::kV20, Field::kUnpacked, 0x7FFFFFFF, true, false, true, 0},
    {"v20 unpacked 2G", Kind::kV20, Field::kUnpacked, 0x80000000, true, false, true, 100},
    {"v20 unpacked 4G less one", Kind::kV20, Field::kUnpacked, 0xFFFFFFFF, true, false, true, 100},
    {"old packed 2G less one", Kind::kOld, Field::kPacked, 0x7FFFFFFF, false, false, false, 0},
    {"old packed 2G", Kind::kOld, Field::kPacked, 0x80000000, false, false, false, 0},
    {"old unpacked 0", Kind::kOld, Field::kUnpacked, 0, true, false, true, 0},
    {"old unpacked 1", Kind::kOld, Field::kUnpacked, 1, true, false, true, 100},
    {"old unpacked 2G less one", Kind::kOld, Field::kUnpacked, 0x7FFFFFFF, true, true, true, 0},
    {"old unpacked 2G", Kind::kOld, Field::kUnpacked, 0x80000000, true, false, true, 100},
    {"old unpacked 4G less one", Kind::kOld, Field::kUnpacked, 0xFFFFFFFF, true, false, true, 100},
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.what; }

class SizeField : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeField, EndsAsTheSizesSay) {
  const SizeCase& c = GetParam();
  Base base = TwoMembers(c.kind);
  PatchLe32(&base.image, base.a + FieldAt(c.field, c.kind), c.value);
  if (c.kind != Kind::kOld) RefreshHeaderCheck(&base.image, base.a);
  const uint8_t* header = base.image.bytes.data() + base.a;
  const auto le32 = [&](size_t at) {
    return static_cast<int32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 | uint32_t{header[at + 3]} << 24);
  };

  Outcome listing;
  if (c.delivered) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %8d %8d  %3d%% ", le32(FieldAt(Field::kUnpacked, c.kind)),
                  le32(FieldAt(Field::kPacked, c.kind)), c.ratio);
    listing.says = {numbers};
  } else {
    listing.says = {"  0 files"};
    listing.never = {"A.TXT"};
  }
  Outcome test;
  Outcome extract;
  Picture extracted;
  if (!c.delivered) {
    test = extract = Outcome{1, {"No files"}, {"A.TXT"}};
  } else {
    const int status = c.aGood ? 0 : 3;
    test.status = extract.status = status;
    test.says = {c.aGood ? kTestedA : kCrcA, status == 0 ? "All OK" : "Total errors: 1"};
    extract.says = {c.aGood ? MemberLine("Extracting  ", "OUT\\A.TXT") : kCrcA, test.says[1]};
    if (c.aGood) extracted["A.TXT"] = c.kind == Kind::kOld ? kOldData : kZeros;
  }
  if (c.bReached) {
    test.says.push_back(kTestedB);
    extract.says.push_back(kExtractedB);
    extracted["B.TXT"] = kSecond;
  } else {
    test.never.push_back("B.TXT");
    extract.never.push_back("B.TXT");
  }
  RunCommands(base.image.bytes, listing, {}, test, extract, extracted);

  // With kb the broken member stays, holding what was written of it.
  if (c.delivered && !c.aGood) {
    ProgramDir dir;
    dir.Write("E.ZOK", std::string(base.image.bytes.begin(), base.image.bytes.end()));
    const RunResult r = RunGuarded(dir, {"x", "-y", "-kb", "E.ZOK", "OUT\\"});
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(dir.Exists("OUT/A.TXT")) << r.out;
    EXPECT_EQ(dir.Exists("OUT/B.TXT"), c.bReached);
    if (c.kind == Kind::kStored || c.kind == Kind::kOld) {
      EXPECT_LE(dir.Read("OUT/A.TXT").size(), 1u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, SizeField, ::testing::ValuesIn(kSizeCases), NameFromWhat{});

// ---- Other fields: names, header sizes, versions, dictionary, positions ----------

struct FieldCase {
  const char* what;
  Bytes (*build)();
  Outcome listing;
  std::vector<std::string> vSays;  // further lines of v alone
  Outcome test;
  Outcome extract;
  Picture extracted;
};

const Picture kBothGood{{"A.TXT", kZeros}, {"B.TXT", kSecond}};
const Picture kOnlyB{{"B.TXT", kSecond}};
const Outcome kListed{0, {"A.TXT", "B.TXT"}, {}};
const Outcome kTestedBoth{0, {kTestedA, kTestedB, "All OK"}, {}};
const Outcome kExtractedBoth{0, {MemberLine("Extracting  ", "OUT\\A.TXT"), kExtractedB, "All OK"}, {}};
const Outcome kUnknownA{1, {"\r\n A.TXT: unknown method", "Total errors: 1"}, {}};
const Outcome kNoMembersListed{0, {"  0 files"}, {"A.TXT", "B.TXT"}};
const Outcome kNoFiles{1, {"No files"}, {"A.TXT", "B.TXT"}};

// A patched field of A's header, its check made to match again.
Bytes PatchedA(Kind kind, size_t at, int width, uint32_t value, bool refresh = true) {
  Base base = TwoMembers(kind);
  if (width == 1) {
    base.image.bytes[base.a + at] = static_cast<uint8_t>(value);
  } else if (width == 2) {
    PatchLe16(&base.image, base.a + at, static_cast<uint16_t>(value));
  } else {
    PatchLe32(&base.image, base.a + at, value);
  }
  if (refresh && kind != Kind::kOld) RefreshHeaderCheck(&base.image, base.a);
  return base.image.bytes;
}

constexpr size_t kFlagsAt = 3;
constexpr size_t kHeaderSizeAt = 5;
constexpr size_t kHostAt = 15;
constexpr size_t kVersionAt = 24;
constexpr size_t kNameLengthAt = 26;
constexpr size_t kOldHeaderSizeAt = 10;
constexpr size_t kOldVersionAt = 18;
constexpr size_t kMainAvPositionAt = 9;

// The dictionary code into A's flags (a v20 member packed with the 64 KB
// window: any larger window decodes it the same).
template <Kind kind, int code, int host = 0>
Bytes DictionaryCode() {
  Base base = TwoMembers(kind);
  uint8_t* flags = base.image.bytes.data() + base.a + kFlagsAt;
  flags[0] = static_cast<uint8_t>((flags[0] & 0x1F) | code << 5);
  base.image.bytes[base.a + kHostAt] = host;
  RefreshHeaderCheck(&base.image, base.a);
  return base.image.bytes;
}

template <uint32_t position>
Bytes AuthenticityAt() {
  ArchiveLayout layout;
  layout.archiveFlags = ArchiveAuthenticity;
  Base base = TwoMembers(Kind::kStored, layout);
  // 0: a hundred bytes past the end of the file.
  const uint32_t at = position != 0 ? position : static_cast<uint32_t>(base.image.bytes.size() + 100);
  PatchLe32(&base.image, base.image.mainHeaderPos + kMainAvPositionAt, at);
  RefreshHeaderCheck(&base.image, base.image.mainHeaderPos);
  return base.image.bytes;
}

// The archive comment block's header size, its check made to match.
template <uint16_t headerSize>
Bytes ArchiveCommentSize() {
  ArchiveLayout layout;
  layout.archiveComment = "the archive comment";
  Base base = TwoMembers(Kind::kStored, layout);
  const size_t comment = base.image.mainHeaderPos + kMainHeaderSize;
  SetHeaderSize(&base.image, comment, headerSize);
  RefreshHeaderCheck(&base.image, comment);
  return base.image.bytes;
}

Bytes FileCommentSizeBeyond() {
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  WriterMember a = StoredMember("A.TXT", kZeros);
  CommentLayout comment;
  comment.text = "file comment";
  comment.unpackedSizeField = 0xFFFF;
  SetFileComment(&a, comment, WriterFormat::kCurrent);
  AddMember(&image, a);
  AddMember(&image, StoredMember("B.TXT", kSecond));
  return image.bytes;
}

Bytes OldCommentSizeBeyond() {
  ArchiveLayout layout;
  layout.archiveComment = "old comment";
  Base base = TwoMembers(Kind::kOld, layout);
  PatchLe16(&base.image, kOldMainHeaderSize, 0xFFFF);  // the comment's 16-bit size
  return base.image.bytes;
}

Bytes OldHeaderSizeBeyond() {
  Base base = TwoMembers(Kind::kOld, ArchiveLayout{}, "c");
  PatchLe16(&base.image, base.a + kOldHeaderSizeAt, 0xFFFF);
  return base.image.bytes;
}

Bytes MainHeaderSizeBeyond() {
  Base base = TwoMembers(Kind::kStored);
  SetHeaderSize(&base.image, base.image.mainHeaderPos, 0xFFFF);
  RefreshHeaderCheck(&base.image, base.image.mainHeaderPos);
  return base.image.bytes;
}

Bytes LastDataBeyond() {
  Base base = TwoMembers(Kind::kStored);
  SetDataSize(&base.image, base.b, 1000);
  return base.image.bytes;
}

template <Kind kind, uint8_t version>
Bytes Version() {
  return PatchedA(kind, kind == Kind::kOld ? kOldVersionAt : kVersionAt, 1, version);
}

const std::string kEndShort = "Unexpected end of archive";
const std::string kUnknownAv = "\r\nUnknown authenticity information format";

const Picture kOldOnlyB{{"B.TXT", kSecond}};

const FieldCase kFieldCases[] = {
    {"name size beyond its header with a matching check",
     [] { return PatchedA(Kind::kStored, kNameLengthAt, 2, 60); }, kListed, {}, kTestedBoth, kExtractedBoth,
     kBothGood},
    // A cut name would stand for another file: x writes nothing under it.
    {"name size 65535 cut to 79",
     [] { return PatchedA(Kind::kStored, kNameLengthAt, 2, 0xFFFF, false); },
     {0, {" A.TXT: file header broken", "B.TXT"}, {}}, {},
     {0, {" A.TXT: file header broken", kTestedA, kTestedB, "All OK"}, {}},
     {1, {" A.TXT: file header broken", "Cannot create OUT\\A.TXT", kExtractedB, "Total errors: 1"}, {"All OK"}},
     kOnlyB},
    {"file header size beyond the end of the file",
     [] { return PatchedA(Kind::kStored, kHeaderSizeAt, 2, 0xFFFF); }, {0, {"A.TXT", kEndShort}, {"B.TXT"}}, {},
     {3, {kCrcA, kEndShort, "Total errors: 1"}, {"B.TXT"}}, {3, {kCrcA, kEndShort, "Total errors: 1"}, {"B.TXT"}},
     {}},
    {"main header size beyond the end of the file", MainHeaderSizeBeyond, kNoMembersListed, {}, kNoFiles, kNoFiles,
     {}},
    {"last member's data beyond the end of the file", LastDataBeyond, {0, {"B.TXT", kEndShort}, {}}, {},
     {0, {kTestedA, kTestedB, kEndShort, "All OK"}, {}},
     {0, {kExtractedB, kEndShort, "All OK"}, {}}, kBothGood},
    {"old format header size beyond the end of the file", OldHeaderSizeBeyond, {0, {"A.TXT"}, {"B.TXT"}}, {},
     {3, {kCrcA, "Total errors: 1"}, {"B.TXT"}}, {3, {kCrcA, "Total errors: 1"}, {"B.TXT"}}, {}},

    {"needed version 0", Version<Kind::kV20, 0>, {0, {"m3a 0.0", "B.TXT"}, {}}, {}, kUnknownA, kUnknownA, kOnlyB},
    {"needed version 12", Version<Kind::kV20, 12>, {0, {"m3a 1.2"}, {}}, {}, kUnknownA, kUnknownA, kOnlyB},
    {"needed version 21", Version<Kind::kV20, 21>, {0, {"m3a 2.1"}, {}}, {}, kUnknownA, kUnknownA, kOnlyB},
    {"needed version 255", Version<Kind::kV20, 255>, {0, {"m3a 25.5"}, {}}, {}, kUnknownA, kUnknownA, kOnlyB},
    {"needed version 13 is accepted", Version<Kind::kV15, 13>, {0, {"m3a 1.3"}, {}}, {},
     {0, {kTestedA, "All OK"}, {}}, {0, {"All OK"}, {}}, {{"A.TXT", PackedText()}, {"B.TXT", kSecond}}},
    {"old format version byte 0", Version<Kind::kOld, 0>, kNoMembersListed, {}, kNoFiles, kNoFiles, {}},
    {"old format version byte 1", Version<Kind::kOld, 1>, {0, {"m0a 1.0", "B.TXT"}, {}}, {}, kUnknownA, kUnknownA,
     kOldOnlyB},
    {"old format version byte 20", Version<Kind::kOld, 20>, {0, {"m0a 1.0", "B.TXT"}, {}}, {}, kUnknownA, kUnknownA,
     kOldOnlyB},
    {"old format version byte 21", Version<Kind::kOld, 21>, kNoMembersListed, {}, kNoFiles, kNoFiles, {}},

    {"v20 dictionary code 1", DictionaryCode<Kind::kV20, 1>, {0, {"m3b 2.0"}, {}}, {}, {0, {kTestedA, "All OK"}, {}},
     {0, {"All OK"}, {}}, {{"A.TXT", PackedText()}, {"B.TXT", kSecond}}},
    {"v20 dictionary code 2", DictionaryCode<Kind::kV20, 2>, {0, {"m3c 2.0"}, {}}, {}, {0, {kTestedA, "All OK"}, {}},
     {0, {"All OK"}, {}}, {{"A.TXT", PackedText()}, {"B.TXT", kSecond}}},
    {"v20 dictionary code 3", DictionaryCode<Kind::kV20, 3>, {0, {"m3d 2.0"}, {}}, {}, {0, {kTestedA, "All OK"}, {}},
     {0, {"All OK"}, {}}, {{"A.TXT", PackedText()}, {"B.TXT", kSecond}}},
    {"v20 dictionary code 4", DictionaryCode<Kind::kV20, 4>, {0, {"m3e 2.0"}, {}}, {}, {0, {kTestedA, "All OK"}, {}},
     {0, {"All OK"}, {}}, {{"A.TXT", PackedText()}, {"B.TXT", kSecond}}},
    {"v20 dictionary code 5", DictionaryCode<Kind::kV20, 5>, {0, {"m3  2.0"}, {}}, {}, {0, {kTestedA, "All OK"}, {}},
     {0, {"All OK"}, {}}, {{"A.TXT", PackedText()}, {"B.TXT", kSecond}}},
    {"v20 dictionary code 6", DictionaryCode<Kind::kV20, 6>, {0, {"m3  2.0"}, {}}, {}, {0, {kTestedA, "All OK"}, {}},
     {0, {"All OK"}, {}}, {{"A.TXT", PackedText()}, {"B.TXT", kSecond}}},
    {"v20 dictionary code 7 on a file", DictionaryCode<Kind::kV20, 7>, {0, {"m3  2.0"}, {}}, {},
     {0, {kTestedA, "All OK"}, {}}, {0, {"All OK"}, {}}, {{"A.TXT", PackedText()}, {"B.TXT", kSecond}}},
    {"v20 dictionary code 7 from another host", DictionaryCode<Kind::kV20, 7, 3>, {0, {".D....", "m3  2.0"}, {}}, {},
     {0, {MemberLine("Testing     ", "A.TXT"), kTestedB, "All OK"}, {}},
     {0, {MemberLine("Creating    ", "A.TXT", false), "All OK"}, {}}, {{"A.TXT/", ""}, {"B.TXT", kSecond}}},
    {"v15 dictionary code 4", DictionaryCode<Kind::kV15, 4>, {0, {"m3e 1.5"}, {}}, {}, {0, {kTestedA, "All OK"}, {}},
     {0, {"All OK"}, {}}, {{"A.TXT", PackedText()}, {"B.TXT", kSecond}}},
    {"v15 dictionary code 7 on a file", DictionaryCode<Kind::kV15, 7>, {0, {"m3  1.5"}, {}}, {},
     {0, {kTestedA, "All OK"}, {}}, {0, {"All OK"}, {}}, {{"A.TXT", PackedText()}, {"B.TXT", kSecond}}},

    {"authenticity block past the end", AuthenticityAt<0>, {0, {kUnknownAv, "B.TXT"}, {}}, {},
     {0, {kUnknownAv, kTestedB, "All OK"}, {}}, {0, {kUnknownAv, "All OK"}, {}}, kBothGood},
    {"authenticity position 2G less one", AuthenticityAt<0x7FFFFFFF>, {0, {kUnknownAv, "B.TXT"}, {}}, {},
     {0, {kUnknownAv, kTestedB, "All OK"}, {}}, {0, {kUnknownAv, "All OK"}, {}}, kBothGood},
    {"authenticity position 2G", AuthenticityAt<0x80000000>, {0, {kUnknownAv, "B.TXT"}, {}}, {},
     {0, {kUnknownAv, kTestedB, "All OK"}, {}}, {0, {kUnknownAv, "All OK"}, {}}, kBothGood},
    {"authenticity position 4G less one", AuthenticityAt<0xFFFFFFFF>, {0, {kUnknownAv, "B.TXT"}, {}}, {},
     {0, {kUnknownAv, kTestedB, "All OK"}, {}}, {0, {kUnknownAv, "All OK"}, {}}, kBothGood},

    {"archive comment size beyond the file", ArchiveCommentSize<0xFFFF>,
     {0, {"\r\nComment broken - skipped", "B.TXT"}, {"the archive comment"}}, {},
     {0, {"\r\nComment broken - skipped", kTestedB, "All OK"}, {"the archive comment"}},
     {0, {"\r\nComment broken - skipped", "All OK"}, {"the archive comment"}}, kBothGood},
    {"archive comment size below its block", ArchiveCommentSize<12>,
     {0, {"\r\nComment broken - skipped", "B.TXT"}, {"the archive comment"}}, {},
     {0, {"\r\nComment broken - skipped", kTestedB, "All OK"}, {"the archive comment"}},
     {0, {"\r\nComment broken - skipped", "All OK"}, {"the archive comment"}}, kBothGood},
    {"archive comment size 0", ArchiveCommentSize<0>,
     {0, {"\r\nComment broken - skipped", "B.TXT"}, {"the archive comment"}}, {},
     {0, {"\r\nComment broken - skipped", kTestedB, "All OK"}, {"the archive comment"}},
     {0, {"\r\nComment broken - skipped", "All OK"}, {"the archive comment"}}, kBothGood},
    {"file comment size beyond its header", FileCommentSizeBeyond, {0, {"B.TXT"}, {"file comment"}},
     {"\r\nFile comment broken - skipped"}, kTestedBoth, kExtractedBoth, kBothGood},
    {"old format comment size beyond the header", OldCommentSizeBeyond, {0, {"old comment", "B.TXT"}, {}}, {},
     {0, {"old comment", kTestedB, "All OK"}, {}}, {0, {"old comment", "All OK"}, {}},
     {{"A.TXT", kOldData}, {"B.TXT", kSecond}}},
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.what; }

class FieldEdge : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldEdge, EndsWithItsOutcome) {
  const FieldCase& c = GetParam();
  RunCommands(c.build(), c.listing, c.vSays, c.test, c.extract, c.extracted);
}

// A dictionary code above 0 on a version-2.0 member needs the paged
// window; on a machine without room for it the run ends with "Not enough
// memory" and leaves neither the member's output nor the member list's
// temporary file (the list spills before that decoder starts).
TEST(FieldEdgeMemory, LargeDictionaryWithoutRoomEndsTheRun) {
  ProgramDir dir;
  const Bytes archive = DictionaryCode<Kind::kV20, 1>();
  dir.Write("E.ZOK", std::string(archive.begin(), archive.end()));
  dir.MakeDirectory("OUT");
  const auto before = FolderPicture(dir);
  RunOptions o;
  o.args = {"x", "-y", "E.ZOK", "A.TXT", "B.TXT", "OUT\\"};
  o.noInput = true;
  o.killAfterSeconds = 60;
  o.env = {{"ZOK_MEMORY", "130000"}, {"ZOK_EMS", "none"}};
  const RunResult r = dir.Run("dezok", o);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 8) << r.out;
  EXPECT_TRUE(Contains(r.out, "Not enough memory"));
  EXPECT_EQ(FolderPicture(dir), before) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Edges, FieldEdge, ::testing::ValuesIn(kFieldCases), NameFromWhat{});

}  // namespace
