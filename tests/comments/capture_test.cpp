// Capture mode: the decoded text is handed over whole when the decoder's
// flushes follow each other in memory, as a fresh decode's flushes from its
// window do; anything else starts the captured block afresh.
#include <gtest/gtest.h>

#include <vector>

#include "dezok/unpack/packed_io.h"

namespace {

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetUnpackIoState();
    unpackIo.outputMode = OutputMode::kCapture;
    unpackIo.checksum = 0xFFFFFFFF;
  }
};

TEST_F(Capture, AdjacentFlushesMakeOneBlockUpToTheLargestComment) {
  std::vector<uint8_t> window(70000, 'w');
  WriteUnpacked(window.data(), 65264);
  WriteUnpacked(window.data() + 65264, 271);
  EXPECT_EQ(unpackIo.lastBlock, window.data());
  EXPECT_EQ(unpackIo.lastBlockSize, 65535);
  // One byte more would not fit a 16-bit size: the block starts again.
  WriteUnpacked(window.data() + 65535, 1);
  EXPECT_EQ(unpackIo.lastBlock, window.data() + 65535);
  EXPECT_EQ(unpackIo.lastBlockSize, 1);
}

TEST_F(Capture, BlocksElsewhereStartAfresh) {
  std::vector<uint8_t> window(1000, 'w');
  WriteUnpacked(window.data() + 100, 50);
  WriteUnpacked(window.data(), 40);  // a wrapped flush, back at the start
  EXPECT_EQ(unpackIo.lastBlock, window.data());
  EXPECT_EQ(unpackIo.lastBlockSize, 40);
  WriteUnpacked(window.data() + 41, 10);  // a gap of one byte
  EXPECT_EQ(unpackIo.lastBlock, window.data() + 41);
  EXPECT_EQ(unpackIo.lastBlockSize, 10);
}

TEST_F(Capture, OtherModesKeepOnlyTheLastBlock) {
  std::vector<uint8_t> window(1000, 'w');
  unpackIo.outputMode = OutputMode::kDiscard;
  WriteUnpacked(window.data(), 100);
  WriteUnpacked(window.data() + 100, 100);
  EXPECT_EQ(unpackIo.lastBlock, window.data() + 100);
  EXPECT_EQ(unpackIo.lastBlockSize, 100);
}

}  // namespace
