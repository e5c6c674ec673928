// What a user types and what a volume is called reach the terminal only as
// the screen shows them: a Rename line (shown as it is typed) and a volume
// name holding escape sequences, C1 bytes and cut sequences are drawn as
// their glyphs, never passed to the terminal as commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "writer/volumes.h"
#include "writer/writer.h"

namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The terminal received text only: read as UTF-8, no ESC, no C1 control
// and no control character but the ones the DOS screen acts on (bell,
// backspace, tab, line feed, carriage return); every byte decodes.
void ExpectNoSequence(const std::string& out) {
  size_t i = 0;
  while (i < out.size()) {
    const auto b = static_cast<uint8_t>(out[i]);
    uint32_t c = b;
    size_t length = 1;
    if (b >= 0xF0) {
      length = 4, c = b & 0x07;
    } else if (b >= 0xE0) {
      length = 3, c = b & 0x0F;
    } else if (b >= 0xC0) {
      length = 2, c = b & 0x1F;
    } else {
      ASSERT_LT(b, 0x80) << "stray continuation byte at " << i << "\n" << out;
    }
    ASSERT_LE(i + length, out.size()) << "cut character at the end\n" << out;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(out[i + k]);
      ASSERT_EQ(next & 0xC0, 0x80) << "bad UTF-8 at " << i << "\n" << out;
      c = (c << 6) | (next & 0x3F);
    }
    const bool acted = c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D;
    EXPECT_FALSE((c < 0x20 && !acted) || c == 0x7F || (c >= 0x80 && c < 0xA0))
        << "control U+" << std::hex << c << " at " << std::dec << i << "\n" << out;
    i += length;
  }
}

TEST(TerminalInput, TypedRenameLineIsDrawnNotObeyed) {
  ProgramDir dir;
  dir.Write("T.TXT", "old");
  dir.Write("T.ZOK", Str(BuildArchive(ArchiveLayout{}, {StoredMember("T.TXT", "new")})));
  RunOptions o;
  o.args = {"x", "T.ZOK"};
  o.terminal = true;
  o.killAfterSeconds = 30;
  o.steps = {{"Overwrite", {}, "r"}, {"Enter new name", {}, "N\x1b]0;X\x07\x9b" "2J\x1bP\x01\x1b[AZ\x7fQ\r"}};
  const RunResult r = dir.Run("dezok", o);
  ASSERT_FALSE(r.killed) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("T.TXT"), "old");
  ExpectNoSequence(r.out);
  // Shown as typed: ESC, BEL, Ctrl-A and the cursor key's sequence edit
  // nothing, byte 0x9B is its glyph, Backspace takes Z away again.
  EXPECT_NE(r.out.find("Enter new name: N]0;X\xc2\xa2" "2JPZ\b \bQ\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.Read("N]0;X\xc2\xa2" "2JPQ"), "new");
}

TEST(TerminalInput, VolumeNameInTheDiskPromptIsDrawnNotObeyed) {
  // DOS name bytes ESC ] 0 BEL and ESC [ as the host spells them: the CP437
  // glyphs of those bytes in UTF-8.
  const std::string dosName = std::string("\x1b]0\x07\x1b[") + ".ZOK";
  VolumeSetLayout layout;
  layout.firstName = dosName;
  layout.capacity = 200;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "a line that fills volumes\r\n";
  const VolumeSet set = BuildVolumeSet(layout, {StoredMember("BIG.TXT", text)});
  ASSERT_GE(set.names.size(), 2u);
  ProgramDir dir;
  const auto hostName = [](const std::string& name) {
    std::string host;
    for (const char c : name) {
      if (c == '\x1b') host += "\xe2\x86\x90";       // U+2190, the glyph of 0x1B
      else if (c == '\x07') host += "\xe2\x80\xa2";  // U+2022, the glyph of 0x07
      else host += c;
    }
    return host;
  };
  dir.Write("A/" + hostName(set.names[0]), Str(set.volumes[0]));
  RunOptions o;
  o.args = {"x", "A:*.ZOK"};
  o.drives = "A";
  o.removable = "A";
  o.terminal = true;
  o.killAfterSeconds = 30;
  o.steps = {{"Insert disk with",
              [&] {
                for (size_t i = 1; i < set.names.size(); ++i) dir.Write("A/" + hostName(set.names[i]), Str(set.volumes[i]));
              },
              "o"}};
  for (size_t i = 2; i < set.names.size(); ++i) o.steps.push_back({"Insert disk with", {}, "o"});
  const RunResult r = dir.Run("dezok", o);
  ASSERT_FALSE(r.killed) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("BIG.TXT"), text);
  EXPECT_NE(r.out.find("Insert disk with A:\xe2\x86\x90]0"), std::string::npos) << r.out;
  ExpectNoSequence(r.out);
}

}  // namespace
