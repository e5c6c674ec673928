// Drawing a 32,767-byte ANSI comment (the longest that is drawn rather
// than written plainly): into the screen model alone, and painted on a
// terminal (the null device stands in for it, so the figure is our cost).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "dezok/console/ansi.h"
#include "platform/video.h"

namespace {

// Coloured lines with tabs, line-end erases and cursor saves, cut to
// exactly 32,767 bytes.
const std::string& Comment() {
  static const std::string text = [] {
    std::string t = "\x1b[2J";
    for (int line = 0; t.size() < 32767; ++line) {
      t += "\x1b[1;3" + std::to_string(line % 8) + ";4" + std::to_string((line / 8) % 8) + "m";
      t += "Line " + std::to_string(line) + "\tof a long coloured comment \xb0\xb1\xb2\xdb";
      if (line % 3 == 0) t += "\x1b[K";
      if (line % 5 == 0) t += "\x1b[s\x1b[1;60HX\x1b[u";
      t += "\r\n";
    }
    t.resize(32767);
    return t;
  }();
  return text;
}

void Render(benchmark::State& state, bool terminal) {
  const std::string& text = Comment();
  const int fd = terminal ? open("/dev/null", O_WRONLY) : -1;
  for (auto _ : state) {
    ResetVideoForTests(3);
    ResetAnsiState();
    if (terminal) AttachTerminalForTests(fd, 25, 80);
    RenderAnsi(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
  }
  AttachTerminalForTests(-1, 25, 80);
  if (fd >= 0) close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_RenderAnsiModelOnly(benchmark::State& state) { Render(state, false); }
void BM_RenderAnsiOnTerminal(benchmark::State& state) { Render(state, true); }

BENCHMARK(BM_RenderAnsiModelOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderAnsiOnTerminal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
