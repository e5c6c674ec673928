// Each packer option makes what it says, read back by the JSON listing and
// by dezok; bad command lines and unreadable inputs give a clear error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/packer/packer_fixture.h"

namespace {

using namespace packer_test;

// One command line that has to fail. Both failure tests below run such rows the same way: args go
// to zokpack unchanged and the exit status must match exactly.
struct BadCase {
  std::vector<std::string> args;  // ARCHIVE and inputs included
  // Every row expects 2 except the one whose archive cannot be written, which expects 3.
  int status;
  // A fragment looked for anywhere in standard error, so a row can pin the telling words and leave
  // the rest of the message free.
  const char* message;
};

// One packing run that has to succeed. The options go before the archive name and the tree, and
// check receives the parsed listing once it is known to hold all five files.
struct OptionCase {
  const char* title;
  std::vector<std::string> options;
  // Filled only by the password row, since dezok needs the same password to test encrypted
  // members.
  std::vector<std::string> dezokSwitches;  // for dezok t
  std::function<void(const json&)> check;
};

// The file members of a listing (directories and continued parts left out).
std::vector<json> Files(const json& document) {
  // Listing order is kept, because the checks below pick files by index.
  std::vector<json> files;
  for (const json& m : document["members"]) {
    if (!m["directory"].get<bool>() && !m["splitBefore"].get<bool>()) files.push_back(m);
  }
  return files;
}

// Each row packs a new tree, inspects the listing with its own check and then has dezok test the
// archive, so a listing that looks right over unreadable data still fails.
TEST(PackerOptions, EachOptionMakesWhatItSays) {
  const std::vector<OptionCase> cases = {
      {"method", {"--method", "4"}, {}, [](const json& d) {
         // A member that packing does not make smaller is stored.
         for (const json& m : Files(d)) {
           // The empty file gives 0 < 0, which is false, so method 0 is expected for it even
           // though method 4 was asked for.
           const bool pays = m["packedSize"].get<int>() < m["unpackedSize"].get<int>();
           EXPECT_EQ(m["method"], pays ? 4 : 0) << m["name"];
           if (!pays) {
             // A member that grew would also count as not paying; demanding equal sizes here
             // catches it, as 7010 against 7000 would fail.
             EXPECT_EQ(m["packedSize"], m["unpackedSize"]) << m["name"];
           }
         }
         // The loop alone would accept an archive in which everything was stored. Requiring one
         // file to shrink below half shows that the method was really applied.
         EXPECT_LT(Files(d)[1]["packedSize"].get<int>(), Files(d)[1]["unpackedSize"].get<int>() / 2);
       }},
      {"store", {"-m0"}, {}, [](const json& d) {
         for (const json& m : Files(d)) EXPECT_EQ(m["packedSize"], m["unpackedSize"]);
       }},
      {"dictionary", {"-m3", "--dictionary=3"}, {}, [](const json& d) {
         for (const json& m : Files(d)) EXPECT_EQ(m["dictionaryKiB"], 512);
       }},
      {"member version", {"-m2", "-V", "15"}, {}, [](const json& d) {
         for (const json& m : Files(d)) EXPECT_EQ(m["version"], 15);
       }},
      {"solid", {"-m3", "--solid"}, {}, [](const json& d) {
         EXPECT_TRUE(d["volumes"][0]["solid"].get<bool>());
         const std::vector<json> files = Files(d);
         // The first file has no earlier one to continue from, so only the files after it carry
         // the flag, although the archive as a whole is marked solid.
         EXPECT_FALSE(files[0]["solid"].get<bool>());
         for (size_t i = 1; i < files.size(); ++i) EXPECT_TRUE(files[i]["solid"].get<bool>());
       }},
      {"password", {"-m3", "--password", "Secret"}, {"-pSecret"}, [](const json& d) {
         for (const json& m : Files(d)) EXPECT_TRUE(m["encrypted"].get<bool>());
       }},
      {"old format", {"-m3", "--old"}, {}, [](const json& d) {
         EXPECT_EQ(d["volumes"][0]["format"], "old");
       }},
      {"volumes", {"-m1", "--volume", "8K"}, {}, [](const json& d) {
         // The tree holds 59500 bytes, 7500 of them noise, so volumes of 8K leave room for several
         // even after packing.
         EXPECT_GE(d["volumes"].size(), 3u);
         for (const json& v : d["volumes"]) EXPECT_TRUE(v["volume"].get<bool>());
         // A member split over volumes is one entry with a part in each.
         bool split = false;
         // One member with two or more parts is enough; which member crosses a boundary depends on
         // the packed sizes and is not fixed here.
         for (const json& m : d["members"]) split = split || m["parts"].size() > 1;
         EXPECT_TRUE(split);
       }},
      {"authenticity", {"--av-archive", "Tree", "--av-creator", "Tests"}, {}, [](const json& d) {
         EXPECT_TRUE(d["volumes"][0]["authenticity"].get<bool>());
       }},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.title);
    // A new directory for each row keeps an archive from an earlier row from being mistaken for
    // this one's output.
    ProgramDir dir;
    MakeTree(dir);
    std::vector<std::string> args = c.options;
    args.push_back("OUT.ZOK");
    args.push_back(dir.HostPath("TREE"));
    const RunResult packed = dir.Run("zokpack", args);
    // A failed ASSERT leaves the whole test function, so the rows after a failed packing run are
    // not tried.
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.out, "");
    EXPECT_EQ(packed.err, "");  // silent when standard error is no terminal
    const json document = ListJson(dir, "OUT.ZOK");
    // ListJson returns an empty object when the listing is not a single document. Files indexes a
    // const document, where a missing key must not be looked up, so its presence is checked first.
    ASSERT_TRUE(document.contains("members")) << document.dump();
    // These are the five files of MakeTree, the empty one included; its folders are filtered out
    // by Files.
    EXPECT_EQ(Files(document).size(), 5u);
    c.check(document);
    std::vector<std::string> test = {"t", "-v"};
    test.insert(test.end(), c.dezokSwitches.begin(), c.dezokSwitches.end());
    test.push_back("OUT.ZOK");
    const RunResult tested = dir.Run("dezok", test);
    EXPECT_EQ(tested.status, 0) << tested.out;
    EXPECT_NE(tested.out.find("All OK"), std::string::npos) << tested.out;
  }
}

TEST(PackerOptions, SelfExtractingModuleStandsInFront) {
  ProgramDir dir;
  MakeTree(dir);
  // The module's 3000 bytes lie within the accepted 39 to 130989, and its single repeated letter
  // makes any change to the copied bytes show.
  dir.Write("MODULE.BIN", std::string(3000, 'M'));
  const RunResult packed = dir.Run("zokpack", {"-x", dir.HostPath("MODULE.BIN"), "-m2", "OUT.EXE", dir.HostPath("TREE")});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(dir.Read("OUT.EXE").substr(0, 3000), std::string(3000, 'M'));
  const json document = ListJson(dir, "OUT.EXE");
  // The archive must begin right behind the module, so the reported offset equals the module's
  // length.
  EXPECT_EQ(document["volumes"][0]["sfxOffset"], 3000);
  // No offset is passed to dezok; it has to find the archive behind the module by itself.
  const RunResult tested = dir.Run("dezok", {"t", "OUT.EXE"});
  EXPECT_EQ(tested.status, 0) << tested.out;
}

// The short, long and "=" forms of the options make the same archive.
TEST(PackerOptions, SpellingsAgree) {
  // All spellings pack the same tree in the same directory, so the input cannot be the cause of a
  // difference. The comparison also relies on encryption giving equal bytes for equal passwords.
  ProgramDir dir;
  MakeTree(dir);
  const std::vector<std::vector<std::string>> spellings = {
      {"--method", "5", "--dictionary", "2", "--solid", "--password", "pw"},
      {"-m5", "-d2", "-s", "-ppw"},
      {"--method=5", "--dictionary=2", "--solid", "--password=pw"},
      {"-m", "5", "-d", "2", "-s", "-p", "pw", "-q"},
  };
  std::vector<std::string> archives;
  // Taken by value because the archive and the tree are appended to it.
  for (std::vector<std::string> args : spellings) {
    args.push_back("OUT.ZOK");
    args.push_back(dir.HostPath("TREE"));
    const RunResult r = dir.Run("zokpack", args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Each run writes the same archive name, so the bytes are read before the next run replaces
    // them.
    archives.push_back(dir.Read("OUT.ZOK"));
  }
  // The last spelling adds -q, so this also shows that the switch leaves the archive unchanged.
  // The number printed on failure is the position in the table above.
  for (size_t i = 1; i < archives.size(); ++i) EXPECT_EQ(archives[i], archives[0]) << i;
}

TEST(PackerOptions, HelpAndVersion) {
  ProgramDir dir;
  const RunResult help = dir.Run("zokpack", {"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(help.out.rfind("Usage: zokpack", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--volume"), std::string::npos);
  EXPECT_EQ(dir.Run("zokpack", {"-h"}).out, help.out);
  const RunResult version = dir.Run("zokpack", {"--version"});
  EXPECT_EQ(version.status, 0);
  // The whole output is compared, newline included, so this line has to change along with the
  // program's version.
  EXPECT_EQ(version.out, "zokpack 1.0.0\n");
}


TEST(PackerOptions, BadCommandLinesAndInputsFailClearly) {
  // One directory serves all rows, since none of them may create an archive. A row that did leave
  // OUT.ZOK behind would make the later rows fail as well.
  ProgramDir dir;
  MakeTree(dir);
  // One byte below the smallest module accepted, 39; HUGE.BIN is one byte above the largest,
  // 130989.
  dir.Write("TINY.BIN", std::string(38, 'M'));
  dir.Write("HUGE.BIN", std::string(130990, 'M'));
  // Its 700 bytes pass the size check, so the --old row is refused for the marker missing at
  // offset 28 and not for the length.
  dir.Write("MODULE.BIN", std::string(700, 'M'));
  const std::string tree = dir.HostPath("TREE");
  // Some rows sit on either side of a limit: a volume size of 63 is a bad value, while 64 is
  // accepted as a value and fails only because the tree would need too many volumes. The row
  // ending in --method shows that options are still read after the archive name.
  const std::vector<BadCase> cases = {
      {{"--frobnicate", "OUT.ZOK", tree}, 2, "unknown option '--frobnicate'"},
      {{"-Z", "OUT.ZOK", tree}, 2, "unknown option '-Z'"},
      {{"--method", "6", "OUT.ZOK", tree}, 2, "bad value for --method: '6'"},
      {{"-m", "x", "OUT.ZOK", tree}, 2, "bad value for --method: 'x'"},
      {{"--dictionary=9", "OUT.ZOK", tree}, 2, "bad value for --dictionary"},
      {{"-V", "21", "OUT.ZOK", tree}, 2, "bad value for --format-version"},
      {{"-V", "14", "OUT.ZOK", tree}, 2, "(13, 15 or 20)"},
      {{"--version=15", "OUT.ZOK", tree}, 2, "'--version' takes no value"},
      {{"--old", "-V", "20", "OUT.ZOK", tree}, 2, "version 1.3 members only"},
      {{"--old", "-d", "4", "OUT.ZOK", tree}, 2, "version 2.0 members only"},
      {{"-V", "15", "-d", "1", "OUT.ZOK", tree}, 2, "version 2.0 members only"},
      {{"--jobs", "0", "OUT.ZOK", tree}, 2, "bad value for --jobs"},
      {{"--sfx", dir.HostPath("TINY.BIN"), "OUT.ZOK", tree}, 2, "39 to 130989 bytes only"},
      {{"--sfx", dir.HostPath("HUGE.BIN"), "OUT.ZOK", tree}, 2, "39 to 130989 bytes only"},
      {{"--old", "--sfx", dir.HostPath("MODULE.BIN"), "OUT.ZOK", tree}, 2, "\"ZSFX\" at offset 28"},
      {{"-v", "64", "OUT.ZOK", tree}, 2, "more than the 202 the names allow"},
      {{"--volume", "63", "OUT.ZOK", tree}, 2, "bad value for --volume"},
      {{"--volume", "1X", "OUT.ZOK", tree}, 2, "bad value for --volume"},
      {{"--volume", "9G", "OUT.ZOK", tree}, 2, "bad value for --volume"},
      {{"--solid=yes", "OUT.ZOK", tree}, 2, "takes no value"},
      {{"-sx", "OUT.ZOK", tree}, 2, "takes no value"},
      {{"OUT.ZOK", "--method"}, 2, "needs a value"},
      {{"--password=", "OUT.ZOK", tree}, 2, "empty value"},
      {{"--old", "--volume", "4K", "OUT.ZOK", tree}, 2, "current format only"},
      {{"--old", "--av-archive", "A", "OUT.ZOK", tree}, 2, "current format only"},
      {{"--av-version", "21", "OUT.ZOK", tree}, 2, "bad value for --av-version"},
      {{}, 2, "no archive named"},
      {{"OUT.ZOK"}, 2, "nothing to pack"},
      {{"list", "OUT.ZOK"}, 2, "list needs --json"},
      {{"list", "--json"}, 2, "list needs at least one archive"},
      {{"--sfx", dir.HostPath("NO/SUCH"), "OUT.ZOK", tree}, 2, "cannot read self-extracting module"},
      {{"NODIR/OUT.ZOK", tree}, 3, "cannot write 'NODIR/OUT.ZOK': No such file or directory"},
  };
  for (const BadCase& c : cases) {
    std::string shown;
    // Labels a failure with the command line; for the row without arguments it stays empty.
    for (const std::string& a : c.args) shown += a + " ";
    const RunResult r = dir.Run("zokpack", c.args);
    EXPECT_EQ(r.status, c.status) << shown;
    // The program's name has to open the error output, not merely occur in it.
    EXPECT_EQ(r.err.rfind("zokpack: ", 0), 0u) << shown << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << r.err;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_FALSE(dir.Exists("OUT.ZOK")) << shown;
  }
}

}  // namespace

namespace {

using namespace packer_test;

// Archive and file comments come from files; stored ones are read back as
// text by the listing, packed ones are shown by dezok.
TEST(PackerOptions, CommentsFromFiles) {
  // Method and version are kept as text because they go straight onto the command line; they are
  // turned into numbers only for comparison with the listing.
  struct CommentCase {
    const char* method;
    const char* version;
    bool old;  // the old format: archive comment stored or packed, file comments stored
  };
  for (const CommentCase& c : {CommentCase{"0", "20", false}, CommentCase{"3", "20", false},
                               CommentCase{"5", "15", false}, CommentCase{"0", "20", true},
                               CommentCase{"3", "20", true}}) {
    SCOPED_TRACE(std::string(c.method) + " " + c.version + (c.old ? " old" : ""));
    ProgramDir dir;
    MakeTree(dir);
    // The line ends are CR LF and must come back unchanged, whether the comment is stored or
    // packed.
    dir.Write("ARCHIVE.TXT", "Archive comment\r\nsecond line, second line\r\n");
    dir.Write("FILE.TXT", "About the guide\r\n");
    std::vector<std::string> args = {"-m2", "-V", c.version, "--comment", dir.HostPath("ARCHIVE.TXT"),
                                     "--comment-method", c.method, "--file-comment",
                                     "TREE/DOCS/GUIDE.TXT=" + dir.HostPath("FILE.TXT"), "OUT.ZOK", dir.HostPath("TREE")};
    if (c.old) {
      // The old format holds version 1.3 members.
      args[2] = "13";
      args.insert(args.begin(), "--old");
    }
    const RunResult packed = dir.Run("zokpack", args);
    ASSERT_EQ(packed.status, 0) << packed.err;
    const json d = ListJson(dir, "OUT.ZOK");
    const json& archiveComment = d["volumes"][0]["comment"];
    // Stays null if the guide is not listed, so the is_object assertion below catches a missing
    // member as well as a missing comment.
    json fileComment;
    for (const json& m : d["members"]) {
      // The command line names the member with forward slashes, while the listing shows
      // backslashes.
      if (m["name"] == "TREE\\DOCS\\GUIDE.TXT") {
        fileComment = m["comment"];
      } else {
        // Directories are checked here too: the comment may reach no member but the one named.
        EXPECT_TRUE(m["comment"].is_null()) << m["name"];
      }
    }
    ASSERT_TRUE(archiveComment.is_object()) << d.dump();
    ASSERT_TRUE(fileComment.is_object()) << d.dump();
    const bool packedComments = std::string(c.method) != "0";
    // With method 3 in the old format the archive comment is packed but the file comment is
    // stored; with method 3 in the current format both are packed.
    const bool packedFileComment = packedComments && !c.old;
    EXPECT_EQ(archiveComment["packed"].get<bool>(), packedComments);
    // Method and version of the comment are compared for the current format only.
    if (!c.old) {
      EXPECT_EQ(archiveComment["method"], std::stoi(c.method));
      EXPECT_EQ(archiveComment["version"], std::stoi(c.version));
    }
    EXPECT_EQ(archiveComment["text"], "Archive comment\r\nsecond line, second line\r\n");
    EXPECT_EQ(fileComment["packed"].get<bool>(), packedFileComment);
    EXPECT_EQ(fileComment["text"], "About the guide\r\n");
    const RunResult listed = dir.Run("dezok", {"v", "OUT.ZOK"});
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_NE(listed.out.find("second line, second line"), std::string::npos) << listed.out;
    // dezok shows stored file comments only.
    EXPECT_EQ(listed.out.find("About the guide") != std::string::npos, !packedFileComment) << listed.out;
  }
}

TEST(PackerOptions, BadCommentOptions) {
  ProgramDir dir;
  MakeTree(dir);
  dir.Write("C.TXT", "c");
  // One byte over the limit of 65000 named in the message.
  dir.Write("BIG.TXT", std::string(65001, 'b'));
  const std::string tree = dir.HostPath("TREE");
  // The last two rows differ in how far they get: the first lacks the NAME= part, while the second
  // is well formed but matches nothing in the tree.
  const std::vector<BadCase> cases = {
      {{"--comment", dir.HostPath("NONE.TXT"), "OUT.ZOK", tree}, 2, "cannot read comment file"},
      {{"--comment", dir.HostPath("BIG.TXT"), "OUT.ZOK", tree}, 2, "longer than 65000 bytes"},
      {{"--comment-method", "7", "OUT.ZOK", tree}, 2, "bad value for --comment-method"},
      {{"--file-comment", dir.HostPath("C.TXT"), "OUT.ZOK", tree}, 2, "wants NAME=FILE"},
      {{"--file-comment", "TREE/NOPE.TXT=" + dir.HostPath("C.TXT"), "OUT.ZOK", tree}, 2, "names no member"},
  };
  for (const BadCase& c : cases) {
    const RunResult r = dir.Run("zokpack", c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Even the mistake about a member's name, which depends on the inputs, must leave no archive
    // behind.
    EXPECT_FALSE(dir.Exists("OUT.ZOK")) << c.message;
  }
}

}  // namespace
