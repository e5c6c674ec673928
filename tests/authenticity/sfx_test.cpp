// A self-extracting archive: the check covers the module in front of the
// archive, read in several 4,096-byte pieces.
#include <gtest/gtest.h>

#include <string>

#include "tests/authenticity/av_support.h"

namespace {

constexpr size_t kModuleBytes = 9000;  // three pieces of the check, the last one partial

struct SfxCase : AvCase {
  AuthenticityLayout av;
  Bytes Signed() const { return SignedArchive(av, true, {TheMember()}, MakeSfxModule(kModuleBytes, false)); }
};

TEST_F(SfxCase, VerifiesOverTheModule) {
  Save("AV.EXE", Signed());
  for (const char command : {'l', 't'}) {
    const RunResult r = Dezok({std::string(1, command), "AV.EXE"});
    EXPECT_EQ(r.out, WholeOutput(command, "AV.EXE", kOpenOk, Closing(av), "SFX Archive")) << command;
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(SfxCase, ChangedModuleFails) {
  for (const size_t offset : {size_t{0}, size_t{4095}, size_t{4096}, kModuleBytes - 1}) {
    Bytes bytes = Signed();
    bytes[offset] ^= 0x01;
    Save("AV.EXE", bytes);
    const RunResult r = Dezok({"l", "AV.EXE"});
    EXPECT_EQ(r.out, WholeOutput('l', "AV.EXE", kOpenFailed, "", "SFX Archive")) << "module byte " << offset;
  }
}

}  // namespace
