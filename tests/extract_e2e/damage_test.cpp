// Damaged archives never crash the extractor, never hang it, and never put
// anything outside the destination, whatever bytes are changed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/extract_e2e/e2e.h"
#include "writer/compress_v15.h"
#include "writer/compress_v20.h"
#include "writer/encrypt.h"

namespace {

// Builds one archive in the current format and one in the old, then for seeds 1 to 90 damages a
// copy and runs x, t and e on it, checking how each run ends and what lies beside OUT. The current
// sample mixes stored, packed and encrypted members with a directory, so edits can land in many
// kinds of data. Each seed starts its own generator, so the number in a failure message is enough
// to repeat the damage.
Bytes SampleArchive() {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i * 37 % 101) + " of the damaged sample\n";
  const Bytes data = ToBytes(text);
  WriterMember v20;
  v20.name = "PACK\\V20.TXT";
  v20.prePacked = true;
  v20.packed = CompressV20(data.data(), data.size(), CompressV20Options{});
  v20.unpackedSize = uint32_t(data.size());
  v20.dataCrc = FormatCrc32(data.data(), data.size());
  v20.method = '3';
  WriterMember v15 = v20;
  v15.name = "PACK\\V15.TXT";
  // CompressV15 is handed no state object, so the reset comes first to keep the sample from
  // depending on earlier use of the compressor.
  ResetV15Compressor();
  v15.packed = CompressV15(data, false);
  v15.neededVersion = 15;
  WriterMember secret = StoredMember("SECRET.TXT", text.substr(0, 500));
  secret.prePacked = true;
  secret.packed = ToBytes(text.substr(0, 500));
  EncryptMember(secret.packed, 20, "key");
  secret.unpackedSize = 500;
  secret.dataCrc = FormatCrc32(data.data(), 500);
  secret.flags = FileEncrypted;
  return BuildArchive(ArchiveLayout{}, {StoredMember("DOCS\\A.TXT", text), DirectoryMember("EMPTY\\SUB"), v20, v15,
                                      secret, StoredMember("..\\Z.TXT", "z")});
}

// The old format has no header checks at all: every damaged header is
// taken at its word.
Bytes OldSampleArchive() {
  ArchiveLayout old;
  old.format = WriterFormat::kOld;
  return BuildArchive(old, {StoredMember("DOCS\\A.TXT", std::string(3000, 'a')), StoredMember("B.TXT", "b"),
                            StoredMember("..\\C.TXT", std::string(700, 'c'))});
}

TEST(Damage, RandomBytesStayInsideTheDestination) {
  const Bytes current = SampleArchive();
  const Bytes old = OldSampleArchive();
  for (uint32_t seed = 1; seed <= 90; ++seed) {
    const Bytes& clean = seed % 3 == 0 ? old : current;
    std::mt19937 random(seed);
    Bytes bytes = clean;
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) bytes[random() % bytes.size()] = uint8_t(random());
    // The new length runs from 0 to one less than the full size, so an empty file is among the
    // possible inputs.
    if (seed % 5 == 0) bytes.resize(random() % bytes.size());  // cut short as well
    ProgramDir dir;
    dir.Write("D.ZOK", std::string(bytes.begin(), bytes.end()));
    dir.MakeDirectory("OUT");
    // The commands share one directory: e runs over whatever x left in OUT, and -y keeps it from
    // waiting at an overwrite query.
    for (const char* command : {"x", "t", "e"}) {
      RunOptions o;
      o.args = {command, "-y", "-pkey", "D.ZOK", "OUT\\"};
      o.killAfterSeconds = 60;
      const RunResult r = dir.Run("dezok", o);
      EXPECT_FALSE(r.killed) << "seed " << seed << " " << command << " hung";
      EXPECT_EQ(r.signal, 0) << "seed " << seed << " " << command << r.err;
      EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 3) << "seed " << seed << " " << command << " status "
                                                                     << r.status << r.out;
      EXPECT_EQ(dir.List(), (std::vector<std::string>{"D.ZOK", "OUT"})) << "seed " << seed << " " << command;
    }
    // Later seeds are not tried after a failure, so the saved file is the one that belongs to the
    // messages.
    if (HasFailure()) {
      SaveBytes(bytes, "damage_seed_" + std::to_string(seed) + ".zok");
      break;
    }
  }
}

}  // namespace
