// Program start, environment block and handle duplication over POSIX.
//
// A program is started from a copy of its file in an anonymous memory file
// (memfd), so that a file DOS would run (any .COM or .EXE) runs here even
// when the host has no execute mark on it, and the file itself is never
// touched. A pipe marked close-on-exec tells the parent whether the exec
// succeeded: it reads end of file on success and the errno otherwise.
#include "platform/process.h"

#include "platform/dos_emulator.h"
#include "platform/host.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Opens the program file `path` for reading: its folders walked by handle,
// never blocking (a FIFO opens at once and is then refused), and only a
// regular file of at most kMaxProgramBytes; -1 otherwise.
int OpenProgramFile(const char* path, DosError* err) {
  const int fd = OpenFileAt(path, O_RDONLY | O_NONBLOCK, err);
  if (fd < 0) return -1;
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxProgramBytes) {
    SetError(err, S_ISREG(st.st_mode) ? DosError::kInsufficientMemory : DosError::kAccessDenied);
    close(fd);
    return -1;
  }
  return fd;
}

// Reads up to `capacity` bytes; fewer only at the end of the file.
ssize_t ReadFully(int fd, char* dest, size_t capacity) {
  size_t done = 0;
  while (done < capacity) {
    const ssize_t got = read(fd, dest + done, capacity - done);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Copies the DOS file `path` into a new memory file; -1 on failure. A file
// that grows past kMaxProgramBytes while it is copied is refused too.
int CopyToMemoryFile(const char* path, DosError* err) {
  const int in = OpenProgramFile(path, err);
  if (in < 0) return -1;
  const int fd = memfd_create("dos-program", MFD_CLOEXEC);
  if (fd < 0) {
    SetError(err, DosErrorOfErrno(errno));
    close(in);
    return -1;
  }
  char buffer[65536];
  int64_t copied = 0;
  for (;;) {
    const ssize_t got = ReadFully(in, buffer, sizeof buffer);
    if (got < 0 || copied + got > kMaxProgramBytes) {
      SetError(err, got < 0 ? DosErrorOfErrno(errno) : DosError::kInsufficientMemory);
      close(fd);
      close(in);
      return -1;
    }
    if (got == 0) break;
    copied += got;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(fd, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        SetError(err, DosErrorOfErrno(errno));
        close(fd);
        close(in);
        return -1;
      }
      done += put;
    }
  }
  close(in);
  return fd;
}

// While a child runs, the break and the end signals are passed on to it;
// the first one seen is acted on here once the child has ended.
volatile sig_atomic_t runningChild = 0;
volatile sig_atomic_t passedSignal = 0;
constexpr int kPassedSignals[] = {SIGINT, SIGTERM, SIGHUP};

void PassToChild(int sig) {
  const int saved = errno;
  if (passedSignal == 0) passedSignal = sig;
  if (runningChild > 0) kill(static_cast<pid_t>(runningChild), sig);
  errno = saved;
}

// An end signal noted as the user break: raised again as SIGINT, which the
// platform notes and the program's break handler acts on.
void EndSignalAsBreak(int) {
  const int saved = errno;
  kill(getpid(), SIGINT);
  errno = saved;
}

}  // namespace

const char* DosEnvironmentBlock() {
  static const std::string block = [] {
    std::string b;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      if (**e == '\0') continue;  // an empty text would end the block early
      b += *e;
      b += '\0';
    }
    b += '\0';
    return b;
  }();
  return block.data();
}

std::vector<std::string> DosSplitCommandTail(const char* text, int length) {
  std::vector<std::string> args;
  int i = 0;
  auto atEnd = [&](int k) { return k >= length || text[k] == '\r' || text[k] == '\0'; };
  for (;;) {
    while (!atEnd(i) && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (atEnd(i)) break;
    std::string arg;
    bool quoted = false;
    while (!atEnd(i)) {
      const char c = text[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        int run = 0;
        while (!atEnd(i) && text[i] == '\\') {
          ++run;
          ++i;
        }
        if (!atEnd(i) && text[i] == '"') {
          arg.append(static_cast<size_t>(run / 2), '\\');
          if (run % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even run leaves the quote to group on the next turn.
        } else {
          arg.append(static_cast<size_t>(run), '\\');
        }
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

int DosExecute(const char* path, const char* text, int length, DosError* err) {
  SetError(err, DosError::kNone);
  if (path == nullptr || *path == '\0') {
    SetError(err, DosError::kFileNotFound);
    return -1;
  }
  if (length < 0 || length > kMaxCommandTail) {
    SetError(err, DosError::kInvalidFunction);
    return -1;
  }
  const int program = CopyToMemoryFile(path, err);
  if (program < 0) return -1;
  // The kind of program decides where it runs (platform/dos_emulator.h).
  const ProgramKind kind = ProgramKindOf(program);
  if (kind != ProgramKind::kHost && kind != ProgramKind::kScript) {
    close(program);
    return RunOtherProgram(kind, path, text, length, err);
  }

  // Arguments are prepared before fork: the child only execs.
  std::vector<std::string> args = DosSplitCommandTail(text, length);
  args.insert(args.begin(), std::string(path));
  std::string interpreter;
  if (kind == ProgramKind::kScript && !PrepareScript(program, &args, &interpreter, err)) {
    close(program);
    return -1;
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    SetError(err, DosErrorOfErrno(errno));
    close(program);
    return -1;
  }
  // The waiting parent passes the user break and the end signals on to the
  // child and acts on them itself only after the child has ended; a quit
  // from the terminal reaches the child alone. They are held back around
  // the fork, so that none comes before the child is known: the parent then
  // passes on what came meanwhile, and the child, whose signals are the
  // host's defaults again before they are let through, takes what was sent
  // to it.
  struct sigaction pass = {}, ignore = {}, oldQuit = {};
  struct sigaction oldPassed[3] = {};
  pass.sa_handler = PassToChild;
  sigemptyset(&pass.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigset_t held, oldMask;
  sigemptyset(&held);
  for (int sig : kPassedSignals) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &oldMask);
  passedSignal = 0;
  for (int i = 0; i < 3; ++i) sigaction(kPassedSignals[i], &pass, &oldPassed[i]);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  auto restoreSignals = [&] {
    runningChild = 0;
    for (int i = 0; i < 3; ++i) sigaction(kPassedSignals[i], &oldPassed[i], nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
  };

  const pid_t child = fork();
  if (child == 0) {
    for (int i = 0; i < 3; ++i) {
      struct sigaction host = {};
      host.sa_handler = oldPassed[i].sa_handler == SIG_IGN ? SIG_IGN : SIG_DFL;
      sigemptyset(&host.sa_mask);
      sigaction(kPassedSignals[i], &host, nullptr);
    }
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    close(report[0]);
    if (kind == ProgramKind::kScript) {
      execve(interpreter.c_str(), argv.data(), environ);
    } else {
      fexecve(program, argv.data(), environ);
    }
    const int e = errno;
    ssize_t ignored = write(report[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  close(program);
  if (child < 0) {
    SetError(err, DosErrorOfErrno(errno));
    close(report[0]);
    restoreSignals();
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    return -1;
  }
  runningChild = child;
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  int childErrno = 0;
  ssize_t got;
  do {
    got = read(report[0], &childErrno, sizeof childErrno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  restoreSignals();
  if (passedSignal != 0) {
    // Now it takes effect here as it would have without a child.
    const int sig = passedSignal;
    passedSignal = 0;
    raise(sig);
    CheckBreak();
  }
  if (got > 0) {
    // ENOEXEC and the like: a file DOS would reject as a bad program.
    SetError(err, childErrno == ENOENT ? DosError::kFileNotFound : DosError::kGeneralFailure);
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program ended by a signal has no DOS return code; report it as the
  // break status a DOS program would leave.
  return 255;
}

ProgramFileCheck DosCheckProgramFile(const char* path) {
  CheckBreak();
  if (path == nullptr || *path == '\0') return ProgramFileCheck::kMissing;
  DosError err = DosError::kNone;
  const int fd = OpenProgramFile(path, &err);
  if (fd < 0) {
    return err == DosError::kFileNotFound || err == DosError::kPathNotFound ? ProgramFileCheck::kMissing
                                                                              : ProgramFileCheck::kNotAProgram;
  }
  ProgramFileCheck result = ProgramFileCheck::kStartable;
  const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  struct stat a, b;
  if (self >= 0 && fstat(fd, &a) == 0 && fstat(self, &b) == 0) {
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
      result = ProgramFileCheck::kThisProgram;
    } else if (a.st_size == b.st_size) {
      // The same bytes under another name start this program just as well.
      static char left[65536], right[65536];
      result = ProgramFileCheck::kThisProgram;
      for (;;) {
        const ssize_t l = ReadFully(fd, left, sizeof left);
        const ssize_t r = ReadFully(self, right, sizeof right);
        if (l != r || l < 0 || std::memcmp(left, right, static_cast<size_t>(l)) != 0) {
          result = ProgramFileCheck::kStartable;
          break;
        }
        if (l == 0) break;
      }
    }
  }
  if (self >= 0) close(self);
  close(fd);
  return result;
}

void DosTakeEndSignalsAsBreak() {
  struct sigaction sa = {};
  sa.sa_handler = EndSignalAsBreak;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

// Duplicates work on the host descriptors behind the handle table: a new
// handle is made by opening NUL (an ordinary table entry with a host
// descriptor) and putting a copy of the source's descriptor in its place.
// Standard handles keep their host descriptor numbers, so that a started
// program inherits handle 1 as descriptor 1.
DosHandle DosDuplicateHandle(DosHandle h, DosError* err) {
  const int source = HostFdOfHandle(h);
  if (source < 0) {
    SetError(err, DosError::kInvalidHandle);
    return kNoHandle;
  }
  const DosHandle copy = DosOpen("NUL", DosAccess::kReadWrite, DosShare::kDenyNone, err);
  if (copy == kNoHandle) return kNoHandle;
  const int target = HostFdOfHandle(copy);
  int r;
  do {
    r = dup3(source, target, O_CLOEXEC);
  } while (r < 0 && errno == EINTR);
  if (target < 0 || r < 0) {
    SetError(err, target < 0 ? DosError::kInvalidHandle : DosErrorOfErrno(errno));
    DosClose(copy, nullptr);
    return kNoHandle;
  }
  NoteHandleShared(h);
  NoteHandleShared(copy);
  return copy;
}

bool DosForceDuplicate(DosHandle source, DosHandle target, DosError* err) {
  const int from = HostFdOfHandle(source);
  const int to = HostFdOfHandle(target);
  if (from < 0 || to < 0) {
    SetError(err, DosError::kInvalidHandle);
    return false;
  }
  if (from == to) return true;
  // A standard descriptor stays inheritable; any other keeps close-on-exec.
  const int flags = to > 2 ? O_CLOEXEC : 0;
  int r;
  do {
    r = dup3(from, to, flags);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    SetError(err, DosErrorOfErrno(errno));
    return false;
  }
  NoteHandleShared(source);
  NoteHandleShared(target);
  return true;
}

// Clears the screen. A terminal gets the layer's own sequence (DosWrite
// would draw its Esc as a glyph); a file or a pipe receives the sequence
// as bytes, as a redirected CLS writes it.
void DosClearScreen() {
  static const char kClear[] = "\x1b[2J\x1b[H";
  const int fd = HostFdOfHandle(kStdOut);
  if (fd >= 0 && isatty(fd) == 1) {
    WriteTerminalControl(kClear);
    return;
  }
  DosWrite(kStdOut, kClear, sizeof kClear - 1, nullptr);
}
