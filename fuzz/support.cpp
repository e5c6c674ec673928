// In-process runs of dezok for the fuzz targets and their replay.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dezok/base/memory.h"
#include "dezok/base/run.h"
#include "dezok/control/control.h"
#include "dezok/integrity/crc32.h"
#include "fuzz/fuzz.h"
#include "platform/platform.h"
#include "platform/video.h"

namespace {

// What DosExit throws while a run is in progress.
struct ProcessExit {
  int status;
};

[[noreturn]] void ThrowExit(int status) { throw ProcessExit{status}; }

bool folderReady = false;
std::string folder;
int nullFd = -1;

// Removes the files a run left and the folder, at the end of the process.
void RemoveFuzzFolder() {
  const std::string command = "rm -rf " + folder;
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder.c_str());
}

// The folder is drive C: and its root the current directory, so that the
// process's own working directory (where the fuzzer reads its corpus) is
// never touched. It lies in ZOK_FUZZ_TMP when set (the fuzz script points
// it into the build folder), else in /tmp.
void EnterFuzzFolder() {
  if (folderReady) return;
  const char* base = getenv("ZOK_FUZZ_TMP");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/zok_fuzz_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("fuzz folder");
    std::abort();
  }
  folder = pattern;
  setenv("ZOK_DRIVES", ("C=" + folder).c_str(), 1);
  setenv("ZOK_CURRENT_DRIVE", "C", 1);
  nullFd = open("/dev/null", O_RDWR);
  if (nullFd >= 0) dup2(nullFd, 0);  // queries read an ended input
  std::atexit(RemoveFuzzFolder);
  folderReady = true;
}

}  // namespace

void ResetAllForFuzz() {
  EnterFuzzFolder();
  // Every subsystem of dezok first: the large window's release closes and
  // deletes its temporary file through handles the platform reset would
  // otherwise close under it.
  ResetDezokForTests();
  ResetPlatformForTests();
  ResetVideoForTests(3);
}

int RunCatchingExit(void (*body)(void* context), void* context) {
  ResetAllForFuzz();
  const int savedOut = dup(1);
  if (nullFd >= 0) dup2(nullFd, 1);
  SetExitHookForTests(ThrowExit);
  int status = -1;
  try {
    body(context);
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  SetExitHookForTests(nullptr);
  if (savedOut >= 0) {
    dup2(savedOut, 1);
    close(savedOut);
  }
  return status;
}

namespace {

void RunMainSteps(void* context) {
  auto* args = static_cast<std::vector<std::string>*>(context);
  std::vector<std::string> copies = *args;
  copies.insert(copies.begin(), "DEZOK");
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  InitCrcTable();
  CheckDosVersion();
  ReserveMemory();
  InitRunState();
  ParseCommandLine(static_cast<int>(copies.size()), argv.data());
  UpdateMemoryBudget();
  ReserveWindowMemory();
  DispatchCommand();
  CleanUp(CleanUpFlags::kNewline | CleanUpFlags::kMemory);
  ExitWith(runState.exitCode);
}

}  // namespace

int RunDezokInProcess(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  return RunCatchingExit(RunMainSteps, &copy);
}

void WriteFuzzFile(const char* name, const uint8_t* data, size_t size) {
  EnterFuzzFolder();
  const std::string path = folder + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(name);
    std::abort();
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, data + done, size - done);
    if (put <= 0) std::abort();
    done += static_cast<size_t>(put);
  }
  close(fd);
}

uint32_t TakeLe32(const uint8_t** data, size_t* size) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{TakeByte(data, size)} << (8 * i);
  return value;
}

uint8_t TakeByte(const uint8_t** data, size_t* size) {
  if (*size == 0) return 0;
  const uint8_t b = **data;
  ++*data;
  --*size;
  return b;
}

Bytes ArchiveAround(const std::vector<WriterMember>& members, bool solid) {
  ArchiveLayout layout;
  if (solid) layout.archiveFlags = ArchiveSolid;
  return BuildArchive(layout, members);
}
