// A directory tree packed with each feature, and with the features that
// interact (solid with volumes, passwords with volumes), extracts with
// dezok to exactly the files it was made from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/packer/packer_fixture.h"

namespace {

using namespace packer_test;

// One round trip: how to pack, what to call the archive, and what dezok needs to open it. Password
// rows repeat the password in dezokSwitches.
struct TripCase {
  const char* title;
  std::vector<std::string> options;
  std::string archive = "OUT.ZOK";
  std::vector<std::string> dezokSwitches;
};

// Every row starts from a new directory, so the extracted files can only come from its own
// archive.
TEST(PackerRoundTrip, TreeExtractsIdentically) {
  const std::vector<TripCase> cases = {
      {"stored", {}, "OUT.ZOK", {}},
      {"method 1", {"-m1"}, "OUT.ZOK", {}},
      {"method 3", {"-m3"}, "OUT.ZOK", {}},
      {"method 5, largest window", {"-m5", "-d4"}, "OUT.ZOK", {}},
      {"version 1.5", {"-m4", "-V15"}, "OUT.ZOK", {}},
      {"version 1.3", {"-m2", "-V13"}, "OUT.ZOK", {}},
      {"solid", {"-m3", "-s"}, "OUT.ZOK", {}},
      {"solid version 1.5", {"-m3", "-s", "-V15"}, "OUT.ZOK", {}},
      {"password", {"-m3", "-pZok!pass"}, "OUT.ZOK", {"-pZok!pass"}},
      {"password version 1.5", {"-m3", "-V15", "-pold"}, "OUT.ZOK", {"-pold"}},
      {"password version 1.3", {"-m0", "-V13", "-pold"}, "OUT.ZOK", {"-pold"}},
      {"old format", {"-m3", "--old"}, "OUT.ZOK", {}},
      {"self-extracting", {"-m3", "--sfx", "MODULE.BIN"}, "OUT.EXE", {}},
      {"signed", {"-m3", "-A", "Tree", "-C", "Tests"}, "OUT.ZOK", {}},
      {"volumes stored", {"-v", "5000"}, "OUT.ZOK", {}},
      {"volumes packed", {"-m3", "-v", "6K"}, "OUT.ZOK", {}},
      {"solid volumes", {"-m5", "-s", "-v", "6K"}, "OUT.ZOK", {}},
      {"password volumes", {"-m3", "-v", "6K", "-pvol"}, "OUT.ZOK", {"-pvol"}},
      {"solid password volumes", {"-m2", "-s", "-v", "4K", "-pvol"}, "OUT.ZOK", {"-pvol"}},
      {"signed volumes", {"-m3", "-v", "8K", "-A", "Set"}, "OUT.ZOK", {}},
      {"self-extracting volumes", {"-m3", "-v", "8K", "--sfx", "MODULE.BIN"}, "OUT.EXE", {}},
  };
  for (const TripCase& c : cases) {
    SCOPED_TRACE(c.title);
    ProgramDir dir;
    const auto files = MakeTree(dir);
    // Written for every row but used only by the self-extracting ones. It lies outside TREE, so it
    // is never packed as a member.
    dir.Write("MODULE.BIN", std::string(700, 'M'));
    std::vector<std::string> args;
    // The table is built before any row's directory exists, so the module's plain name is replaced
    // by its real path here.
    for (const std::string& o : c.options) args.push_back(o == "MODULE.BIN" ? dir.HostPath(o) : o);
    args.push_back(c.archive);
    args.push_back(dir.HostPath("TREE"));
    const RunResult packed = dir.Run("zokpack", args);
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::vector<std::string> extract = {"x", "-y"};
    extract.insert(extract.end(), c.dezokSwitches.begin(), c.dezokSwitches.end());
    // Only the first name is given even for a volume set; dezok has to find the further volumes
    // itself.
    extract.push_back(c.archive);
    extract.push_back("OUT\\");
    const RunResult r = dir.Run("dezok", extract);
    EXPECT_EQ(r.status, 0) << r.out;
    std::map<std::string, std::string> expected;
    // Member names keep their leading TREE, so TREE/README.TXT is expected as OUT/TREE/README.TXT,
    // the form ReadTree returns.
    for (const auto& [name, bytes] : files) expected["OUT/" + name] = bytes;
    // Comparing whole maps catches missing, extra and altered files alike.
    EXPECT_EQ(ReadTree(dir, "OUT/TREE"), expected);
    // ReadTree collects regular files only, so the empty folder needs a check of its own.
    EXPECT_TRUE(dir.IsDirectory("OUT/TREE/NONE"));
  }
}

}  // namespace
