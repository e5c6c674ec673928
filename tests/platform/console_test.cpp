// Standard input and output: keys and lines from a pipe and from a
// terminal, CR LF in text mode, and what a terminal is shown.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

#include "tests/platform/fixture.h"

namespace {

// Replaces host descriptor `fd` for the test's lifetime.
class Redirect {
 public:
  Redirect(int fd, int with) : fd_(fd), saved_(dup(fd)) { dup2(with, fd); }
  ~Redirect() {
    dup2(saved_, fd_);
    close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

// A pipe whose write end has `bytes` in it and is then closed.
int PipeWith(const std::string& bytes) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  EXPECT_EQ(write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(p[1]);
  return p[0];
}

TEST_F(PlatformTest, KeysFromAPipeAreBytesAndEndOfInputIsEsc) {
  int in = PipeWith(std::string("y\0H\r", 4));
  Redirect r(0, in);
  close(in);
  EXPECT_FALSE(DosStdInIsConsole());
  std::vector<int> keys;
  for (int i = 0; i < 6; ++i) keys.push_back(DosReadKey());
  EXPECT_EQ(keys, (std::vector<int>{'y', 0, 'H', '\r', 27, 27}));
}

TEST_F(PlatformTest, LinesFromAPipe) {
  int in = PipeWith("secret\r\nnext\nabcdef\ntail");
  Redirect r(0, in);
  close(in);
  char buf[80];
  EXPECT_EQ(DosReadLineNoEcho(buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "secret");
  EXPECT_EQ(DosReadLineNoEcho(buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "next");
  EXPECT_EQ(DosReadLineNoEcho(buf, 4), 3);  // the rest of the line is dropped
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(DosReadLineNoEcho(buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "tail");
  std::strcpy(buf, "unchanged");
  EXPECT_EQ(DosReadLineNoEcho(buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "unchanged");
}

// Output captured from handle 1 through a pipe.
std::string CaptureStdOut(const std::function<void()>& write) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  {
    Redirect r(1, p[1]);
    write();
  }
  close(p[1]);
  std::string out;
  char buf[256];
  ssize_t got;
  while ((got = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
  close(p[0]);
  return out;
}

TEST_F(PlatformTest, StandardOutputWritesCrLfInTextModeAndBytesInBinary) {
  DosError err = DosError::kNone;
  const std::string bytes("a\nb\r\n\x1b\x9b\0z", 9);
  std::string text = CaptureStdOut([&] { EXPECT_EQ(DosWrite(kStdOut, bytes.data(), 9, &err), 9); });
  EXPECT_EQ(text, std::string("a\r\nb\r\r\n\x1b\x9b\0z", 11));
  std::string binary = CaptureStdOut([&] {
    DosSetBinary(kStdOut, true);
    EXPECT_EQ(DosWrite(kStdOut, bytes.data(), 9, &err), 9);
    DosSetBinary(kStdOut, false);
  });
  EXPECT_EQ(binary, bytes);
  // Files are never translated.
  ASSERT_TRUE(WriteDos("F.TXT", "a\nb"));
  EXPECT_EQ(dir_.Read("F.TXT"), "a\nb");
}

TEST_F(PlatformTest, TerminalShowsControlBytesAsGlyphs) {
  Terminal term;
  DosError err = DosError::kNone;
  {
    Redirect r(1, term.slave());
    // An escape sequence, a C1 control (0x9B in CP437 is the cent sign), and
    // the bytes that keep their meaning: BEL, BS, TAB, CR, LF.
    const std::string bytes("A\x1b[31mB\x9b" "2J\x07\x08\tC\n\x00\x7f\xff", 18);
    EXPECT_EQ(DosWrite(kStdOut, bytes.data(), static_cast<uint32_t>(bytes.size()), &err), 18);
    // The same in binary mode, and a name as the directory search gives it.
    dir_.Write("\x1b[2J.TXT", "");
    DosFindData found;
    ASSERT_TRUE(DosFindFirst("*.TXT", 0, &found, &err));
    DosSetBinary(kStdOut, true);
    DosWrite(kStdOut, found.name, static_cast<uint32_t>(std::strlen(found.name)), &err);
    DosWrite(kStdOut, "\n", 1, &err);
    DosSetBinary(kStdOut, false);
  }
  EXPECT_EQ(term.Drain(),
            "A\xE2\x86\x90[31mB\xC2\xA2" "2J\x07\x08\tC\r\n \xE2\x8C\x82\xC2\xA0"
            "\xE2\x86\x90[2J.TXT\n");
}

TEST_F(PlatformTest, TerminalKeysAreRawWithExtendedKeysAsScanCodes) {
  Terminal term;
  termios before;
  tcgetattr(term.slave(), &before);
  Redirect r(0, term.slave());
  EXPECT_TRUE(DosStdInIsConsole());
  struct KeyCase {
    const char* typed;
    std::vector<int> keys;
  };
  const KeyCase kKeys[] = {
      {"q", {'q'}},
      {"\x1b", {27}},  // a lone Esc, at once
      {"\x1b[A", {0, 72}},
      {"\x1b[B\x1b[C\x1b[D", {0, 80, 0, 77, 0, 75}},
      {"\x1bOP\x1b[15~\x1b[24~", {0, 59, 0, 63, 0, 134}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[F", {0, 82, 0, 83, 0, 73, 0, 81, 0, 71, 0, 79}},
      {"\x1b[1;5C", {0, 77}},
      {"\x1b[99~z", {'z'}},  // an unknown sequence is dropped
      {"\x03\r\x7f", {3, 13, 8}},  // Ctrl-C is a key here; Enter is CR
  };
  for (const KeyCase& k : kKeys) {
    std::thread typist = term.TypeWhen([](tcflag_t l) { return (l & ICANON) == 0; }, k.typed);
    std::vector<int> got;
    for (size_t i = 0; i < k.keys.size(); ++i) got.push_back(DosReadKey());
    typist.join();
    EXPECT_EQ(got, k.keys) << k.typed + 1;
    termios after;
    tcgetattr(term.slave(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "terminal restored";
  }
  EXPECT_EQ(term.Drain(), "");  // nothing echoed
  // Bytes typed behind a key are not lost to a later read of the input.
  std::thread typist = term.TypeWhen([](tcflag_t l) { return (l & ICANON) == 0; }, "kxy\n");
  EXPECT_EQ(DosReadKey(), 'k');
  typist.join();
  char rest[8];
  DosError err = DosError::kNone;
  EXPECT_EQ(DosRead(kStdIn, rest, sizeof rest, &err), 3);
  EXPECT_EQ(std::string(rest, 3), "xy\n");
}

TEST_F(PlatformTest, PasswordLineOnATerminalHasNoEchoAndTakesBackspace) {
  Terminal term;
  Redirect r(0, term.slave());
  std::thread typist = term.TypeWhen([](tcflag_t l) { return (l & ECHO) == 0; }, "ab\x7f" "c\bd\r");
  char buf[80];
  EXPECT_EQ(DosReadLineNoEcho(buf, sizeof buf), 2);
  typist.join();
  EXPECT_STREQ(buf, "ad");
  EXPECT_EQ(term.Drain(), "");
}

}  // namespace
