// The compressors fed in pieces: the same bytes as from the whole member at
// once, whatever the pieces, and members longer than the window's sliding
// buffer (with references reaching across each slide) extracted whole by
// dezok, alone and followed by a solid member.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/sample_bytes.h"
#include "writer/compress_v15.h"
#include "writer/compress_v20.h"
#include "writer/writer.h"

namespace {

// `size` bytes: noise, a little text, and copies of earlier stretches
// from up to 900 KB back, so that matches reach across the points where
// the buffer slides (the version-2.0 compressor's beyond 2 MB, the
// version-1.5 compressor's beyond 1 MB). Noise keeps the hash chains
// short, and the test fast.
Bytes LongMember(size_t size) {
  Bytes data = NoiseBytes(1 << 20, 11);
  std::mt19937 rng(13);
  while (data.size() < size) {
    const size_t back = 1000 + rng() % 900000;
    const size_t length = 20 + rng() % 4000;
    const size_t from = data.size() - back;
    for (size_t i = 0; i < length; ++i) data.push_back(data[from + i]);
    const Bytes filler = rng() % 4 == 0 ? TextBytes(rng() % 2000, static_cast<uint32_t>(rng()))
                                        : NoiseBytes(rng() % 6000, static_cast<uint32_t>(rng()));
    data.insert(data.end(), filler.begin(), filler.end());
  }
  return data;
}

// Pieces of sizes from 1 byte to 700 KB.
std::vector<size_t> Pieces(size_t total) {
  std::mt19937 rng(5);
  std::vector<size_t> sizes;
  for (size_t done = 0; done < total;) {
    const size_t size = std::min(total - done, size_t{1} + rng() % (rng() % 2 == 0 ? 700000 : 100));
    sizes.push_back(size);
    done += size;
  }
  return sizes;
}

Bytes FedV20(const Bytes& data, const CompressV20Options& options, CompressV20State* state, bool solid) {
  CompressV20Stream stream;
  Bytes out;
  BeginCompressV20(&stream, options, state, solid);
  size_t at = 0;
  for (const size_t size : Pieces(data.size())) {
    FeedCompressV20(&stream, data.data() + at, size, &out);
    at += size;
  }
  EndCompressV20(&stream, &out);
  return out;
}

Bytes FedV15(const Bytes& data, V15CompressorState* state, bool solid) {
  CompressV15Stream stream;
  Bytes out;
  BeginCompressV15(&stream, state, solid);
  size_t at = 0;
  for (const size_t size : Pieces(data.size())) {
    FeedCompressV15(&stream, std::span<const uint8_t>(data.data() + at, size), &out);
    at += size;
  }
  EndCompressV15(&stream, &out);
  return out;
}

WriterMember Packed(const std::string& name, const Bytes& data, const Bytes& packed, uint8_t version,
                    uint8_t dictionaryCode, bool solid) {
  WriterMember m;
  m.name = name;
  m.prePacked = true;
  m.packed = packed;
  m.unpackedSize = static_cast<uint32_t>(data.size());
  m.dataCrc = FormatCrc32(data.data(), data.size());
  m.method = '3';
  m.neededVersion = version;
  m.dictionaryCode = dictionaryCode;
  if (solid) m.flags |= FileSolid;
  return m;
}

void ExpectExtracted(const std::vector<WriterMember>& members, const std::vector<Bytes>& contents, bool solid) {
  ArchiveLayout layout;
  if (solid) layout.archiveFlags |= ArchiveSolid;
  ProgramDir dir;
  const Bytes archive = BuildArchive(layout, members);
  dir.Write("A.ZOK", std::string(archive.begin(), archive.end()));
  const RunResult r = dir.Run("dezok", {"x", "-y", "A.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(dir.Read(members[i].name), std::string(contents[i].begin(), contents[i].end())) << members[i].name;
  }
}

TEST(CompressorStream, Version20InPiecesAsWhole) {
  const Bytes data = LongMember(2400000);
  const Bytes next = TextBytes(50000, 21);
  // A large window: the large-window coder, whose distances reach past the
  // slide points (the buffer slides the same for the 64 KB window).
  for (const uint8_t code : {uint8_t{2}}) {
    CompressV20Options options;
    options.level = 2;
    options.dictionaryBytes = 65536u << code;
    CompressV20State wholeState, fedState;
    const Bytes whole = CompressV20(data.data(), data.size(), options, &wholeState, false);
    const Bytes fed = FedV20(data, options, &fedState, false);
    EXPECT_EQ(fed, whole);
    // The solid member after it refers to the history the stream kept.
    const Bytes wholeNext = CompressV20(next.data(), next.size(), options, &wholeState, true);
    const Bytes fedNext = FedV20(next, options, &fedState, true);
    EXPECT_EQ(fedNext, wholeNext);
    ExpectExtracted({Packed("LONG.BIN", data, fed, 20, code, false), Packed("NEXT.TXT", next, fedNext, 20, code, true)},
                    {data, next}, true);
  }
}

// A stream that packs member after member keeps its buffer and match
// tables: the bytes of each member are still exactly those of a stream
// started for that member alone. Solid members go on from the tables the
// member before left (small ones, one past the sliding point, and enough
// in all that the positions in the tables are lowered more than once);
// separate members find nothing of the ones before.
TEST(CompressorStream, Version20GoesOnFromItsTablesAsIfStartedAfresh) {
  std::vector<Bytes> members;
  std::mt19937 rng(31);
  const Bytes text = TextBytes(300000, 32);
  for (int i = 0; i < 30; ++i) {
    // Stretches of the same text, so that members refer to the ones before.
    const size_t from = rng() % 250000;
    members.emplace_back(text.begin() + static_cast<std::ptrdiff_t>(from),
                         text.begin() + static_cast<std::ptrdiff_t>(from + 1 + rng() % 8000));
  }
  const size_t noise = members.size();  // left out with the large window, slow to search in noise
  members.push_back(NoiseBytes(1 << 20, 40));
  members.push_back(Bytes{});
  members.push_back(Bytes(text.begin(), text.begin() + 3));
  // Past the sliding point, and lowered while its matches reach back.
  members.push_back(TextBytes(4 << 20, 33));
  members.push_back(Bytes(text.begin(), text.begin() + 100000));
  for (const uint8_t code : {uint8_t{0}, uint8_t{4}}) {
    CompressV20Options options;
    options.level = 1;
    options.dictionaryBytes = 65536u << code;
    for (const bool solid : {true, false}) {
      if (code != 0 && !solid) continue;  // the same tables as with the 64 KB window
      SCOPED_TRACE(testing::Message() << "dictionary code " << int{code} << (solid ? ", solid" : ""));
      CompressV20State goingOn, afresh;
      CompressV20Stream stream;
      std::vector<WriterMember> packed;
      for (size_t i = 0; i < members.size(); ++i) {
        if (code != 0 && i == noise) continue;
        const Bytes& data = members[i];
        Bytes out;
        BeginCompressV20(&stream, options, &goingOn, solid);
        FeedCompressV20(&stream, data.data(), data.size(), &out);
        EndCompressV20(&stream, &out);
        ASSERT_EQ(out, CompressV20(data.data(), data.size(), options, &afresh, solid)) << "member " << i;
        std::string name = "M";
        name += std::to_string(i);
        name += ".BIN";
        packed.push_back(Packed(name, data, out, 20, code, solid && i > 0));
      }
      if (solid && code == 0) ExpectExtracted(packed, members, true);
    }
  }
}

TEST(CompressorStream, Version15InPiecesAsWhole) {
  const Bytes data = LongMember(1500000);
  const Bytes next = TextBytes(50000, 22);
  V15CompressorState wholeState, fedState;
  const Bytes whole = CompressV15With(&wholeState, data, false);
  const Bytes fed = FedV15(data, &fedState, false);
  EXPECT_EQ(fed, whole);
  const Bytes wholeNext = CompressV15With(&wholeState, next, true);
  const Bytes fedNext = FedV15(next, &fedState, true);
  EXPECT_EQ(fedNext, wholeNext);
  ExpectExtracted({Packed("LONG.BIN", data, fed, 15, 0, false), Packed("NEXT.TXT", next, fedNext, 15, 0, true)},
                  {data, next}, true);
}

}  // namespace
