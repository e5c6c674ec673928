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

// Copies the DOS file `path` into a new memory file; -1 on failure.
int CopyToMemoryFile(const char* path, DosError* err) {
  const DosHandle h = DosOpen(path, DosAccess::kRead, DosShare::kDenyWrite, err);
  if (h == kNoHandle) return -1;
  const int fd = memfd_create("dos-program", MFD_CLOEXEC);
  if (fd < 0) {
    SetError(err, DosErrorOfErrno(errno));
    DosClose(h, nullptr);
    return -1;
  }
  char buffer[65536];
  for (;;) {
    const int32_t got = DosRead(h, buffer, sizeof buffer, err);
    if (got < 0) {
      close(fd);
      DosClose(h, nullptr);
      return -1;
    }
    if (got == 0) break;
    for (int32_t done = 0; done < got;) {
      const ssize_t put = write(fd, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        SetError(err, DosErrorOfErrno(errno));
        close(fd);
        DosClose(h, nullptr);
        return -1;
      }
      done += static_cast<int32_t>(put);
    }
  }
  DosClose(h, nullptr);
  return fd;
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
  // Like DOS, the waiting parent does not take the user break: it goes to
  // the child, which shares the terminal.
  struct sigaction ignore = {}, oldInt = {}, oldQuit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  const pid_t child = fork();
  if (child == 0) {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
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
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return -1;
  }
  int childErrno = 0;
  ssize_t got;
  do {
    got = read(report[0], &childErrno, sizeof childErrno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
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
  return true;
}

bool DosIsRealSubdirectory(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') return false;
  }
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  ResolvedName r;
  if (!ResolveDosName(name, &r, nullptr) || !r.exists || r.device != DosDevice::kNone) return false;
  struct stat st;
  return lstat(r.hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
