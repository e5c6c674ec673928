// The bounds of the record: a stored record shorter than 305 bytes is read
// as far as it goes and zero-filled (the bytes after it in the file are not
// taken), and texts that fill their fields without a terminating zero are
// shown up to the field's end and no further. Whole output of l.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/authenticity/av_support.h"

namespace {

// A text of exactly `size` characters, ending in `last`.
std::string FieldFilling(size_t size, char first, char last) {
  std::string text;
  for (size_t i = 0; i + 1 < size; ++i) text += static_cast<char>(first + i % 26);
  return text + last;
}

const std::string kFullTime = FieldFilling(30, 'a', '!');
const std::string kFullArchive = FieldFilling(80, 'A', '#');
const std::string kFullCreator = FieldFilling(160, 'a', '$');

struct LimitCase {
  const char* what;
  uint8_t recordVersion;
  bool packed;
  size_t storedBytes;
  bool fullTexts;           // texts fill their fields; otherwise a short creator text
  std::string shownCreator;  // what the closing call shows after "by "
};

const LimitCase kLimits[] = {
    {"version 0, cut just after the creator text", 0, false, 148, false, "Me"},
    {"version 20, cut at a block boundary", 20, false, 160, false, "Me"},
    {"version 20, cut before its plain last byte", 20, false, 304, true, kFullCreator.substr(0, 159)},
    {"version 0 stored, full fields", 0, false, 305, true, kFullCreator},
    {"version 20 stored, full fields (last byte kept as read)", 20, false, 305, true, kFullCreator},
    {"version 0 packed, full fields", 0, true, 305, true, kFullCreator},
    {"version 20 packed, full fields", 20, true, 305, true, kFullCreator},
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

class RecordLimits : public AvCase, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RecordLimits, ShowsNothingBeyondTheRecord) {
  const LimitCase& c = GetParam();
  AuthenticityLayout av;
  av.recordVersion = c.recordVersion;
  av.packed = c.packed;
  av.storedBytes = c.storedBytes;
  av.timeText = c.fullTexts ? kFullTime : "noon";
  av.archiveText = c.fullTexts ? kFullArchive : "Cut";
  av.creatorText = c.fullTexts ? kFullCreator : "Me";
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  AddMember(&image, TheMember());
  SignArchive(&image, av);
  // Bytes after the record that a reader taking 305 bytes would pick up
  // (a block of a type the reader skips).
  WriterBlock after;
  after.hasData = true;
  after.data = Bytes(400, 'X');
  AddBlock(&image, after);
  Save("AV.ZOK", image.bytes);

  const RunResult r = Dezok({"l", "AV.ZOK"});
  EXPECT_EQ(r.out, WholeOutput('l', "AV.ZOK", kOpenOk, Closing(av.archiveText, false, av.timeText, c.shownCreator)))
      << c.what;
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Authenticity, RecordLimits, ::testing::ValuesIn(kLimits));

}  // namespace
