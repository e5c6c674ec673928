// The shipped sample archive (samples/sample.zok, packed by zokpack from
// samples/content) extracts to exactly the files it was made from.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/extract_e2e/e2e.h"

namespace {

// Finds the samples through the path of this source file, copies the archive into a program
// directory, runs dezok there and compares three extracted files byte for byte with their
// originals.
std::string SourceRoot() {
  std::string here = __FILE__;  // .../tests/extract_e2e/sample_test.cpp
  // Each pass cuts one trailing component: the file name, then extract_e2e, then tests, which
  // leaves the root above them.
  for (int up = 0; up < 3; ++up) here = here.substr(0, here.find_last_of('/'));
  return here;
}

// A file that cannot be opened reads as an empty string, so the test checks for empty before it
// compares.
std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Sample, ExtractsToItsContent) {
  ProgramDir dir;
  const std::string samples = SourceRoot() + "/samples";
  const std::string archive = ReadHost(samples + "/sample.zok");
  ASSERT_FALSE(archive.empty()) << samples;
  dir.Write("SAMPLE.ZOK", archive);
  const RunResult r = dir.Run("dezok", {"x", "SAMPLE.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n All OK")));
  for (const char* name : {"README.TXT", "DOCS/GUIDE.TXT", "DATA/TABLE.DAT"}) {
    const std::string expected = ReadHost(samples + "/content/" + name);
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(dir.Read(name), expected) << name;
  }
}

}  // namespace
