// Files through DOS handles: attributes, read-only as root, create only if
// new, the standard handles, dates and sharing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/process.h"
#include "tests/platform/fixture.h"

namespace {

TEST_F(PlatformTest, FileHandlesStartAtFiveAndCanSeek) {
  DosError err = DosError::kNone;
  DosHandle h = DosCreate("A.BIN", 0, &err);
  // Handles 0 to 4 are the standard ones, so the first file gets 5 and the next one opened beside
  // it gets 6.
  ASSERT_EQ(h, 5);
  EXPECT_EQ(DosWrite(h, "0123456789", 10, &err), 10);
  EXPECT_EQ(DosSeek(h, 3, DosSeekFrom::kStart, &err), 3);
  char buf[4] = {};
  EXPECT_EQ(DosRead(h, buf, 3, &err), 3);
  EXPECT_EQ(std::string(buf, 3), "345");
  // Offsets from the end are signed: 10 - 2 = 8, and one step on from there is 9.
  EXPECT_EQ(DosSeek(h, -2, DosSeekFrom::kEnd, &err), 8);
  EXPECT_EQ(DosSeek(h, 1, DosSeekFrom::kCurrent, &err), 9);
  EXPECT_EQ(DosFileLength(h, &err), 10);
  EXPECT_EQ(DosSeek(h, 0, DosSeekFrom::kCurrent, &err), 9);  // length did not move it
  EXPECT_EQ(DosRead(h, buf, 4, &err), 1);                    // short at the end
  EXPECT_EQ(DosRead(h, buf, 4, &err), 0);
  // The position is 10 here, so going back 20 would land before the start of the file; the seek
  // reports -1.
  EXPECT_EQ(DosSeek(h, -20, DosSeekFrom::kCurrent, &err), -1);
  // The lower-case name finds the file created as A.BIN, while the first handle is still open.
  DosHandle second = DosOpen("a.bin", DosAccess::kRead, DosShare::kDenyNone, &err);
  EXPECT_EQ(second, 6);
  EXPECT_TRUE(DosClose(h, &err));
  EXPECT_TRUE(DosClose(second, &err));
  EXPECT_FALSE(DosClose(h, &err));
  EXPECT_EQ(err, DosError::kInvalidHandle);
  EXPECT_EQ(DosRead(h, buf, 1, &err), -1);
  EXPECT_EQ(err, DosError::kInvalidHandle);
}

// The host does not hold root to a file's permission bits, so a refusal here has to come from the
// layer's own check of the attribute.
TEST_F(PlatformTest, ReadOnlyIsEnforcedEvenForRoot) {
  DosError err = DosError::kNone;
  // Created read-only, yet writable through the handle that made it.
  DosHandle h = DosCreateNew("RO.TXT", kAttrReadOnly, &err);
  ASSERT_NE(h, kNoHandle);
  // The attribute binds later opens, not the handle returned by the create, which lets a program
  // fill a file that it makes read-only.
  EXPECT_EQ(DosWrite(h, "kept", 4, &err), 4);
  ASSERT_TRUE(DosClose(h, &err));
  uint16_t attributes = 0;
  ASSERT_TRUE(DosGetAttributes("ro.txt", &attributes, &err));
  EXPECT_EQ(attributes & kAttrReadOnly, kAttrReadOnly);

  struct Refusal {
    const char* what;
    bool (*attempt)(DosError*);
  };
  const Refusal kRefusals[] = {
      {"open for writing", [](DosError* e) { return DosOpen("RO.TXT", DosAccess::kWrite, DosShare::kCompatible, e) != kNoHandle; }},
      {"open for both", [](DosError* e) { return DosOpen("RO.TXT", DosAccess::kReadWrite, DosShare::kCompatible, e) != kNoHandle; }},
      {"create over it", [](DosError* e) { return DosCreate("ro.txt", 0, e) != kNoHandle; }},
      {"delete it", [](DosError* e) { return DosDelete("RO.TXT", e); }},
  };
  for (const Refusal& r : kRefusals) {
    // Cleared on each pass so that an error left by the previous refusal cannot satisfy the check.
    err = DosError::kNone;
    EXPECT_FALSE(r.attempt(&err)) << r.what;
    EXPECT_EQ(err, DosError::kAccessDenied) << r.what;
  }
  // The contents show that the refused create failed before truncating the file.
  EXPECT_EQ(ReadDos("RO.TXT"), "kept");
  // With the attribute cleared, the same file can be overwritten and deleted again.
  ASSERT_TRUE(DosSetAttributes("RO.TXT", 0, &err));
  EXPECT_TRUE(WriteDos("RO.TXT", "new"));
  EXPECT_EQ(dir_.Read("RO.TXT"), "new");
  EXPECT_TRUE(DosDelete("RO.TXT", &err));
}

TEST_F(PlatformTest, AttributesRoundTripAndBadBitsAreRefused) {
  DosError err = DosError::kNone;
  ASSERT_TRUE(WriteDos("H.TXT", "", kAttrHidden | kAttrSystem | kAttrArchive));
  uint16_t a = 0;
  ASSERT_TRUE(DosGetAttributes("H.TXT", &a, &err));
  EXPECT_EQ(a, kAttrHidden | kAttrSystem | kAttrArchive);
  // Setting attributes replaces the whole set: hidden, system and archive are gone afterwards and
  // only read-only is left.
  ASSERT_TRUE(DosSetAttributes("H.TXT", kAttrReadOnly, &err));
  ASSERT_TRUE(DosGetAttributes("H.TXT", &a, &err));
  EXPECT_EQ(a, kAttrReadOnly);
  dir_.MakeDirectory("SUB");
  ASSERT_TRUE(DosGetAttributes("sub", &a, &err));
  EXPECT_EQ(a, kAttrDirectory);
  // The directory and volume bits cannot be given to a file, so that a
  // caller's retry without attributes is what creates it.
  for (uint16_t bad : {kAttrDirectory, kAttrVolume, uint16_t(kAttrDirectory | kAttrArchive)}) {
    EXPECT_EQ(DosCreateNew("X.TXT", bad, &err), kNoHandle);
    EXPECT_EQ(err, DosError::kAccessDenied);
    EXPECT_EQ(DosCreate("X.TXT", bad, &err), kNoHandle);
    EXPECT_FALSE(DosSetAttributes("H.TXT", bad, &err));
  }
  // Neither kind of refused create may leave an empty file behind.
  EXPECT_FALSE(dir_.Exists("X.TXT"));
  EXPECT_FALSE(DosGetAttributes("none.txt", &a, &err));
  EXPECT_EQ(err, DosError::kFileNotFound);
}

// The prepare step sets up the directory on the host before the DOS call is made, and the expected
// error also decides which path the test asks for.
struct CreateNewCase {
  const char* what;
  void (*prepare)(const ProgramDir&);
  DosError expected;
};

// Names match without regard to case, so out.txt blocks OUT.TXT although the host could hold both.
// A link counts as an existing name even when its target is missing, and so does a directory.
const CreateNewCase kCreateNewCases[] = {
    {"new name", [](const ProgramDir&) {}, DosError::kNone},
    {"existing file", [](const ProgramDir& d) { d.Write("OUT.TXT", "old"); }, DosError::kFileExists},
    {"existing in other case", [](const ProgramDir& d) { d.Write("out.txt", "old"); }, DosError::kFileExists},
    {"dangling link", [](const ProgramDir& d) { ASSERT_EQ(symlink("/nonexistent/zok", d.HostPath("OUT.TXT").c_str()), 0); },
     DosError::kFileExists},
    {"directory", [](const ProgramDir& d) { d.MakeDirectory("OUT.TXT"); }, DosError::kFileExists},
    {"missing parent", [](const ProgramDir&) {}, DosError::kPathNotFound},
};

class CreateNew : public PlatformTest, public ::testing::WithParamInterface<CreateNewCase> {};

TEST_P(CreateNew, TellsExistingNamesApart) {
  GetParam().prepare(dir_);
  DosError err = DosError::kNone;
  // Only the missing-parent row expects this error, so it selects the path through a directory
  // that was not made.
  const bool inMissing = GetParam().expected == DosError::kPathNotFound;
  DosHandle h = DosCreateNew(inMissing ? "NOPE\\OUT.TXT" : "OUT.TXT", 0, &err);
  if (GetParam().expected == DosError::kNone) {
    ASSERT_NE(h, kNoHandle);
    DosClose(h, &err);
    EXPECT_TRUE(dir_.Exists("OUT.TXT"));
  } else {
    EXPECT_EQ(h, kNoHandle);
    EXPECT_EQ(err, GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CreateNew, ::testing::ValuesIn(kCreateNewCases),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST_F(PlatformTest, CreateNeverWritesThroughALink) {
  ProgramDir outside;
  // The target does not exist yet, so a create that followed the link would make a new file in the
  // other directory; the check on "target" below would then fail.
  ASSERT_EQ(symlink(outside.HostPath("target").c_str(), dir_.HostPath("LINK.TXT").c_str()), 0);
  DosError err = DosError::kNone;
  // An ordinary create reports access denied for a link, where a create of a new name reports that
  // the file exists.
  EXPECT_EQ(DosCreate("LINK.TXT", 0, &err), kNoHandle);
  EXPECT_EQ(err, DosError::kAccessDenied);
  EXPECT_FALSE(outside.Exists("target"));
  // Deleting removes the link itself.
  EXPECT_TRUE(DosDelete("link.txt", &err));
  EXPECT_FALSE(dir_.Exists("LINK.TXT"));
}

TEST_F(PlatformTest, CreateTruncatesAndRenameMoves) {
  dir_.Write("F.TXT", "long old contents");
  EXPECT_TRUE(WriteDos("f.txt", "new"));
  EXPECT_EQ(dir_.Read("F.TXT"), "new");
  // The exact list shows that writing to f.txt reused F.TXT and left no second file differing only
  // in case.
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"D", "F.TXT"}));
  DosError err = DosError::kNone;
  dir_.Write("G.TXT", "g");
  // A rename does not replace an existing file, even one whose name is given in another case.
  EXPECT_FALSE(DosRename("F.TXT", "g.txt", &err));
  EXPECT_EQ(err, DosError::kAccessDenied);
  EXPECT_FALSE(DosRename("F.TXT", "D:\\F.TXT", &err));
  EXPECT_EQ(err, DosError::kNotSameDevice);
  EXPECT_FALSE(DosRename("NONE.TXT", "H.TXT", &err));
  EXPECT_EQ(err, DosError::kFileNotFound);
  EXPECT_TRUE(DosRename("f.txt", "H.TXT", &err));
  EXPECT_EQ(dir_.Read("H.TXT"), "new");
}

TEST_F(PlatformTest, FileTimeIsLocalAndSurvivesLaterWrites) {
  // 2001-02-03 04:05:06 local: date (21 << 9 | 2 << 5 | 3), time (4 << 11 | 5 << 5 | 3).
  const uint32_t stamp = uint32_t(21 << 9 | 2 << 5 | 3) << 16 | uint32_t(4 << 11 | 5 << 5 | 3);
  DosError err = DosError::kNone;
  DosHandle h = DosCreate("T.TXT", 0, &err);
  ASSERT_NE(h, kNoHandle);
  ASSERT_TRUE(DosSetFileTime(h, stamp, &err));
  // A write makes the host update the modification time, so the stamp has to outlast both this
  // write and the close.
  EXPECT_EQ(DosWrite(h, "after", 5, &err), 5);
  uint32_t got = 0;
  ASSERT_TRUE(DosGetFileTime(h, &got, &err));
  EXPECT_EQ(got, stamp);
  ASSERT_TRUE(DosClose(h, &err));
  struct stat st;
  // The host's own view is checked after the close, apart from what the handle reported. The C
  // library counts years from 1900 and months from 0, hence 101 and 1.
  ASSERT_EQ(stat(dir_.HostPath("T.TXT").c_str(), &st), 0);
  tm local = {};
  time_t t = st.st_mtime;
  localtime_r(&t, &local);
  EXPECT_EQ(local.tm_year, 101);
  EXPECT_EQ(local.tm_mon, 1);
  EXPECT_EQ(local.tm_mday, 3);
  EXPECT_EQ(local.tm_hour, 4);
  EXPECT_EQ(local.tm_min, 5);
  EXPECT_EQ(local.tm_sec, 6);
}

// A DOS date is local time; fields past their range carry into the next
// unit (month 0 and 13-15, day 0, hour 24-31, minute 60-63, second 62), as
// the C library's conversion carries them.
TEST_F(PlatformTest, FileTimeCarriesFieldsPastTheirRange) {
  // Raw field values as they are packed: the year counts from 1980 and the seconds are in units of
  // two.
  struct Fields {
    int year, month, day, hour, minute, twoSeconds;
  };
  // The first rows are ordinary dates, including both ends of the range, 1980 and 2107. Then month
  // 0 of 2000 becomes December 1999, month 13 becomes January 2001, day 0 of March 2000 becomes 29
  // February, and 30 February 2001 becomes 2 March. On 15 June, 31:63:62 becomes 08:04:02 on the
  // 16th.
  const Fields kCases[] = {
      {0, 1, 1, 0, 0, 0},      {44, 2, 29, 23, 59, 29}, {127, 12, 31, 23, 59, 29}, {20, 0, 1, 0, 0, 0},
      {20, 13, 1, 0, 0, 0},    {20, 15, 31, 0, 0, 0},   {20, 3, 0, 0, 0, 0},       {21, 2, 30, 0, 0, 0},
      {20, 6, 15, 24, 0, 0},   {20, 6, 15, 31, 63, 31}, {20, 3, 29, 2, 30, 0},     {20, 10, 25, 2, 30, 0},
  };
  for (const Fields& f : kCases) {
    // The largest values, such as month 15, hour 31 and minute 63, just fill their bits, so no
    // field spills into its neighbour while packing.
    const uint32_t stamp = uint32_t(f.year << 9 | f.month << 5 | f.day) << 16 |
                           uint32_t(f.hour << 11 | f.minute << 5 | f.twoSeconds);
    DosError err = DosError::kNone;
    const DosHandle h = DosCreate("T.TXT", 0, &err);
    ASSERT_NE(h, kNoHandle);
    ASSERT_TRUE(DosSetFileTime(h, stamp, &err));
    ASSERT_TRUE(DosClose(h, &err));
    struct stat st;
    ASSERT_EQ(stat(dir_.HostPath("T.TXT").c_str(), &st), 0);
    tm local = {};
    // Turns a year counted from 1980 into one counted from 1900: 20 becomes 100, the year 2000.
    local.tm_year = f.year + 80;
    local.tm_mon = f.month - 1;
    local.tm_mday = f.day;
    local.tm_hour = f.hour;
    local.tm_min = f.minute;
    local.tm_sec = f.twoSeconds * 2;
    // A negative value leaves it to mktime to decide whether summer time applies on that date.
    local.tm_isdst = -1;
    // mktime does the carrying itself, so the expected value follows the C library in whatever
    // time zone the test runs.
    EXPECT_EQ(st.st_mtime, mktime(&local)) << std::hex << stamp;
  }
}

// A handle knows where its file is, and skips seeks there; a handle whose
// descriptor another handle shares (duplicated, or put in its place) asks
// the host, since the other one moves the same position.
TEST_F(PlatformTest, SeeksFollowHandlesThatShareAPosition) {
  DosError err = DosError::kNone;
  const DosHandle h = DosCreate("P.BIN", 0, &err);
  ASSERT_NE(h, kNoHandle);
  EXPECT_EQ(DosWrite(h, "0123456789", 10, &err), 10);
  EXPECT_EQ(DosSeek(h, 0, DosSeekFrom::kCurrent, &err), 10);
  EXPECT_EQ(DosSeek(h, 4, DosSeekFrom::kStart, &err), 4);
  // The file is already at 4, so this seek may be skipped; the read of "45" shows that the
  // position is still right.
  EXPECT_EQ(DosSeek(h, 4, DosSeekFrom::kStart, &err), 4);
  char buf[4] = {};
  EXPECT_EQ(DosRead(h, buf, 2, &err), 2);
  EXPECT_EQ(std::string(buf, 2), "45");
  // The two bytes read moved the file from 4 to 6, so the remembered position has to advance with
  // reads as well.
  EXPECT_EQ(DosSeek(h, 6, DosSeekFrom::kStart, &err), 6);

  const DosHandle copy = DosDuplicateHandle(h, &err);
  ASSERT_NE(copy, kNoHandle);
  EXPECT_EQ(DosSeek(copy, 1, DosSeekFrom::kStart, &err), 1);
  // The first handle was last at 6, but the seek through the copy moved the shared position to 1,
  // and that is what it must report.
  EXPECT_EQ(DosSeek(h, 0, DosSeekFrom::kCurrent, &err), 1);
  EXPECT_EQ(DosRead(copy, buf, 2, &err), 2);
  // Reading two bytes through the copy moved the shared position from 1 to 3, so the first handle
  // continues at '3'.
  EXPECT_EQ(DosSeek(h, 3, DosSeekFrom::kStart, &err), 3);
  EXPECT_EQ(DosRead(h, buf, 1, &err), 1);
  EXPECT_EQ(buf[0], '3');

  // Another file put behind a handle that was at position 6 of this one.
  dir_.Write("Q.BIN", "abcdefghij");
  const DosHandle other = DosOpen("Q.BIN", DosAccess::kRead, DosShare::kDenyNone, &err);
  ASSERT_NE(other, kNoHandle);
  const DosHandle target = DosOpen("P.BIN", DosAccess::kRead, DosShare::kDenyNone, &err);
  ASSERT_NE(target, kNoHandle);
  EXPECT_EQ(DosSeek(target, 6, DosSeekFrom::kStart, &err), 6);
  EXPECT_EQ(DosRead(other, buf, 1, &err), 1);
  // The target now shares the descriptor of the other handle, which stands at 1 after one byte.
  // The 6 remembered from the old file no longer applies.
  ASSERT_TRUE(DosForceDuplicate(other, target, &err));
  EXPECT_EQ(DosSeek(target, 0, DosSeekFrom::kCurrent, &err), 1);
  // This seek has to reach the host. Were it skipped because of the stale 6, the next read through
  // the other handle would give 'b' and not 'g'.
  EXPECT_EQ(DosSeek(target, 6, DosSeekFrom::kStart, &err), 6);
  EXPECT_EQ(DosRead(other, buf, 1, &err), 1);
  EXPECT_EQ(buf[0], 'g');
  // Handles that share a descriptor are still closed one by one, and closing one must not
  // invalidate the rest.
  for (DosHandle x : {h, copy, other, target}) EXPECT_TRUE(DosClose(x, &err));
}

TEST_F(PlatformTest, SharingDenyWriteKeepsWritersOut) {
  dir_.Write("ARC.ZOK", "archive");
  DosError err = DosError::kNone;
  DosHandle reader = DosOpen("ARC.ZOK", DosAccess::kRead, DosShare::kDenyWrite, &err);
  ASSERT_NE(reader, kNoHandle);
  EXPECT_EQ(DosOpen("ARC.ZOK", DosAccess::kWrite, DosShare::kCompatible, &err), kNoHandle);
  EXPECT_EQ(err, DosError::kSharingViolation);
  // Creating over the file would truncate it, so it counts as writing and is refused, also under
  // the lower-case name.
  EXPECT_EQ(DosCreate("arc.zok", 0, &err), kNoHandle);
  EXPECT_EQ(err, DosError::kSharingViolation);
  // A second reader that denies writing gets in, because neither of the two writes.
  DosHandle other = DosOpen("ARC.ZOK", DosAccess::kRead, DosShare::kDenyWrite, &err);
  EXPECT_NE(other, kNoHandle);
  DosClose(other, &err);
  DosClose(reader, &err);
  // The denial ends with the last handle that holds it, so the file can be written once both
  // readers are closed.
  EXPECT_TRUE(WriteDos("ARC.ZOK", "x"));
}

TEST_F(PlatformTest, StandardHandlesAndMemory) {
  DosError err = DosError::kNone;
  // AUX and PRN (handles 3 and 4) take output and give no input.
  EXPECT_EQ(DosWrite(3, "x", 1, &err), 1);
  EXPECT_EQ(DosWrite(4, "x", 1, &err), 1);
  EXPECT_TRUE(DosIsCharacterDevice(3));
  char c;
  EXPECT_EQ(DosRead(4, &c, 1, &err), 0);
  // The major version is in the high byte and the minor in the low one: 0x16 is 22, which makes
  // 6.22.
  EXPECT_EQ(DosVersion(), 0x0616);
  EXPECT_EQ(DosCountryDateOrder(), 0);
  EXPECT_EQ(DosLargestFreeBlock(), 614400u);
  uint8_t* pool = DosReserveMemory(614400);
  ASSERT_NE(pool, nullptr);
  // The OR is zero only if both the first and the last byte of the block are zero.
  EXPECT_EQ(pool[0] | pool[614399], 0);
  EXPECT_EQ(DosLargestFreeBlock(), 0u);
  // The block above took the whole amount, so not even one byte can be reserved until it is
  // released.
  EXPECT_EQ(DosReserveMemory(1), nullptr);
  DosReleaseMemory(pool);
  EXPECT_EQ(DosLargestFreeBlock(), 614400u);
  EXPECT_EQ(DosReserveMemory(614401), nullptr);
}

TEST_F(PlatformTest, MachineSettingsComeFromTheEnvironment) {
  setenv("ZOK_MEMORY", "100000", 1);
  setenv("ZOK_DOS_VERSION", "2.11", 1);
  setenv("ZOK_DATE_ORDER", "1", 1);
  ResetPlatformForTests();
  EXPECT_EQ(DosLargestFreeBlock(), 100000u);
  // The minor part is read as a number of hundredths, so "2.11" gives 11, which is 0x0B.
  EXPECT_EQ(DosVersion(), 0x020B);
  EXPECT_EQ(DosCountryDateOrder(), 1);
  setenv("ZOK_DOS_VERSION", "3.3", 1);
  ResetPlatformForTests();
  // A single digit after the point counts as tens: "3.3" means 3.30, and 30 is 0x1E.
  EXPECT_EQ(DosVersion(), 0x031E);
  // The environment belongs to the whole process, so the settings are removed before other tests
  // run.
  unsetenv("ZOK_MEMORY");
  unsetenv("ZOK_DOS_VERSION");
  unsetenv("ZOK_DATE_ORDER");
}

}  // namespace
