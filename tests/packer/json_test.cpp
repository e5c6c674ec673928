// zokpack list --json: parses, agrees with dezok's own listing, keeps
// hostile names intact, and stays JSON when the reader fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "tests/packer/packer_fixture.h"
#include "writer/volumes.h"
#include "writer/writer.h"

namespace {

using namespace packer_test;

// Copies by iterator, so zero bytes in an archive image do not cut the string short.
std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// name, unpacked, packed, CRC, method, version, encrypted
using Row = std::tuple<std::string, long, long, unsigned long, int, int, bool>;

// The members of "dezok v -v": a name line, then the figures line.
std::vector<Row> DezokRows(const std::string& out) {
  // Groups: 1 the mark before the name, '*' when encrypted; 2 the name; 3 and 4 the unpacked and
  // packed sizes; 5 the CRC; 6 the method; 7 and 8 the two digits of the version. A match takes
  // the line end before the name but not the one after the figures, which the next member's match
  // needs as its start.
  static const std::regex kMember(
      "\r\n([ *])([^\r\n]+)\r\n {12} +(\\d+) +(\\d+) +(?:Split|\\d+%) +\\S+ \\S+ +\\S+ +([0-9A-F]{8})  m(\\d). (\\d)\\.(\\d)");
  std::vector<Row> rows;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), kMember); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    // Turned into the units of the JSON listing: the CRC is read as hexadecimal, and version "2.0"
    // becomes 2 * 10 + 0 = 20.
    rows.emplace_back(m[2].str(), std::stol(m[3].str()), std::stol(m[4].str()), std::stoul(m[5].str(), nullptr, 16),
                      std::stoi(m[6].str()), std::stoi(m[7].str()) * 10 + std::stoi(m[8].str()), m[1].str() == "*");
  }
  return rows;
}

// dezok lists each part of a member split over volumes; the JSON listing
// has one entry per member: its packed sizes summed, the last part's CRC.
std::vector<Row> MergeParts(const std::vector<Row>& parts) {
  // Only neighbouring rows of the same name are joined, so two separate members of one name in a
  // row would be merged as well. For parts (A, 900, 400, crc1) and (A, 900, 300, crc2) the result
  // is (A, 900, 700, crc2); the unpacked size, method, version and encryption mark stay those of
  // the first part.
  std::vector<Row> rows;
  for (const Row& part : parts) {
    // The test for empty comes first because back() on an empty vector is undefined.
    if (!rows.empty() && std::get<0>(rows.back()) == std::get<0>(part)) {
      std::get<2>(rows.back()) += std::get<2>(part);
      std::get<3>(rows.back()) = std::get<3>(part);
    } else {
      rows.push_back(part);
    }
  }
  return rows;
}

// Takes the fields in the order of Row, so the two listings compare with ==, which also requires
// the members in the same order.
std::vector<Row> JsonRows(const json& document) {
  std::vector<Row> rows;
  for (const json& m : document["members"]) {
    rows.emplace_back(m["name"].get<std::string>(), m["unpackedSize"].get<long>(), m["packedSize"].get<long>(),
                      m["crc"].get<unsigned long>(), m["method"].get<int>(), m["version"].get<int>(),
                      m["encrypted"].get<bool>());
  }
  return rows;
}

// Packs one tree in several ways and reads each archive twice, through zokpack's JSON and through
// dezok's text; the two must give equal rows.
TEST(PackerJson, MatchesDezokListing) {
  const std::vector<std::vector<std::string>> packings = {
      {"-m3"},
      {"-m5", "-s", "-v", "6K"},
      {"-m2", "-V15", "-pword", "-v", "9K"},
      {"-m1", "--old"},
  };
  for (const auto& options : packings) {
    // Names the packing by its first two options, such as "-m5 -s", in a failure message.
    SCOPED_TRACE(options[0] + (options.size() > 1 ? " " + options[1] : ""));
    ProgramDir dir;
    MakeTree(dir);
    std::vector<std::string> args = options;
    args.push_back("OUT.ZOK");
    args.push_back(dir.HostPath("TREE"));
    ASSERT_EQ(dir.Run("zokpack", args).status, 0);
    const json document = ListJson(dir, "OUT.ZOK");
    // No password is given, even for the archive packed with -pword: the listing must work without
    // it.
    const RunResult listed = dir.Run("dezok", {"v", "-v", "OUT.ZOK"});
    ASSERT_EQ(listed.status, 0) << listed.out;
    const std::vector<Row> expected = DezokRows(listed.out);
    // A floor on the rows found, so that a pattern which no longer fits dezok's output is not
    // taken for agreement.
    EXPECT_GE(expected.size(), 9u) << listed.out;
    EXPECT_EQ(JsonRows(document), MergeParts(expected));
    int volumes = 0;
    // The first letter is left out of the search so that "Volume " and "volume " both count.
    for (size_t at = listed.out.find("olume "); at != std::string::npos; at = listed.out.find("olume ", at + 1)) ++volumes;
    // With no volume mentioned in dezok's text there is nothing to compare, and the count in the
    // JSON is left unchecked.
    if (volumes > 0) {
      EXPECT_EQ(document["volumes"].size(), static_cast<size_t>(volumes));
    }
  }
}

// Sets the header fields by hand to values unlike one another, so that a field read from the wrong
// place shows up.
TEST(PackerJson, EveryHeaderFieldOfAMember) {
  ProgramDir dir;
  WriterMember m = StoredMember("DIR\\A.TXT", "hello");
  // DOS times count seconds in steps of two, so an even second is needed for the time to come back
  // unchanged.
  m.modifiedTime = DosDateTime(2001, 9, 30, 23, 58, 46);
  m.fileAttributes = 0x21;
  m.hostSystem = 3;
  // The header holds the method as a digit character, and the listing must give the number 2. The
  // data stays the plain "hello", which does no harm as the member is only listed, not extracted.
  m.method = '2';
  m.dictionaryCode = 1;
  ArchiveLayout layout;
  // The quotes and the line end must be escaped in the JSON and come back the same once parsed.
  layout.archiveComment = "Our \"comment\"\r\n";
  dir.Write("A.ZOK", AsString(BuildArchive(layout, {DirectoryMember("DIR"), m})));
  const json d = ListJson(dir, "A.ZOK");
  ASSERT_EQ(d["members"].size(), 2u) << d.dump();
  EXPECT_EQ(d["archive"], "A.ZOK");
  EXPECT_EQ(d["volumes"][0]["format"], "current");
  EXPECT_EQ(d["volumes"][0]["comment"]["text"], "Our \"comment\"\r\n");
  const json& dirEntry = d["members"][0];
  EXPECT_TRUE(dirEntry["directory"].get<bool>());
  const json& file = d["members"][1];
  EXPECT_EQ(file["name"], "DIR\\A.TXT");
  EXPECT_EQ(file["unpackedSize"], 5);
  EXPECT_EQ(file["crc"], FormatCrc32(reinterpret_cast<const uint8_t*>("hello"), 5));
  EXPECT_EQ(file["method"], 2);
  // Not set above, so this is the version StoredMember gives.
  EXPECT_EQ(file["version"], 20);
  EXPECT_EQ(file["dictionaryKiB"], 128);
  EXPECT_EQ(file["attributes"], 0x21);     // as stored
  EXPECT_EQ(file["dosAttributes"], 0x20);  // as extracted: another host's become the normal ones
  EXPECT_EQ(file["hostSystem"], 3);
  EXPECT_FALSE(file.contains("host"));  // the format names no system for the codes
  EXPECT_EQ(file["modified"], "2001-09-30T23:58:46");
  EXPECT_FALSE(file["encrypted"].get<bool>());
  EXPECT_FALSE(file["directory"].get<bool>());
}

// Each name is checked in two forms: name, the text in UTF-8, and nameBytes, the bytes as stored.
TEST(PackerJson, HostileNamesSurvive) {
  ProgramDir dir;
  // raw is what goes into the header, in code page 437; utf8 is what the listing must show. The
  // stored byte 0x81, for instance, must appear as the two bytes C3 BC.
  struct Name {
    std::string raw;
    std::string utf8;
  };
  const std::vector<Name> names = {
      {"QUOTE\"BACK.TXT", "QUOTE\"BACK.TXT"},
      {std::string("CTL\x01\x1b[31m\x7f\x09.TXT"), std::string("CTL\x01\x1b[31m\x7f\x09.TXT")},
      {"\x81\xE1\xA4\x9C.TXT", "\xC3\xBC\xC3\x9F\xC3\xB1\xC2\xA3.TXT"},  // u-umlaut, sharp s, n-tilde, pound
      {"BOX\xC9\xCD\xBB.TXT", "BOX\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.TXT"},
      {"}{\"],:.TXT", "}{\"],:.TXT"},
  };
  std::vector<WriterMember> members;
  for (const Name& n : names) members.push_back(StoredMember(n.raw, "x"));
  dir.Write("H.ZOK", AsString(BuildArchive(ArchiveLayout{}, members)));
  const RunResult r = dir.Run("zokpack", {"list", "--json", "H.ZOK"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Control bytes are escaped: none stands raw in the output.
  for (char c : r.out) {
    // Line feeds are allowed because the output itself may contain them. A control byte from a
    // name has to arrive as an escape.
    if (c != '\n') {
      EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << r.out;
    }
  }
  const std::vector<json> documents = ParseDocuments(r.out);
  ASSERT_EQ(documents.size(), 1u);
  const json& list = documents[0]["members"];
  // Fatal on a mismatch, because the loop below indexes the list by the position in names.
  ASSERT_EQ(list.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(list[i]["name"].get<std::string>(), names[i].utf8) << i;
    std::string raw;
    // The bytes come as numbers and are put together again, so that a caller can recover the exact
    // stored name whatever the conversion to UTF-8 did.
    for (const json& b : list[i]["nameBytes"]) raw.push_back(static_cast<char>(b.get<int>()));
    EXPECT_EQ(raw, names[i].raw) << i;
  }
}

TEST(PackerJson, FailuresStayJson) {
  ProgramDir dir;
  dir.Write("GOOD.ZOK", AsString(BuildArchive(ArchiveLayout{}, {StoredMember("A.TXT", "a")})));
  dir.Write("PLAIN.TXT", std::string(200, 'p'));
  // One good archive and two bad ones in one run: each must give its own document in the order of
  // the arguments, so the failure on the second must not stop the third.
  const RunResult r = dir.Run("zokpack", {"list", "--json", "GOOD.ZOK", "MISSING.ZOK", "PLAIN.TXT"});
  EXPECT_EQ(r.status, 1);
  const std::vector<json> documents = ParseDocuments(r.out);
  ASSERT_EQ(documents.size(), 3u) << r.out;
  EXPECT_EQ(documents[0]["members"].size(), 1u);
  EXPECT_EQ(documents[1]["archive"], "MISSING.ZOK");
  EXPECT_EQ(documents[1]["error"], "cannot open");
  EXPECT_EQ(documents[2]["error"], "not a ZOK archive");
  EXPECT_NE(r.err.find("Cannot open MISSING.ZOK"), std::string::npos) << r.err;  // the reader's own message

  // A read that fails inside the reader ends the run: an error object, the
  // reader's status, its message on standard error.
  RunOptions failing;
  failing.args = {"list", "--json", "GOOD.ZOK"};
  failing.env["ZOK_FAIL"] = "read:2:5";
  const RunResult fatal = dir.Run("zokpack", failing);
  // Only a failure is required here, not a particular number, as the status comes from the reader.
  EXPECT_NE(fatal.status, 0);
  const std::vector<json> errorDocuments = ParseDocuments(fatal.out);
  // Output cut off half way would not parse, so the one document shows that the JSON was closed
  // properly even though the run ended early.
  ASSERT_EQ(errorDocuments.size(), 1u) << fatal.out;
  EXPECT_EQ(errorDocuments[0]["archive"], "GOOD.ZOK");
  EXPECT_TRUE(errorDocuments[0].contains("error"));
  EXPECT_NE(fatal.err.find("Read error"), std::string::npos) << fatal.err;
}

TEST(PackerJson, VolumeSetIsFollowed) {
  ProgramDir dir;
  VolumeSetLayout layout;
  layout.firstName = dir.HostPath("SET.ZOK");
  // 700 bytes of data cannot fit in two volumes of 300, so A.TXT must run over at least three.
  layout.capacity = 300;
  const VolumeSet set =
      BuildVolumeSet(layout, {StoredMember("A.TXT", std::string(700, 'a')), StoredMember("B.TXT", "b")});
  // No prefix is needed, as firstName is already a full host path.
  ASSERT_TRUE(SaveVolumeSet(set, ""));
  const json d = ListJson(dir, "SET.ZOK");
  ASSERT_EQ(d["volumes"].size(), set.names.size()) << d.dump();
  EXPECT_EQ(d["format"], 1);
  // One entry per member; A.TXT in parts, one per volume.
  ASSERT_EQ(d["members"].size(), 2u) << d.dump();
  const json& a = d["members"][0];
  EXPECT_EQ(a["name"], "A.TXT");
  EXPECT_EQ(a["packedSize"], 700);
  EXPECT_EQ(a["unpackedSize"], 700);
  EXPECT_EQ(a["crc"], FormatCrc32(reinterpret_cast<const uint8_t*>(std::string(700, 'a').data()), 700));
  // The entry stands for the joined member, so the mark of a part that goes on in the next volume
  // must be gone, both here and from the flags below.
  EXPECT_FALSE(a["splitAfter"].get<bool>());
  EXPECT_EQ(a["flags"].get<int>() & FileSplitAfter, 0);
  // A.TXT is expected to touch the whole set, with B.TXT placed after its end in the last volume.
  ASSERT_EQ(a["parts"].size(), set.names.size());
  long total = 0;
  for (size_t i = 0; i < a["parts"].size(); ++i) {
    // Volumes are numbered from 0, in the order of the set.
    EXPECT_EQ(a["parts"][i]["volume"], static_cast<int>(i));
    total += a["parts"][i]["packedSize"].get<long>();
  }
  EXPECT_EQ(total, 700);
  EXPECT_EQ(d["members"].back()["name"], "B.TXT");
  EXPECT_EQ(d["members"].back()["volume"], static_cast<int>(set.names.size()) - 1);
}

// An archive named in UTF-8 (in a folder so named too) is listed, its
// volumes followed; a name without a code page 437 form cannot be opened.
TEST(PackerJson, ArchiveNamedInUtf8) {
  ProgramDir dir;
  dir.Write("IN/a.txt", ProseText(900, 1));
  dir.Write("IN/b.txt", ProseText(900, 2));
  dir.MakeDirectory("Ünter");
  ASSERT_EQ(dir.Run("zokpack", {"-v", "400", "Ünter/Grüße.zok", "IN"}).status, 0);
  // The later volumes take the case of the given extension: ".zok" leads to ".z00".
  ASSERT_TRUE(dir.Exists("Ünter/Grüße.z00"));
  const json d = ListJson(dir, "Ünter/Grüße.zok");
  EXPECT_EQ(d["archive"], "Ünter/Grüße.zok");
  EXPECT_FALSE(d.contains("error")) << d.dump();
  EXPECT_GE(d["volumes"].size(), 3u);
  // The folder IN and its two files; the parts over several volumes do not add entries.
  EXPECT_EQ(d["members"].size(), 3u);
  // The same bytes under another name, so the failure below is due to the name and not to the
  // contents.
  dir.Write("日本.zok", dir.Read("Ünter/Grüße.zok"));
  const RunResult other = dir.Run("zokpack", {"list", "--json", "日本.zok"});
  EXPECT_EQ(other.status, 1);
  // Searched in the raw text, so this also fixes the spelling without a space after the colon.
  EXPECT_NE(other.out.find("\"error\":\"cannot open\""), std::string::npos) << other.out;
}

// A truncated archive, a damaged header and a missing volume: the members
// read so far, then the fault as the document's "error", status 1.
TEST(PackerJson, StructuralFaultsAreErrorsInTheDocument) {
  // Longer than the 1000 bytes of a volume in the last case, and large enough that cutting 100
  // bytes off the archive still leaves B.TXT's header whole.
  const std::string text(3000, 't');
  // error is a part of the message, so a row can leave out details such as an offset.
  struct FaultCase {
    const char* title;
    std::function<void(const ProgramDir&)> make;
    std::string archive;
    std::vector<std::string> members;  // names listed before the fault
    std::string error;
  };
  const std::vector<FaultCase> cases = {
      {"cut inside a member's data",
       [&](const ProgramDir& d) {
         ArchiveImage image;
         BeginArchive(&image, ArchiveLayout{});
         AddMember(&image, StoredMember("A.TXT", "alpha"));
         AddMember(&image, StoredMember("B.TXT", text));
         // Only the end of B.TXT's data is lost. Its header was read in full, so B.TXT is still
         // listed before the error.
         Truncate(&image, image.bytes.size() - 100);
         d.Write("CUT.ZOK", AsString(image.bytes));
       },
       "CUT.ZOK", {"A.TXT", "B.TXT"}, "truncated: volume 0 (CUT.ZOK) ends inside the data of its last member"},
      {"cut inside a file header",
       [&](const ProgramDir& d) {
         ArchiveImage image;
         BeginArchive(&image, ArchiveLayout{});
         AddMember(&image, StoredMember("A.TXT", "alpha"));
         const size_t second = AddMember(&image, StoredMember("B.TXT", text));
         // AddMember returns where the header starts, so 20 bytes of B.TXT's header remain; that
         // is too little to list it, and A.TXT stands alone.
         Truncate(&image, second + 20);
         d.Write("CUT.ZOK", AsString(image.bytes));
       },
       "CUT.ZOK", {"A.TXT"}, "truncated: volume 0 (CUT.ZOK) ends inside a file header"},
      {"a header that fails its check",
       [&](const ProgramDir& d) {
         ArchiveImage image;
         BeginArchive(&image, ArchiveLayout{});
         AddMember(&image, StoredMember("A.TXT", "alpha"));
         // The check fails but the header's sizes still lead to the next one, so the listing is
         // expected to go on and show B.TXT and C.TXT as well as the error.
         BreakHeaderCheck(&image, AddMember(&image, StoredMember("B.TXT", "bravo")));
         AddMember(&image, StoredMember("C.TXT", "charlie"));
         d.Write("BAD.ZOK", AsString(image.bytes));
       },
       "BAD.ZOK", {"A.TXT", "B.TXT", "C.TXT"}, "damaged header: the file header at offset"},
      {"a header that breaks the size rules",
       [&](const ProgramDir& d) {
         ArchiveImage image;
         BeginArchive(&image, ArchiveLayout{});
         AddMember(&image, StoredMember("A.TXT", "alpha"));
         // A size of 3 is refused outright, so unlike the failed check above this ends the listing
         // before B.TXT.
         SetHeaderSize(&image, AddMember(&image, StoredMember("B.TXT", "bravo")), 3);
         d.Write("BAD.ZOK", AsString(image.bytes));
       },
       "BAD.ZOK", {"A.TXT"}, "breaks the size rules"},
      {"a missing volume",
       [&](const ProgramDir& d) {
         VolumeSetLayout layout;
         // A bare name, so that the error text holds "SET.Z00" without a folder; the directory is
         // given to SaveVolumeSet instead.
         layout.firstName = "SET.ZOK";
         layout.capacity = 1000;
         const VolumeSet set = BuildVolumeSet(layout, {StoredMember("A.TXT", "alpha"), StoredMember("B.TXT", text)});
         // With three volumes or more, the one removed below lies inside the set and not at its
         // end.
         ASSERT_GE(set.names.size(), 3u);
         ASSERT_TRUE(SaveVolumeSet(set, d.Path() + "/"));
         std::filesystem::remove(d.HostPath(set.names[1]));
       },
       "SET.ZOK", {"A.TXT", "B.TXT"}, "missing volume: volume 1 (SET.Z00) cannot be opened"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.title);
    ProgramDir dir;
    c.make(dir);
    const RunResult r = dir.Run("zokpack", {"list", "--json", c.archive});
    EXPECT_EQ(r.status, 1) << r.out;
    const std::vector<json> documents = ParseDocuments(r.out);
    ASSERT_EQ(documents.size(), 1u) << r.out;
    const json& d = documents[0];
    EXPECT_EQ(d["format"], 1);
    std::vector<std::string> names;
    for (const json& m : d["members"]) names.push_back(m["name"]);
    EXPECT_EQ(names, c.members) << r.out;
    // Fatal, because the next line reads the key and needs it to exist.
    ASSERT_TRUE(d.contains("error")) << r.out;
    EXPECT_NE(d["error"].get<std::string>().find(c.error), std::string::npos) << r.out;
  }
}

}  // namespace
