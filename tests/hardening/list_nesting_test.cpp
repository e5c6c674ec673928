// List files that nest deeply or hold one endless line: exclusion lists
// naming further exclusion lists hundreds deep and back to the first, and
// member and exclusion lists of a single line without a line end. Each run
// ends with its expected outcome and leaves only what it extracted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/extract_e2e/e2e.h"
#include "tests/hardening/edge_run.h"
#include "writer/writer.h"

namespace {

std::string Name(int i) { return "L" + std::to_string(i) + ".LST"; }

// Exclusion lists L0.LST .. L<depth-1>.LST, each excluding *.X<i> and
// naming the next; the last names `last`.
void WriteChain(const ProgramDir& dir, int depth, const std::string& last) {
  for (int i = 0; i < depth; ++i) {
    std::string text = "*.X";
    text += std::to_string(i);
    text += "\r\n";
    if (i + 1 < depth) {
      text += '@';
      text += Name(i + 1);
    } else {
      text += last;
    }
    text += "\r\n";
    dir.Write(Name(i), text);
  }
}

void WriteArchive(const ProgramDir& dir, const std::vector<std::string>& names) {
  std::vector<WriterMember> members;
  for (const std::string& n : names) members.push_back(StoredMember(n, "content of " + n));
  const Bytes bytes = BuildArchive(ArchiveLayout{}, members);
  dir.Write("E.ZOK", std::string(bytes.begin(), bytes.end()));
}

TEST(ListNesting, HundredsDeepEndsWhenTheHandlesRunOut) {
  ProgramDir dir;
  WriteArchive(dir, {"KEEP.TXT"});
  WriteChain(dir, 300, "@L0.LST");
  const auto before = FolderPicture(dir);
  const RunResult r = RunGuarded(dir, {"l", "-x@L0.LST", "E.ZOK"});
  EXPECT_EQ(r.status, 6) << r.out;
  const size_t at = r.out.find("Cannot open L");
  ASSERT_NE(at, std::string::npos) << r.out;
  // Every list open in the chain holds a handle: the chain breaks at a
  // depth near the machine's count of handles, not at once.
  EXPECT_GE(std::atoi(r.out.c_str() + at + 13), 15) << r.out;
  EXPECT_FALSE(Contains(r.out, "KEEP.TXT"));
  EXPECT_EQ(FolderPicture(dir), before);
}

TEST(ListNesting, ACycleBackToAListInTheChainIsPassedOver) {
  for (const char* back : {"@L0.LST", "@l20.lst", "@.\\L39.LST"}) {
    SCOPED_TRACE(back);
    ProgramDir dir;
    WriteArchive(dir, {"A.X0", "B.X39", "C.X20", "KEEP.TXT", "D.X40"});
    WriteChain(dir, 40, back);
    const RunResult r = RunGuarded(dir, {"l", "-x@L0.LST", "E.ZOK"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "KEEP.TXT"));
    EXPECT_TRUE(Contains(r.out, "D.X40"));
    for (const char* excluded : {"A.X0", "B.X39", "C.X20"}) EXPECT_FALSE(Contains(r.out, excluded)) << excluded;
  }
}

// One line of 200,000 bytes without a blank, cut into names of 79 bytes,
// then the name A.TXT at the very end of the file, with no line end.
TEST(ListNesting, MemberListOfOneEndlessLine) {
  for (const char* command : {"t", "x"}) {
    SCOPED_TRACE(command);
    ProgramDir dir;
    WriteArchive(dir, {"B.TXT", "A.TXT", "C.TXT"});
    dir.Write("M.LST", std::string(200000, 'X') + " A.TXT");
    dir.MakeDirectory("OUT");
    const auto before = FolderPicture(dir);
    const RunResult r = RunGuarded(dir, {command, "E.ZOK", "@M.LST", "OUT\\"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "A.TXT"));
    EXPECT_TRUE(Contains(r.out, "All OK"));
    EXPECT_FALSE(Contains(r.out, "B.TXT"));
    EXPECT_FALSE(Contains(r.out, "C.TXT"));
    auto expected = before;
    if (std::string(command) == "x") expected["OUT/A.TXT"] = "content of A.TXT";
    EXPECT_EQ(FolderPicture(dir), expected) << "only the selected member, no temporary file";
  }
}

TEST(ListNesting, MemberListWithoutLineEnds) {
  ProgramDir dir;
  WriteArchive(dir, {"A.TXT", "B.TXT", "C.TXT"});
  dir.Write("M.LST", "C.TXT\tA.TXT");
  const RunResult r = RunGuarded(dir, {"t", "E.ZOK", "@M.LST"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, MemberLine("Testing     ", "A.TXT")));
  EXPECT_TRUE(Contains(r.out, MemberLine("Testing     ", "C.TXT")));
  EXPECT_FALSE(Contains(r.out, "B.TXT"));
}

// Masks of 79 bytes from one line of a million bytes: the exclusion list
// fills its part of the pool and the run ends there.
TEST(ListNesting, ExclusionListOfOneEndlessLineRunsOutOfMemory) {
  ProgramDir dir;
  WriteArchive(dir, {"A.TXT"});
  dir.Write("X.LST", std::string(1000000, 'M'));
  const auto before = FolderPicture(dir);
  const RunResult r = RunGuarded(dir, {"l", "-x@X.LST", "E.ZOK"});
  EXPECT_EQ(r.status, 8) << r.out;
  EXPECT_TRUE(Contains(r.out, "Not enough memory"));
  EXPECT_EQ(FolderPicture(dir), before);
}

}  // namespace
