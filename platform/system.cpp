// Start-up, the user break, the emulated machine's figures, memory and the
// way out.
//
// The interrupt signal only notes the break (a flag and a byte in a pipe,
// both safe in a signal handler). The break is acted on by the platform
// calls: at the start of the next one, and at once in a call that waits
// (the pipe wakes its poll). Acting means calling the program's break
// handler, which does not return, or ending the process as the host would
// when the program set none.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "platform/host.h"
#include "platform/machine.h"

namespace {

volatile sig_atomic_t breakNoted = 0;
int wakePipe[2] = {-1, -1};  // the interrupt handler writes to [1]

// Set by the first StartPlatform, which runs from a constructor before
// main, maybe before systemState (it holds a map) is constructed: a flag
// initialised at compile time is not set back by that construction, so the
// start-up, and its signal handlers, never run a second time over handlers
// the program installed since.
bool platformStarted = false;

struct SystemState {
  void (*breakHandler)() = nullptr;
  bool inBreakHandler = false;       // the handler runs: no second call
  uint32_t memoryUsed = 0;           // bytes of emulated memory reserved
  std::map<uint8_t*, uint32_t> blocks;  // reserved blocks and their sizes
};
SystemState systemState;

void OnInterrupt(int) {
  const int saved = errno;
  breakNoted = 1;
  if (wakePipe[1] >= 0) {
    const char byte = 1;
    (void)!write(wakePipe[1], &byte, 1);
  }
  errno = saved;
}

// Set while the program has a break handler: the end signals are then
// noted as a user break, so that they end the run as a break does.
volatile sig_atomic_t endSignalsBreak = 0;

// The end signals (SIGTERM, SIGHUP, SIGQUIT): a user break when the program
// has a break handler; otherwise the terminal is put back first and the
// process ends the host's way. tcsetattr is safe in a signal handler.
void OnTerminate(int sig) {
  if (endSignalsBreak != 0) {
    OnInterrupt(sig);
    return;
  }
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void DrainWakePipe() {
  char buf[64];
  while (wakePipe[0] >= 0 && read(wakePipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace

void StartPlatform() {
  if (platformStarted) return;
  platformStarted = true;
  // Descriptors 0-2 that are closed are opened on the null device first, so
  // that no file the program opens can take their place.
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a waiting call sees the interruption
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = OnTerminate;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  // A closed pipe shows as a short write, as a full disk does.
  signal(SIGPIPE, SIG_IGN);
}

bool BreakPending() { return breakNoted != 0; }

int BreakWakeFd() { return wakePipe[0]; }

void CheckBreak() {
  if (breakNoted == 0 || systemState.inBreakHandler) return;
  breakNoted = 0;
  DrainWakePipe();
  if (systemState.breakHandler != nullptr) {
    systemState.inBreakHandler = true;
    systemState.breakHandler();
    // A handler that returns anyway still ends the run, as a break must.
    DosExit(255);
  }
  RestoreTerminal();
  signal(SIGINT, SIG_DFL);
  raise(SIGINT);
  _exit(130);
}

bool WaitReadable(int fd) {
  while (true) {
    CheckBreak();
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    const int ready = poll(fds, wakePipe[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (wakePipe[0] >= 0 && (fds[1].revents & POLLIN) != 0) {
      CheckBreak();
      // Only here while the break handler itself runs: go on waiting.
      DrainWakePipe();
    }
    if (fds[0].revents != 0) return true;
  }
}

void DosSetBreakHandler(void (*handler)()) {
  StartPlatform();
  systemState.breakHandler = handler;
  endSignalsBreak = handler != nullptr ? 1 : 0;
  CheckBreak();
}

uint16_t DosVersion() {
  CheckBreak();
  return Machine().dosVersion;
}

uint8_t DosCountryDateOrder() {
  CheckBreak();
  return Machine().dateOrder;
}

uint32_t DosLargestFreeBlock() {
  CheckBreak();
  const uint32_t total = Machine().freeMemory;
  return systemState.memoryUsed < total ? total - systemState.memoryUsed : 0;
}

uint8_t* DosReserveMemory(uint32_t bytes) {
  if (bytes > DosLargestFreeBlock()) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(std::calloc(bytes > 0 ? bytes : 1, 1));
  if (block == nullptr) return nullptr;
  systemState.blocks[block] = bytes;
  systemState.memoryUsed += bytes;
  return block;
}

void DosReleaseMemory(uint8_t* block) {
  CheckBreak();
  auto it = systemState.blocks.find(block);
  if (it == systemState.blocks.end()) return;
  systemState.memoryUsed -= it->second;
  systemState.blocks.erase(it);
  std::free(block);
}

namespace {
void (*exitHook)(int status) = nullptr;
}  // namespace

void SetExitHookForTests(void (*hook)(int status)) { exitHook = hook; }

void DosExit(int status) {
  RestoreTerminal();
  if (exitHook != nullptr) exitHook(status & 0xFF);
  std::exit(status & 0xFF);
}

void ResetPlatformForTests() {
  ResetHandlesForTests();
  ResetSearchesForTests();
  ResetKeyboardForTests();
  ResetMachineForTests();
  ResetDrivesForTests();
  ResetFoldersForTests();
  for (auto& [block, size] : systemState.blocks) std::free(block);
  systemState.blocks.clear();
  systemState.memoryUsed = 0;
  systemState.breakHandler = nullptr;
  endSignalsBreak = 0;
  systemState.inBreakHandler = false;
  breakNoted = 0;
  DrainWakePipe();
}
