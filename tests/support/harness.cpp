// The program harness: a temporary directory per test, and a child process
// with its standard handles on pipes, driven by one poll loop so that input
// can be fed while output is read without either side blocking.
#include "tests/support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "harness: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

void MakeParents(const std::string& hostPath) {
  for (size_t i = 1; i < hostPath.size(); ++i) {
    if (hostPath[i] == '/') {
      std::string part = hostPath.substr(0, i);
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) Fail("mkdir");
    }
  }
}

void RemoveTree(const std::string& hostPath) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(hostPath.c_str())) {
      while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        RemoveTree(hostPath + "/" + e->d_name);
      }
      closedir(d);
    }
    rmdir(hostPath.c_str());
  } else {
    unlink(hostPath.c_str());
  }
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

std::string ProgramPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  return std::string(ZOK_BIN_DIR) + "/" + program;
}

ProgramDir::ProgramDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zoktest.XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) Fail("mkdtemp");
  path_ = buf.data();
}

ProgramDir::~ProgramDir() {
  // Read-only bits are DOS attributes kept by the platform layer, not host
  // permissions, so removal needs no chmod.
  RemoveTree(path_);
}

std::string ProgramDir::HostPath(const std::string& name) const {
  return name.empty() ? path_ : path_ + "/" + name;
}

void ProgramDir::Write(const std::string& name, const std::string& bytes) const {
  std::string p = HostPath(name);
  MakeParents(p);
  FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) Fail("fopen for write");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) Fail("fwrite");
  std::fclose(f);
}

std::string ProgramDir::Read(const std::string& name) const {
  std::string out;
  FILE* f = std::fopen(HostPath(name).c_str(), "rb");
  if (f == nullptr) return out;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
  std::fclose(f);
  return out;
}

bool ProgramDir::Exists(const std::string& name) const {
  struct stat st;
  return lstat(HostPath(name).c_str(), &st) == 0;
}

bool ProgramDir::IsDirectory(const std::string& name) const {
  struct stat st;
  return stat(HostPath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ProgramDir::MakeDirectory(const std::string& name) const {
  std::string p = HostPath(name) + "/";
  MakeParents(p);
}

std::vector<std::string> ProgramDir::List(const std::string& name) const {
  std::vector<std::string> names;
  if (DIR* d = opendir(HostPath(name).c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult ProgramDir::Run(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input) const {
  RunOptions options;
  options.args = args;
  options.input = input;
  return Run(program, options);
}

RunResult ProgramDir::Run(const std::string& program, const RunOptions& options) const {
  // Environment: the test's own, without ZOK_* settings, plus the drive map
  // and the options' variables.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq == std::string::npos || entry.compare(0, 4, "ZOK_") == 0) continue;
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  std::string drives = "C=" + path_;
  for (char letter : options.drives) {
    std::string sub(1, letter);
    MakeDirectory(sub);
    drives += ";" + sub + "=" + HostPath(sub);
  }
  env["ZOK_DRIVES"] = drives;
  env["ZOK_CURRENT_DRIVE"] = "C";
  if (!options.removable.empty()) env["ZOK_REMOVABLE"] = options.removable;
  for (const auto& [key, value] : options.env) env[key] = value;
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string exe = ProgramPath(program);
  std::vector<std::string> argStrings = {exe};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) Fail("pipe");
  // With a terminal, standard input and output are the slave side of a
  // pseudo-terminal; the harness types into and reads from its master.
  int master = -1;
  int heldSlave = -1;
  std::string slaveName;
  if (options.terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Fail("posix_openpt");
    slaveName = ptsname(master);
    int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) Fail("open pty slave");
    // Typed bytes arrive as typed whatever mode the program reads in at that
    // moment (no echo, no line editing, CR kept), and output is passed on
    // exactly; Ctrl-C still interrupts.
    termios t;
    if (tcgetattr(slave, &t) != 0) Fail("tcgetattr");
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(slave, TCSANOW, &t) != 0) Fail("tcsetattr");
    winsize size = {25, 80, 0, 0};
    ioctl(slave, TIOCSWINSZ, &size);
    // Kept open here until the program has ended, so that the master never
    // sees a hang-up before the program has opened its side.
    heldSlave = slave;
  }
  // A program that ends before reading all its input must not kill the test.
  signal(SIGPIPE, SIG_IGN);

  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (options.terminal) {
      // A session of its own with the terminal as its controlling one, so
      // that Ctrl-C typed there reaches the program.
      setsid();
      int slave = open(slaveName.c_str(), O_RDWR);
      if (slave < 0) _exit(125);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      if (slave > 2) close(slave);
      close(master);
      close(heldSlave);
    } else {
      setpgid(0, 0);
    }
    if (options.terminal) {
    } else if (options.noInput) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    } else {
      dup2(inPipe[0], 0);
    }
    if (!options.terminal) dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (chdir(path_.c_str()) != 0) _exit(126);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  int inFd = inPipe[1];
  int outFd = outPipe[0];
  int errFd = errPipe[0];
  if (options.terminal) {
    close(inFd);
    close(outFd);
    outFd = master;
    inFd = dup(master);  // closed after the last step; the master stays
  }
  SetNonBlocking(inFd);
  SetNonBlocking(outFd);
  SetNonBlocking(errFd);
  if (options.noInput) {
    close(inFd);
    inFd = -1;
  }

  RunResult result;
  std::string pending = options.input;  // bytes still to write
  size_t step = 0;                      // next step to run
  size_t searchFrom = 0;                // where the next waitFor is looked for
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.killAfterSeconds);

  // On a terminal the master gives no end of file while the harness holds
  // the slave: the program's end is seen by waiting for it, checked often
  // once its standard error has closed.
  int wstatus = 0;
  bool reaped = false;
  while (true) {
    if (!options.terminal && outFd < 0 && errFd < 0) break;
    if (options.terminal && errFd < 0 && waitpid(pid, &wstatus, WNOHANG) == pid) {
      reaped = true;
      break;
    }
    // Advance the steps whose text has appeared, once earlier input is out.
    while (inFd >= 0 && pending.empty() && step < options.steps.size()) {
      const InputStep& s = options.steps[step];
      size_t at = s.waitFor.empty() ? searchFrom : result.out.find(s.waitFor, searchFrom);
      if (at == std::string::npos) break;
      searchFrom = at + s.waitFor.size();
      if (s.before) s.before();
      if (s.signal != 0) kill(pid, s.signal);
      pending = s.send;
      ++step;
    }
    if (inFd >= 0 && pending.empty() && step == options.steps.size()) {
      close(inFd);
      inFd = -1;
    }

    pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0 && !pending.empty()) fds[n++] = {inFd, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      result.killed = true;
      break;
    }
    const int64_t wait = options.terminal && errFd < 0 ? 10 : 1000;
    int ready = poll(fds, n, static_cast<int>(std::min<int64_t>(left.count(), wait)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      int fd = fds[i].fd;
      if (fd == inFd) {
        ssize_t put = write(inFd, pending.data(), pending.size());
        if (put > 0) {
          pending.erase(0, static_cast<size_t>(put));
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
          // The program closed its input: nothing more can be fed.
          close(inFd);
          inFd = -1;
          pending.clear();
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        (fd == outFd ? result.out : result.err).append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(fd);
        (fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  if (options.terminal && outFd >= 0) {
    char buf[4096];
    ssize_t got;
    while ((got = read(outFd, buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(got));
    close(heldSlave);
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);

  while (!reaped && waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
  }
  return result;
}
