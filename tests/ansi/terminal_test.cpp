// Painting the screen model on a terminal: a small terminal of our own
// reads what the video layer sent and must show exactly the model's cells,
// and nothing but the layer's own sequences may appear, whatever the
// comment holds.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dezok/console/ansi.h"
#include "platform/video.h"

namespace {

// PC colour number from an ANSI one (and back: the table is its own inverse).
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint32_t Pack(const char* bytes, size_t length) {
  uint32_t packed = 0;
  for (size_t k = 0; k < length; ++k) packed |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])) << (8 * k);
  return packed;
}

// A terminal that knows what the layer may send: CUP (H), SGR (m) with 0,
// 5, 30-37, 90-97, 40-47, scroll region (r), line feed and carriage return
// (scrolling at the bottom of the region), bell, the cursor query (6n) and
// UTF-8 glyphs. Anything else fails the test.
struct MirrorTerminal {
  int rows;
  int columns;
  std::vector<uint32_t> glyph;      // per cell: its UTF-8 bytes packed, first byte lowest
  std::vector<uint8_t> attribute;   // per cell, PC layout
  int row = 0;
  int column = 0;
  uint8_t current = 0x07;
  int top = 0;
  int bottom;
  std::string problem;

  // Rows below the model's hold earlier text ('~' on 0x5A) that no drawing
  // may touch.
  MirrorTerminal(int r, int c) : rows(r), columns(c), glyph(r * c, ' '), attribute(r * c, 0x07), bottom(r - 1) {
    for (int k = kVideoRows * c; k < r * c; ++k) {
      glyph[k] = '~';
      attribute[k] = 0x5A;
    }
  }

  void Scroll(int lines) {
    for (int n = 0; n < lines; ++n) {
      for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < columns; ++x) {
          glyph[y * columns + x] = glyph[(y + 1) * columns + x];
          attribute[y * columns + x] = attribute[(y + 1) * columns + x];
        }
      }
      for (int x = 0; x < columns; ++x) {
        glyph[bottom * columns + x] = ' ';
        attribute[bottom * columns + x] = 0x07;
      }
    }
  }

  void Sgr(const std::vector<int>& params) {
    for (int p : params) {
      if (p == 0) {
        current = 0x07;
      } else if (p == 5) {
        current |= 0x80;
      } else if (p >= 30 && p <= 37) {
        current = static_cast<uint8_t>((current & 0xF0) | kAnsiToPc[p - 30]);
      } else if (p >= 90 && p <= 97) {
        current = static_cast<uint8_t>((current & 0xF0) | 0x08 | kAnsiToPc[p - 90]);
      } else if (p >= 40 && p <= 47) {
        current = static_cast<uint8_t>((current & 0x8F) | kAnsiToPc[p - 40] << 4);
      } else {
        problem += "SGR " + std::to_string(p) + "; ";
      }
    }
  }

  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const uint8_t b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1B) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
          problem += "ESC not followed by '['; ";
          return;
        }
        size_t j = i + 2;
        std::vector<int> params;
        std::string digits;
        while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
          if (bytes[j] == ';') {
            params.push_back(digits.empty() ? 0 : std::stoi(digits));
            digits.clear();
          } else {
            digits += bytes[j];
          }
          ++j;
        }
        if (!digits.empty() || !params.empty()) params.push_back(digits.empty() ? 0 : std::stoi(digits));
        if (j >= bytes.size()) {
          problem += "sequence cut off; ";
          return;
        }
        const char final = bytes[j];
        if (final == 'H' && params.size() == 2) {
          row = params[0] - 1;
          column = params[1] - 1;
        } else if (final == 'm') {
          Sgr(params.empty() ? std::vector<int>{0} : params);
        } else if (final == 'r') {
          top = params.empty() ? 0 : params[0] - 1;
          bottom = params.empty() ? rows - 1 : params[1] - 1;
          row = 0;  // setting the region homes the cursor
          column = 0;
        } else if (final == 'n' && params.size() == 1 && params[0] == 6) {
        } else {
          problem += std::string("sequence ") + final + "; ";
        }
        i = j + 1;
        continue;
      }
      if (b == 0x07) {
        ++i;
        continue;
      }
      if (b == '\n') {
        if (row == bottom) {
          Scroll(1);
        } else if (row < rows - 1) {
          ++row;
        }
        ++i;
        continue;
      }
      if (b == '\r') {
        column = 0;
        ++i;
        continue;
      }
      if (b < 0x20 || b == 0x7F) {
        problem += "control byte " + std::to_string(b) + "; ";
        ++i;
        continue;
      }
      const size_t length = std::min<size_t>(b < 0x80 ? 1 : b >= 0xE0 ? 3 : 2, bytes.size() - i);
      if (row >= 0 && row < rows && column >= 0 && column < columns) {
        glyph[row * columns + column] = Pack(bytes.data() + i, length);
        attribute[row * columns + column] = current;
      } else {
        problem += "glyph outside the terminal; ";
      }
      if (column < columns - 1) ++column;
      i += length;
    }
  }
};

uint32_t Glyph(uint8_t ch) {
  char out[3];
  return Pack(out, static_cast<size_t>(Cp437ToUtf8(ch, out)));
}

class TerminalPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    file = std::tmpfile();
    ASSERT_NE(file, nullptr);
  }
  void TearDown() override {
    AttachTerminalForTests(-1, 25, 80);
    std::fclose(file);
  }
  void Start(uint8_t mode, int rows, int columns) {
    ResetVideoForTests(mode);
    ResetAnsiState();
    AttachTerminalForTests(fileno(file), static_cast<uint8_t>(rows), static_cast<uint8_t>(columns));
  }
  void Render(const std::string& text) {
    RenderAnsi(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
  }
  std::string Sent() {
    std::fflush(file);
    std::string all;
    char chunk[4096];
    std::rewind(file);
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) all.append(chunk, n);
    return all;
  }
  // The terminal shows the model's cells in every row and column it has
  // of the model; rows beyond the model stay as they were (blank).
  void ExpectTerminalShowsModel(MirrorTerminal& term) {
    term.Feed(Sent());
    EXPECT_EQ(term.problem, "");
    uint8_t columns = 0;
    BiosGetVideoMode(&columns);
    for (int r = 0; r < term.rows; ++r) {
      for (int c = 0; c < term.columns; ++c) {
        // Columns beyond the model's scroll with its rows; they are blank
        // once scrolled in.
        const bool inModel = r < kVideoRows && c < columns;
        const VideoCell cell = inModel           ? VideoCellAt(static_cast<uint8_t>(r), static_cast<uint8_t>(c))
                               : r < kVideoRows ? VideoCell{}
                                                : VideoCell{'~', 0x5A};
        ASSERT_EQ(term.glyph[r * term.columns + c], Glyph(cell.ch)) << "row " << r << " column " << c;
        ASSERT_EQ(term.attribute[r * term.columns + c], cell.attribute) << "row " << r << " column " << c;
      }
    }
    uint8_t row = 0;
    uint8_t column = 0;
    BiosGetCursor(&row, &column);
    EXPECT_EQ(term.row, std::min<int>(row, term.rows - 1));
    EXPECT_EQ(term.column, std::min<int>(column, term.columns - 1));
  }
  FILE* file = nullptr;
};

// A coloured comment long enough to scroll several times, with a clear,
// erased line ends, cursor moves and every kind of glyph.
std::string BusyComment() {
  std::string text = "\x1b[2J\x1b[1;33;44m Title \x1b[0m\r\n";
  for (int line = 0; line < 40; ++line) {
    text += "\x1b[3" + std::to_string(line % 8) + ";4" + std::to_string((line / 8) % 8) + "m";
    text += "line " + std::to_string(line) + "\t\xb0\xb1\xb2\xdb\x01\x7f";
    if (line % 5 == 0) text += "\x1b[K";
    if (line % 7 == 0) text += "\x1b[s\x1b[1;70H*\x1b[u";
    text += "\r\n";
  }
  text += "\x1b[5m\x1b[1;31mend";
  return text;
}

TEST_F(TerminalPaint, ShowsTheModelOnTerminalsOfEverySize) {
  struct Size {
    uint8_t mode;
    int rows;
    int columns;
  };
  for (const Size size : {Size{3, 25, 80}, Size{3, 20, 70}, Size{3, 40, 100}, Size{1, 25, 80}, Size{7, 25, 80}}) {
    SCOPED_TRACE("mode " + std::to_string(size.mode) + " " + std::to_string(size.rows) + "x" +
                 std::to_string(size.columns));
    std::fclose(file);
    file = std::tmpfile();
    Start(size.mode, size.rows, size.columns);
    Render(BusyComment());
    MirrorTerminal term(size.rows, size.columns);
    ExpectTerminalShowsModel(term);
  }
}

TEST_F(TerminalPaint, TwoCommentsInARow) {
  Start(3, 25, 80);
  Render(BusyComment());
  Render("\x1b[1;1H\x1b[41mOverwritten\x1b[10;10H\x1b[K\x1b[2B+");
  MirrorTerminal term(25, 80);
  ExpectTerminalShowsModel(term);
}

TEST_F(TerminalPaint, OnlyOurOwnSequencesReachTheTerminal) {
  // Title-setting OSC, a DCS string, an 8-bit CSI, cursor keys, a bell and
  // raw UTF-8 in the comment: drawn as cells, never passed on.
  Start(3, 25, 80);
  const std::string hostile =
      "\x1b[31mA\x1b]0;owned\x07" "B\x1bP+q544e\x1b\\C\x9b" "2J\x1b[?1049h\x1bOA\xe2\x80\xae" "D";
  Render(hostile);
  const std::string sent = Sent();
  EXPECT_EQ(sent.find("\x1b]"), std::string::npos);
  EXPECT_EQ(sent.find("\x1bP"), std::string::npos);
  EXPECT_EQ(sent.find("\x1b\\"), std::string::npos);
  EXPECT_EQ(sent.find("\x1bO"), std::string::npos);
  EXPECT_EQ(sent.find("?1049"), std::string::npos);
  MirrorTerminal term(25, 80);
  ExpectTerminalShowsModel(term);
}

TEST_F(TerminalPaint, PaintsChangedRegionsOnly) {
  // One character changed: one cursor move, one colour, one glyph, the
  // reset and the final cursor; not the screen.
  Start(3, 25, 80);
  Render("\x1b[12;40H\x1b[32mQ");
  const std::string sent = Sent();
  EXPECT_LT(sent.size(), 64u) << sent;
  MirrorTerminal term(25, 80);
  ExpectTerminalShowsModel(term);
}

// The cursor query on a pseudo-terminal: the answer is typed into the
// terminal's input before the drawing asks, as a terminal would send it.
struct QueryCase {
  const char* what;
  const char* answer;  // "" for a terminal that does not answer
  int rows;
  uint8_t row;         // the model's cursor when the drawing starts
  uint8_t column;
  const char* scroll;  // sequence that must have been sent, or ""
};
const QueryCase kQueries[] = {
    {"cursor inside the model", "\x1b[7;12R", 30, 6, 11, ""},
    {"cursor below the model's rows", "\x1b[40;3R", 50, 24, 2, "\x1b[50;1H\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\x1b"},
    {"stray input before the answer", "zz\x1b[3;4R", 25, 2, 3, ""},
    {"no answer: bottom row", "", 25, 24, 0, ""},
    {"no answer on a short terminal: its bottom row", "", 20, 19, 0, ""},
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.what; }

class CursorQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(CursorQuery, StartsWhereTheTerminalCursorIs) {
  const QueryCase& c = GetParam();
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ResetVideoForTests(3);
  ResetAnsiState();
  AttachTerminalForTests(slave, static_cast<uint8_t>(c.rows), 80, true);
  if (c.answer[0] != '\0') {
    ASSERT_GT(write(master, c.answer, std::strlen(c.answer)), 0);
  }
  // "@" is drawn where the drawing starts.
  const std::string text = "\x1b[m@";
  RenderAnsi(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
  EXPECT_EQ(VideoCellAt(c.row, c.column).ch, '@');
  // Everything was written before this point; take what the terminal has.
  std::string output;
  pollfd ready = {master, POLLIN, 0};
  while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
    char sent[4096];
    const ssize_t n = read(master, sent, sizeof(sent));
    if (n <= 0) break;
    output.append(sent, static_cast<size_t>(n));
  }
  EXPECT_NE(output.find("\x1b[6n"), std::string::npos);
  if (c.scroll[0] != '\0') {
    EXPECT_NE(output.find(c.scroll), std::string::npos);
  }
  AttachTerminalForTests(-1, 25, 80);
  close(slave);
  close(master);
}

INSTANTIATE_TEST_SUITE_P(Terminal, CursorQuery, ::testing::ValuesIn(kQueries), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST(ScreenDump, ReadableCharactersAndAttributes) {
  ResetVideoForTests(1);
  ResetAnsiState();
  const std::string text = "\x1b[2;3H\x1b[1;32;41mOk\xdb\x01";
  RenderAnsi(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  WriteScreenDump(out);
  std::rewind(out);
  std::vector<std::string> lines;
  char line[1024];
  while (std::fgets(line, sizeof(line), out) != nullptr) lines.emplace_back(line);
  std::fclose(out);
  ASSERT_EQ(lines.size(), 1u + 2u * kVideoRows);
  EXPECT_EQ(lines[0], "mode 1 columns 40 cursor 1,6\n");
  EXPECT_EQ(lines[2], "01 |  Ok\u2588\u263a" + std::string(34, ' ') + "|\n");
  std::string attributes = "01";
  for (int c = 0; c < 40; ++c) attributes += (c >= 2 && c < 5) ? " 4A" : " 07";  // the control byte keeps 07
  EXPECT_EQ(lines[1 + kVideoRows + 1], attributes + "\n");
}

}  // namespace
