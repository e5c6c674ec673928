// The packer's command line signs an archive, or every volume of a set,
// with the texts it is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/authenticity/av_support.h"

namespace {

TEST_F(AvCase, ZokpackSignsWithTheGivenTexts) {
  dir.Write("A.TXT", kMemberText);
  // The time is free text: "today" must come back unchanged in the closing that dezok prints. The
  // expected closing takes true as its second argument here, and false in the volume test, which
  // passes no --av-modified.
  const RunResult pack = dir.Run("zokpack", {"--av-archive", "Packed by hand", "--av-time", "today", "--av-creator",
                                             "Someone", "--av-version", "0", "--av-packed", "--av-modified", "AV.ZOK",
                                             "A.TXT"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  const RunResult r = Dezok({"t", "AV.ZOK"});
  EXPECT_EQ(r.out, WholeOutput('t', "AV.ZOK", kOpenOk, Closing("Packed by hand", true, "today", "Someone")));
  EXPECT_EQ(r.status, 0);
}

TEST_F(AvCase, ZokpackSignsEveryVolume) {
  std::string text;
  // Multiplying by 7919 modulo the prime 10007 gives numbers that do not repeat over this range
  // (0, 7919, 5831, ...), so no two lines are equal.
  for (int i = 0; text.size() < 5000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  // The source sits in IN so that the TEXT.TXT read back below can only come from the extraction.
  dir.Write("IN/TEXT.TXT", text);
  const RunResult pack =
      dir.Run("zokpack", {"--av-archive", "Set", "--av-creator", "Me", "--av-time", AuthenticityLayout{}.timeText, "--volume", "2000", "SET.ZOK", dir.HostPath("IN/TEXT.TXT")});
  ASSERT_EQ(pack.status, 0) << pack.err;
  // The first volume keeps .ZOK; numbering starts at Z00 with the second.
  const std::vector<std::string> names = {"SET.ZOK", "SET.Z00", "SET.Z01"};
  for (const std::string& name : names) ASSERT_TRUE(dir.Exists(name)) << name;
  ASSERT_FALSE(dir.Exists("SET.Z02"));

  const RunResult r = Dezok({"x", "SET.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("TEXT.TXT"), text);
  // Each volume: verified when opened, its texts shown when left.
  const std::string open = Crlf(kOpenOk);
  const std::string close = Crlf(Closing("Set", false, AuthenticityLayout{}.timeText, "Me"));
  size_t at = 0;
  for (const std::string& name : names) {
    const size_t o = r.out.find(open, at);
    const size_t c = r.out.find(close, at);
    ASSERT_NE(o, std::string::npos) << name << r.out;
    ASSERT_NE(c, std::string::npos) << name << r.out;
    EXPECT_LT(o, c) << name;
    // Searching on from just past this closing makes the next volume supply its own pair.
    at = c + 1;
  }
  EXPECT_EQ(r.out.find(open, at), std::string::npos) << r.out;
}

}  // namespace
