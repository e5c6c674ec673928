// Injected faults reach the caller as their DOS errors, on the call they
// name, once or from then on.
#include "tests/platform/fixture.h"

namespace {

// One call of a kind: true when it succeeded, the error in *err otherwise.
using Attempt = bool (*)(DosError* err);

// A file handle kept open across the attempts of one case.
DosHandle openFile = kNoHandle;

// One row of the fault table. An attempt reaches the call under test once before its result is
// known, so the second attempt meets the second call of that kind. Helper calls of other kinds
// inside an attempt have their own counts and do not shift this one.
struct FaultCase {
  const char* what;
  DosCall call;
  Attempt attempt;
};

const FaultCase kFaultCases[] = {
    {"open", DosCall::kOpen,
     [](DosError* e) {
       // The close shares the error variable but is another kind of call, so an armed open fault
       // leaves it alone.
       DosHandle h = DosOpen("F.TXT", DosAccess::kRead, DosShare::kDenyNone, e);
       return h != kNoHandle && DosClose(h, e);
     }},
    {"create", DosCall::kCreate,
     [](DosError* e) {
       // The file stays behind on success, because creating over it only truncates it and the next
       // attempt can succeed again.
       DosHandle h = DosCreate("NEW.TXT", 0, e);
       return h != kNoHandle && DosClose(h, e);
     }},
    {"create new", DosCall::kCreateNew,
     [](DosError* e) {
       DosHandle h = DosCreateNew("NEW.TXT", 0, e);
       DosError ignored;
       // The name has to be gone before the next attempt, or that one would fail because the file
       // exists and not because of the fault.
       return h != kNoHandle && DosClose(h, e) && DosDelete("NEW.TXT", &ignored);
     }},
    {"read", DosCall::kRead, [](DosError* e) { char c[2]; return DosRead(openFile, c, 2, e) >= 0; }},
    {"write", DosCall::kWrite, [](DosError* e) { return DosWrite(openFile, "w", 1, e) == 1; }},
    {"seek", DosCall::kSeek, [](DosError* e) { return DosSeek(openFile, 0, DosSeekFrom::kStart, e) == 0; }},
    {"close", DosCall::kClose,
     [](DosError* e) {
       DosError ignored;
       // Opening through a separate error variable leaves the caller's error to the close alone.
       DosHandle h = DosOpen("F.TXT", DosAccess::kRead, DosShare::kDenyNone, &ignored);
       const bool ok = DosClose(h, e);
       if (!ok) DosClose(h, &ignored);  // still open after the failed close
       return ok;
     }},
    {"delete", DosCall::kDelete,
     [](DosError* e) {
       DosError ignored;
       // The file is made afresh, so the delete has something to remove and can fail only through
       // the injected fault.
       DosHandle h = DosCreate("DEL.TXT", 0, &ignored);
       DosClose(h, &ignored);
       return DosDelete("DEL.TXT", e);
     }},
    {"make directory", DosCall::kMakeDirectory,
     [](DosError* e) {
       DosError ignored;
       const bool ok = DosMakeDirectory("DIR", e);
       // Removing the directory lets the next attempt make it again; after a failed attempt there
       // is nothing to remove and that error is dropped.
       DosRemoveDirectory("DIR", &ignored);
       return ok;
     }},
    {"set file time", DosCall::kSetFileTime, [](DosError* e) { return DosSetFileTime(openFile, 0x21000000, e); }},
};

class Faults : public PlatformTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    dir_.Write("F.TXT", "0123456789");
  }
  // Opens the shared handle without counting as a call of the kind tested.
  void OpenShared() {
    DosError err;
    // Read and write access lets the read, write, seek and file time attempts share this handle,
    // while the open and close attempts open the same file a second time beside it.
    openFile = DosOpen("F.TXT", DosAccess::kReadWrite, DosShare::kCompatible, &err);
    ASSERT_NE(openFile, kNoHandle);
  }
  void TearDown() override {
    DosError err;
    if (openFile != kNoHandle) DosClose(openFile, &err);
    // The handle is a global, so it is reset to keep the next case from closing a number that is
    // no longer its own.
    openFile = kNoHandle;
    PlatformTest::TearDown();
  }
};

TEST_P(Faults, TheNthCallFailsOnce) {
  OpenShared();
  // Armed only after the shared open, which would otherwise be call 1 in the "open" case. With
  // count 2 and no persistence, attempt 1 passes, attempt 2 gets the error and attempt 3 passes.
  FailDosCallForTests(GetParam().call, 2, DosError::kWriteProtect, false);
  DosError err = DosError::kNone;
  EXPECT_TRUE(GetParam().attempt(&err)) << "first call";
  err = DosError::kNone;
  EXPECT_FALSE(GetParam().attempt(&err)) << "second call";
  EXPECT_EQ(err, DosError::kWriteProtect);
  EXPECT_TRUE(GetParam().attempt(&err)) << "third call";
}

TEST_P(Faults, APersistentFaultStays) {
  OpenShared();
  // Count 1 with the last argument true makes the fault start at the first call and hold for the
  // later ones.
  FailDosCallForTests(GetParam().call, 1, DosError::kGeneralFailure, true);
  for (int i = 0; i < 3; ++i) {
    DosError err = DosError::kNone;
    EXPECT_FALSE(GetParam().attempt(&err)) << "call " << i + 1;
    EXPECT_EQ(err, DosError::kGeneralFailure);
  }
}

INSTANTIATE_TEST_SUITE_P(Platform, Faults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST_F(PlatformTest, ShortReadsAndTheStandardHandlesAreNotCounted) {
  dir_.Write("F.TXT", "0123456789");
  DosError err = DosError::kNone;
  DosHandle h = DosOpen("F.TXT", DosAccess::kRead, DosShare::kDenyWrite, &err);
  // The first argument picks the read and the second its length, where -1 stands for half. Of the
  // 10 bytes, read 1 gives 8 / 2 = 4, read 2 gives 1, and read 3 gets the remaining 5.
  ShortenDosReadForTests(1, -1, false);
  ShortenDosReadForTests(2, 1, false);
  // This write fault is persistent from the first call, so the writes below succeed only because
  // their handles are exempt.
  FailDosCallForTests(DosCall::kWrite, 1, DosError::kAccessDenied, true);
  char buf[16];
  EXPECT_EQ(DosRead(h, buf, 8, &err), 4);  // half of those asked
  EXPECT_EQ(DosRead(h, buf, 8, &err), 1);
  EXPECT_EQ(DosRead(h, buf, 8, &err), 5);  // the rest, in full
  // Writes to standard error and the dropping devices do not count as
  // file writes.
  EXPECT_EQ(DosWrite(3, "x", 1, &err), 1);
  EXPECT_EQ(DosWrite(kStdErr, "", 0, &err), 0);
  DosClose(h, &err);
}

TEST_F(PlatformTest, FaultsFromTheEnvironment) {
  dir_.Write("F.TXT", "0123456789");
  // Rules are separated by commas: a call, its count, then an error number or a short length, with
  // "always" making it persistent. The unknown word, the short open without a length and the seek
  // with count 0 have no effect.
  setenv("ZOK_FAIL", "read:2:30,write:1:29:always,read:3:short=2,bogus,open:1:short,seek:0:5", 1);
  // The reset follows setenv so that the layer takes up the new rules.
  ResetPlatformForTests();
  DosError err = DosError::kNone;
  DosHandle h = DosOpen("F.TXT", DosAccess::kReadWrite, DosShare::kCompatible, &err);
  ASSERT_NE(h, kNoHandle);  // the malformed open rule was ignored
  char buf[16];
  EXPECT_EQ(DosRead(h, buf, 3, &err), 3);
  EXPECT_EQ(DosRead(h, buf, 3, &err), -1);
  EXPECT_EQ(err, static_cast<DosError>(30));
  // Two rules for reads work side by side: read 2 fails with error 30, and read 3 is cut from 3
  // bytes to 2.
  EXPECT_EQ(DosRead(h, buf, 3, &err), 2);
  EXPECT_EQ(DosSeek(h, 0, DosSeekFrom::kStart, &err), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(DosWrite(h, "x", 1, &err), -1);
    EXPECT_EQ(err, static_cast<DosError>(29));
  }
  DosClose(h, &err);
}

}  // namespace
