// The progress bar: "[#####.....]  42%  12.3 MiB" redrawn in place on
// standard error, only when that is a terminal and only once the job has
// run for half a second; cleared at the end.
#include <chrono>
#include <cstdio>

#include "platform/platform.h"
#include "zokpack/packer.h"

namespace {

using Clock = std::chrono::steady_clock;
// Checked only while no bar is on screen.
constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;

struct ProgressState {
  bool enabled = false;
  // True while a bar is on screen, so clearing knows whether there is anything to wipe.
  bool drawn = false;
  uint64_t total = 0;
  Clock::time_point started;
  Clock::time_point drawnAt;
};
ProgressState progress;

}  // namespace

void StartProgress(uint64_t totalBytes, bool quiet) {
  progress = ProgressState{};
  progress.enabled = !quiet && DosIsCharacterDevice(kStdErr);
  progress.total = totalBytes;
  progress.started = Clock::now();
}

void AdvanceProgress(uint64_t doneBytes) {
  // A zero total would otherwise be a divisor below.
  if (!progress.enabled || progress.total == 0) return;
  const Clock::time_point now = Clock::now();
  if (!progress.drawn && now - progress.started < kQuietStart) return;
  // The final call skips the redraw limit, so a visible bar does not stop short of 100%.
  if (progress.drawn && now - progress.drawnAt < kRedrawEvery && doneBytes < progress.total) return;
  progress.drawn = true;
  progress.drawnAt = now;
  doneBytes = doneBytes < progress.total ? doneBytes : progress.total;
  // Rounds down: 85 of 200 bytes fills 85 * 40 / 200 = 17 cells and shows 42%.
  const int filled = static_cast<int>(doneBytes * kBarWidth / progress.total);
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %3d%% %8.1f MiB", bar, static_cast<int>(doneBytes * 100 / progress.total),
               static_cast<double>(doneBytes) / (1024.0 * 1024.0));
  std::fflush(stderr);
}

// Leaves the start time and total alone, so the next AdvanceProgress after the quiet start redraws
// at once.
void ClearProgressLine() {
  if (progress.drawn) std::fprintf(stderr, "\r%*s\r", kBarWidth + 20, "");
  progress.drawn = false;
}

void EndProgress() {
  // The drawn line is 60 columns: 42 for the bar with brackets, 18 for the figures; hence
  // kBarWidth + 20 blanks.
  if (progress.drawn) std::fprintf(stderr, "\r%*s\r", kBarWidth + 20, "");
  // The fresh state is disabled, so later AdvanceProgress calls do nothing until StartProgress
  // runs again.
  progress = ProgressState{};
}
