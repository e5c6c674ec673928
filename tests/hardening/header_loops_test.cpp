// Header chains that point back on themselves: sizes whose 32-bit sum
// makes the next block position equal to the block's own or to an earlier
// one. The chain must end there (the archive ends without a message), and
// l, v, t and x must finish with what was read before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/extract_e2e/e2e.h"
#include "tests/hardening/edge_run.h"
#include "writer/writer.h"

namespace {

const std::string kFirst = "first member";
const std::string kSecond = "second member";

enum class Target { kItself, kFirstMember };

struct LoopCase {
  const char* what;
  WriterFormat format;
  bool viaOtherBlock;  // the loop is in a block of an unknown type after A
  bool loopsAtA;       // A's own sizes loop (else those of the block after A)
  Target target;
};

const LoopCase kLoops[] = {
    {"first member points at itself", WriterFormat::kCurrent, false, true, Target::kItself},
    {"second member points at itself", WriterFormat::kCurrent, false, false, Target::kItself},
    {"second member points back at the first", WriterFormat::kCurrent, false, false, Target::kFirstMember},
    {"unknown block points at itself", WriterFormat::kCurrent, true, false, Target::kItself},
    {"unknown block points back at the first member", WriterFormat::kCurrent, true, false, Target::kFirstMember},
    {"old format first member points at itself", WriterFormat::kOld, false, true, Target::kItself},
    {"old format second member points back at the first", WriterFormat::kOld, false, false, Target::kFirstMember},
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.what; }

uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// A, then the looping block (B, or an unknown block before B), then C.
// The looping block's data size is chosen so that its start plus its
// header size plus that size, wrapped to 32 bits, is the target.
Bytes LoopingArchive(const LoopCase& c) {
  ArchiveImage image;
  ArchiveLayout layout;
  layout.format = c.format;
  BeginArchive(&image, layout);
  const size_t a = AddMember(&image, StoredMember("A.TXT", kFirst));
  size_t loop = a;
  if (c.viaOtherBlock) {
    WriterBlock block;
    block.hasData = true;
    block.data = ToBytes("data of a block the reader skips");
    loop = AddBlock(&image, block);
  }
  const size_t b = AddMember(&image, StoredMember("B.TXT", kSecond));
  AddMember(&image, StoredMember("C.TXT", "third member"));
  if (!c.loopsAtA && !c.viaOtherBlock) loop = b;
  const bool old = c.format == WriterFormat::kOld;
  const uint32_t headerSize = old ? Le16(image.bytes, loop + 10) : Le16(image.bytes, loop + 5);
  const size_t target = c.target == Target::kItself ? loop : a;
  const uint32_t dataSize = static_cast<uint32_t>(target) - static_cast<uint32_t>(loop) - headerSize;
  if (old) {
    PatchLe32(&image, loop, dataSize);
  } else {
    SetDataSize(&image, loop, dataSize);
  }
  return image.bytes;
}

class HeaderLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(HeaderLoop, EndsTheArchiveWhereTheChainTurnsBack) {
  const LoopCase& c = GetParam();
  Outcome listing;
  Outcome test;
  Outcome extract;
  std::map<std::string, std::string> extracted;
  if (c.loopsAtA) {
    listing = {0, {"  0 files"}, {"A.TXT", "B.TXT", "C.TXT"}};
    test = extract = {1, {"No files"}, {"A.TXT", "B.TXT", "C.TXT"}};
  } else {
    listing = {0, {"A.TXT"}, {"B.TXT", "C.TXT"}};
    test = {0, {MemberLine("Testing     ", "A.TXT"), "All OK"}, {"B.TXT", "C.TXT"}};
    extract = {0, {MemberLine("Extracting  ", "OUT\\A.TXT"), "All OK"}, {"B.TXT", "C.TXT"}};
    extracted["A.TXT"] = kFirst;
  }
  RunCommands(LoopingArchive(c), listing, {}, test, extract, extracted);
}

INSTANTIATE_TEST_SUITE_P(Loops, HeaderLoop, ::testing::ValuesIn(kLoops), NameFromWhat{});

}  // namespace
