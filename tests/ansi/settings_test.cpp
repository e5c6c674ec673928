// The emulated display's settings: the video mode and the screen file a
// drawing leaves behind when there is no terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "dezok/console/ansi.h"
#include "platform/video.h"

namespace {

class VideoSettings : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("ZOK_VIDEO_MODE");
    unsetenv("ZOK_SCREEN_FILE");
    unsetenv("ZOK_VIDEO_TERMINAL");
    std::remove(path.c_str());
    ResetVideoForTests(3);
  }
  // One name per process: ctest runs each case as its own process, in
  // parallel, and every TearDown removes the file.
  std::string path = ::testing::TempDir() + "zok_screen_file." + std::to_string(getpid()) + ".txt";
};

TEST_F(VideoSettings, ModesAndColumns) {
  struct Case {
    const char* setting;
    uint8_t mode;
    uint8_t columns;
  };
  for (const Case c : {Case{"7", 7, 80}, Case{"1", 1, 40}, Case{"0", 0, 40}, Case{"2", 2, 80},
                       Case{"3", 3, 80}, Case{"13", 3, 80}, Case{"x", 3, 80}}) {
    setenv("ZOK_VIDEO_MODE", c.setting, 1);
    setenv("ZOK_VIDEO_TERMINAL", "none", 1);
    ReloadVideoSettingsForTests();
    uint8_t columns = 0;
    EXPECT_EQ(BiosGetVideoMode(&columns), c.mode) << c.setting;
    EXPECT_EQ(columns, c.columns) << c.setting;
  }
}

TEST_F(VideoSettings, DrawingWritesTheScreenFile) {
  setenv("ZOK_VIDEO_MODE", "7", 1);
  setenv("ZOK_VIDEO_TERMINAL", "none", 1);
  setenv("ZOK_SCREEN_FILE", path.c_str(), 1);
  ReloadVideoSettingsForTests();
  ResetAnsiState();
  const std::string text = "\x1b[2J\x1b[1;31mHi";
  RenderAnsi(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
  std::ifstream in(path);
  ASSERT_TRUE(in.good());
  std::stringstream file;
  file << in.rdbuf();
  const std::string dump = file.str();
  EXPECT_EQ(dump.rfind("mode 7 columns 80 cursor 0,2\n00 |Hi   ", 0), 0u) << dump.substr(0, 120);
  // Monochrome: bright red is written as bright grey.
  EXPECT_NE(dump.find("\n00 0F 0F 07 07"), std::string::npos);
}

}  // namespace
