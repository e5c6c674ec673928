// Running a DOS program or batch file inside DOSBox through the loader
// dosrun.com (platform/dosrun/loader.asm).
//
// One run: a helper folder is made; it gets the loader, the run file the
// loader reads (program, tail, environment, the files of standard input and
// output), links to the folders mounted as C: and D:, the configuration and
// the emulator's log. The emulator runs in a process group of its own with
// HOME set to the helper folder; the caller waits for it, copies the
// program's output out, reads the result the loader left, and removes the
// folder.
#include "platform/dos_emulator.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/process.h"

extern char** environ;

namespace {

// Layout of the run file (see loader.asm).
constexpr size_t kRunPath = 0x000, kRunTail = 0x080, kRunInput = 0x100, kRunOutput = 0x140;
constexpr size_t kRunResult = 0x180, kRunScreen = 0x1C0, kRunEnvironment = 0x200;
constexpr size_t kRunNameBytes = 64;        // each file name field, with its zero
constexpr size_t kRunPathBytes = 128;       // the program path field
constexpr size_t kEnvironmentMax = 0x8000;  // DOS's largest environment block
constexpr char kLoaderName[] = "dosrun.com";
constexpr char kEmulatorDefault[] = "dosbox";
constexpr char kInterpreterInside[] = "Z:\\COMMAND.COM";
constexpr int kPollMilliseconds = 10;

struct EmulatorSettings {
  bool loaded = false;
  std::string emulator;     // "" when refused with "none"
  std::string userConf;     // "" for none
  unsigned timeLimit = 0;   // seconds, 0 for none
};

struct EmulatorState {
  EmulatorSettings settings;
  bool missing = false;  // a DOS program found no emulator or loader
};
EmulatorState emulatorState;

// The running emulator's process group, for the signal handlers; 0 when
// none runs.
volatile sig_atomic_t runningGroup = 0;
volatile sig_atomic_t signalTaken = 0;

void OnSignalDuringRun(int sig) {
  signalTaken = sig;
  if (runningGroup > 0) kill(-static_cast<pid_t>(runningGroup), SIGKILL);
}

// The signals that end the caller end the emulator first; while a run is
// prepared, they are noted and the emulator is not started.
constexpr int kRunSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int kRunSignalCount = 4;

void TakeRunSignals(struct sigaction* old) {
  struct sigaction take = {};
  take.sa_handler = OnSignalDuringRun;
  sigemptyset(&take.sa_mask);
  signalTaken = 0;
  for (int i = 0; i < kRunSignalCount; ++i) sigaction(kRunSignals[i], &take, &old[i]);
}

// Gives the signals back; a termination request was for the caller too, so
// it is acted on now, as the caller would have acted on it.
void GiveBackRunSignals(const struct sigaction* old) {
  const int taken = signalTaken;
  for (int i = 0; i < kRunSignalCount; ++i) sigaction(kRunSignals[i], &old[i], nullptr);
  if (taken == SIGTERM || taken == SIGHUP) raise(taken);
}

const char* Setting(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

const EmulatorSettings& Settings() {
  EmulatorSettings& s = emulatorState.settings;
  if (s.loaded) return s;
  s.loaded = true;
  const char* emulator = Setting("ZOK_DOS_EMULATOR");
  s.emulator = emulator != nullptr ? emulator : kEmulatorDefault;
  if (s.emulator == "none") s.emulator.clear();
  if (const char* conf = Setting("ZOK_DOS_EMULATOR_CONF")) s.userConf = conf;
  if (const char* limit = Setting("ZOK_DOS_TIME_LIMIT")) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(limit, &end, 10);
    if (*end == '\0' && limit[0] >= '0' && limit[0] <= '9' && v < 1000000) {
      s.timeLimit = static_cast<unsigned>(v);
    } else {
      std::fprintf(stderr, "platform: ignoring ZOK_DOS_TIME_LIMIT=%s\n", limit);
    }
  }
  return s;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The emulator's host path: a name with "/" as it is, any other name from
// the host's PATH. "" when there is none.
std::string FindEmulator(const std::string& name) {
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::string();
  const std::string dirs = path;
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

// The folder of this program's own file.
std::string OwnFolder() {
  char self[kHostPathMax];
  const ssize_t got = readlink("/proc/self/exe", self, sizeof self - 1);
  if (got <= 0) return std::string();
  std::string s(self, static_cast<size_t>(got));
  return s.substr(0, s.rfind('/'));
}

// The loader: beside this program, in the data folder of an installation
// around it, in the installed data folder, or in the build's program folder.
std::string FindLoader() {
  const std::string own = OwnFolder();
  for (const std::string& candidate :
       {own + "/" + kLoaderName, own + "/../share/zok-tools/" + kLoaderName,
        std::string(ZOK_LOADER_INSTALLED) + "/" + kLoaderName, std::string(ZOK_LOADER_BUILT) + "/" + kLoaderName}) {
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return std::string();
}

void ReportMissing(const char* path, const std::string& what) {
  emulatorState.missing = true;
  std::fprintf(stderr, "DOS program %s not started: %s\n", path, what.c_str());
}

bool ReadWhole(int fd, std::string* out) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    out->append(buffer, static_cast<size_t>(got));
  }
}

bool WriteWhole(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool SaveFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = WriteWhole(fd, bytes.data(), bytes.size());
  return close(fd) == 0 && ok;
}

bool LoadFile(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ReadWhole(fd, bytes);
  close(fd);
  return ok;
}

// Removes the helper folder and what is in it; links are removed, never
// followed.
void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      }
      closedir(d);
      for (const std::string& n : names) RemoveTree(path + "/" + n);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

bool IsNullDevice(int fd) {
  struct stat st, null;
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 &&
         st.st_rdev == null.st_rdev;
}

// A name DOS takes as it is: up to eight characters, optionally a "." and
// up to three more, of the characters allowed in DOS names.
bool IsShortName(const std::string& name) {
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  for (const char c : base + ext) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
    if (!ok) return false;
  }
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return s;
}

// The caller's environment block with COMSPEC and PATH replaced by values
// that mean something inside; texts that would pass the DOS limit are left
// out.
std::string InsideEnvironment(const std::string& path) {
  std::string block = std::string("COMSPEC=") + kInterpreterInside + '\0' + "PATH=" + path + '\0';
  for (const char* text = DosEnvironmentBlock(); *text != '\0'; text += std::strlen(text) + 1) {
    if (std::strncmp(text, "COMSPEC=", 8) == 0 || std::strncmp(text, "PATH=", 5) == 0) continue;
    const size_t length = std::strlen(text) + 1;
    if (block.size() + length + 1 > kEnvironmentMax) continue;
    block.append(text, length);
  }
  block += '\0';
  return block;
}

void PutField(std::string* run, size_t at, size_t capacity, const std::string& text) {
  run->replace(at, std::min(text.size(), capacity - 1), text.substr(0, capacity - 1));
}

// Prints the text screen the loader saved (mode, columns, rows, then the
// cells) on the terminal: each row without its trailing blanks, the empty
// rows at the bottom left out. A graphics mode has no text to print.
void PrintScreen(int fd, const std::string& screen) {
  if (screen.size() < 3) return;
  const uint8_t mode = static_cast<uint8_t>(screen[0]);
  const size_t columns = static_cast<uint8_t>(screen[1]), rows = static_cast<uint8_t>(screen[2]);
  if ((mode > 3 && mode != 7) || columns == 0 || screen.size() < 3 + columns * rows * 2) return;
  std::vector<std::string> lines;
  for (size_t r = 0; r < rows; ++r) {
    std::string line;
    size_t kept = 0;
    for (size_t c = 0; c < columns; ++c) {
      const uint8_t ch = static_cast<uint8_t>(screen[3 + (r * columns + c) * 2]);
      AppendUtf8(&line, ch == 0 ? U' ' : Cp437Glyph(ch));
      if (ch != 0 && ch != ' ') kept = line.size();
    }
    line.resize(kept);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteWhole(fd, text.data(), text.size());
}

struct Run {
  std::string folder;        // the helper folder (host path)
  std::string programInside; // the program's DOS path inside
  bool ownFolderMounted = false;
};

// The emulator's configuration: no window fuss and no sound, and an
// autoexec that mounts the drives, makes C: current, runs the loader and
// ends the emulator (a user's configuration read later cannot add to it).
std::string Configuration(const Run& run) {
  std::string conf =
      "[sdl]\nfullscreen=false\noutput=surface\n"
      "[mixer]\nnosound=true\n"
      "[autoexec]\n@echo off\n";
  conf += "mount c \"" + run.folder + "/c\"\n";
  if (run.ownFolderMounted) conf += "mount d \"" + run.folder + "/d\"\n";
  conf += "mount y \"" + run.folder + "\"\nc:\ny:\\DOSRUN.COM\nexit\n";
  return conf;
}

// The run file's fixed part with the program to start, its tail (at most
// kMaxCommandTail bytes) and the result file; the handles' files are put
// in by the caller, the environment block appended.
std::string RunFileHeader(const std::string& program, const std::string& tail) {
  std::string header(kRunEnvironment, '\0');
  PutField(&header, kRunPath, kRunPathBytes, program);
  header[kRunTail] = static_cast<char>(tail.size());
  header.replace(kRunTail + 1, tail.size(), tail);
  header[kRunTail + 1 + tail.size()] = '\r';
  PutField(&header, kRunResult, kRunNameBytes, "Y:\\RESULT.BIN");
  return header;
}

// Starts the emulator on the run's configuration and waits for it, the
// time limit and the caller's signals in mind. Returns the emulator's wait
// status, or -1 when it could not be started; `stopped` tells a run ended
// by a break or the time limit.
int RunEmulator(const std::string& emulator, const Run& run, const char* path, bool* stopped) {
  const EmulatorSettings& s = Settings();
  std::vector<std::string> args = {emulator, "-conf", run.folder + "/dosbox.conf"};
  if (!s.userConf.empty()) {
    args.push_back("-conf");
    args.push_back(s.userConf);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool headless = (display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0');
  std::vector<std::string> envTexts;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "HOME=", 5) == 0 || std::strncmp(*e, "SDL_AUDIODRIVER=", 16) == 0 ||
        (headless && std::strncmp(*e, "SDL_VIDEODRIVER=", 16) == 0)) {
      continue;
    }
    envTexts.push_back(*e);
  }
  envTexts.push_back("HOME=" + run.folder);
  envTexts.push_back("SDL_AUDIODRIVER=dummy");
  if (headless) envTexts.push_back("SDL_VIDEODRIVER=dummy");
  std::vector<char*> envp;
  for (std::string& e : envTexts) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string log = run.folder + "/dosbox.log";

  int report[2];
  if (signalTaken != 0 || pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();

  const pid_t child = fork();
  if (child == 0) {
    for (const int sig : kRunSignals) signal(sig, SIG_DFL);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (chdir(run.folder.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    const int e = errno;
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  close(report[1]);
  int status = -1;
  if (child > 0) {
    setpgid(child, child);  // also here: no signal may find the group missing
    runningGroup = child;
    if (signalTaken != 0) kill(-child, SIGKILL);
    int childErrno = 0;
    ssize_t got;
    do {
      got = read(report[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool limitHit = false;
    // The end is noticed without reaping the emulator, so that its group
    // cannot be taken by another process before it is killed as a whole.
    for (;;) {
      siginfo_t info = {};
      const int done = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
      if (done == 0 && info.si_pid == child) break;
      if (done < 0 && errno != EINTR) break;
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      // Whole nanoseconds: the seconds fields alone would end the run up to
      // a second early.
      const int64_t ranNanoseconds = (static_cast<int64_t>(now.tv_sec) - start.tv_sec) * 1000000000 +
                                     (now.tv_nsec - start.tv_nsec);
      if (!limitHit && s.timeLimit > 0 && ranNanoseconds >= static_cast<int64_t>(s.timeLimit) * 1000000000) {
        limitHit = true;
        kill(-child, SIGKILL);
        std::fprintf(stderr, "DOS program %s stopped after %u seconds\n", path, s.timeLimit);
      }
      const timespec pause = {0, kPollMilliseconds * 1000000L};
      nanosleep(&pause, nullptr);
    }
    // Whatever the program may have left in its group goes with it.
    kill(-child, SIGKILL);
    runningGroup = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    *stopped = limitHit || signalTaken != 0;
    if (got > 0) status = -1;
  }
  close(report[0]);
  return status;
}

int RunInFolder(const char* path, const std::string& programPath, const char* text, int length, bool batch,
                const std::string& emulator, const std::string& loader, bool inputIsNull, const std::string* input,
                DosError* err);

// A run of the program (or, with `batch`, the batch file) at the DOS name
// `path` with the tail text `text`: the settings, the emulator and the
// loader are looked up, standard input is taken, and the signals are held
// for the length of the run.
int RunInside(const char* path, const char* text, int length, bool batch, DosError* err) {
  SetError(err, DosError::kNone);
  const EmulatorSettings& s = Settings();
  if (s.emulator.empty()) {
    ReportMissing(path, "no DOS emulator (ZOK_DOS_EMULATOR=none)");
    return SetError(err, DosError::kFileNotFound), -1;
  }
  const std::string emulator = FindEmulator(s.emulator);
  if (emulator.empty()) {
    ReportMissing(path, "the DOS emulator " + s.emulator + " is not installed");
    return SetError(err, DosError::kFileNotFound), -1;
  }
  const std::string loader = FindLoader();
  if (loader.empty()) {
    ReportMissing(path, std::string("the loader ") + kLoaderName + " is missing (built with nasm)");
    return SetError(err, DosError::kFileNotFound), -1;
  }
  ResolvedName program;
  if (!ResolveDosName(path, &program, err)) return -1;
  if (!program.exists) return SetError(err, DosError::kFileNotFound), -1;

  // Standard input from a file or a pipe is read to its end first.
  const int inFd = HostFdOfHandle(kStdIn);
  const bool inputIsNull = inFd < 0 || IsNullDevice(inFd);
  const bool inputIsFile = !inputIsNull && isatty(inFd) != 1;
  std::string input;
  if (inputIsFile) ReadWhole(inFd, &input);

  struct sigaction oldSignals[kRunSignalCount];
  TakeRunSignals(oldSignals);
  const int status = RunInFolder(path, program.hostPath, text, length, batch, emulator, loader, inputIsNull,
                                 inputIsFile ? &input : nullptr, err);
  GiveBackRunSignals(oldSignals);
  return status;
}

// The part of a run that owns the helper folder: made, filled, used and
// removed here. `input` is null when standard input is not a file.
int RunInFolder(const char* path, const std::string& programPath, const char* text, int length, bool batch,
                const std::string& emulator, const std::string& loader, bool inputIsNull, const std::string* input,
                DosError* err) {
  const uint8_t drive = DosCurrentDrive();
  const std::string current = JoinHostPath(DriveRoot(drive), DriveCurrentDirectory(drive));
  const char* tmp = std::getenv("TMPDIR");
  std::string folderTemplate = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/zok-dos-XXXXXX";
  if (folderTemplate.find('"') != std::string::npos) folderTemplate = "/tmp/zok-dos-XXXXXX";
  if (mkdtemp(folderTemplate.data()) == nullptr) return SetError(err, DosErrorOfErrno(errno)), -1;
  Run run;
  run.folder = folderTemplate;

  std::string loaderBytes;
  bool ok = LoadFile(loader, &loaderBytes) && SaveFile(run.folder + "/DOSRUN.COM", loaderBytes);
  ok = ok && symlink(current.c_str(), (run.folder + "/c").c_str()) == 0;

  // The program: from C: when it is in the current folder, else from D:;
  // a name DOS cannot take is copied to the helper folder first.
  const size_t slash = programPath.rfind('/');
  const std::string folder = slash == 0 ? "/" : programPath.substr(0, slash);
  const std::string name = programPath.substr(slash + 1);
  struct stat currentStat, folderStat;
  const bool sameFolder = stat(current.c_str(), &currentStat) == 0 && stat(folder.c_str(), &folderStat) == 0 &&
                          currentStat.st_dev == folderStat.st_dev && currentStat.st_ino == folderStat.st_ino;
  if (!sameFolder) {
    ok = ok && symlink(folder.c_str(), (run.folder + "/d").c_str()) == 0;
    run.ownFolderMounted = true;
  }
  if (IsShortName(name)) {
    run.programInside = std::string(sameFolder ? "C:\\" : "D:\\") + Upper(name);
  } else {
    std::string bytes;
    const std::string copy = batch ? "PROGRAM.BAT" : "PROGRAM.EXE";
    ok = ok && LoadFile(programPath, &bytes) && SaveFile(run.folder + "/" + copy, bytes);
    run.programInside = "Y:\\" + copy;
  }

  std::string tailText(text, static_cast<size_t>(length));
  std::string started = run.programInside;
  if (batch) {
    const bool blankFirst = !tailText.empty() && (tailText[0] == ' ' || tailText[0] == '\t');
    tailText = "/C " + run.programInside + (blankFirst ? "" : " ") + tailText;
    started = kInterpreterInside;
  }
  if (tailText.size() > static_cast<size_t>(kMaxCommandTail)) {
    RemoveTree(run.folder);
    return SetError(err, DosError::kInvalidFunction), -1;
  }
  std::string runFile = RunFileHeader(started, tailText);

  // Standard input: the null device, a file, or the emulator's keyboard.
  if (inputIsNull) {
    PutField(&runFile, kRunInput, kRunNameBytes, "NUL");
  } else if (input != nullptr) {
    ok = ok && SaveFile(run.folder + "/INPUT.BIN", *input);
    PutField(&runFile, kRunInput, kRunNameBytes, "Y:\\INPUT.BIN");
  }
  // Standard output: the screen for a terminal, else a file copied out.
  const int outFd = HostFdOfHandle(kStdOut);
  const bool toTerminal = outFd >= 0 && isatty(outFd) == 1;
  if (outFd < 0 || IsNullDevice(outFd)) {
    PutField(&runFile, kRunOutput, kRunNameBytes, "NUL");
  } else if (toTerminal) {
    PutField(&runFile, kRunScreen, kRunNameBytes, "Y:\\SCREEN.BIN");
  } else {
    PutField(&runFile, kRunOutput, kRunNameBytes, "Y:\\OUTPUT.BIN");
  }
  runFile += InsideEnvironment(run.ownFolderMounted ? "D:\\;Z:\\" : "Z:\\");
  ok = ok && SaveFile(run.folder + "/RUN.BIN", runFile);

  ok = ok && SaveFile(run.folder + "/dosbox.conf", Configuration(run));
  if (!ok) {
    RemoveTree(run.folder);
    return SetError(err, DosError::kGeneralFailure), -1;
  }

  bool stopped = false;
  const int status = RunEmulator(emulator, run, path, &stopped);
  std::string output, screen, result;
  LoadFile(run.folder + "/OUTPUT.BIN", &output);
  LoadFile(run.folder + "/SCREEN.BIN", &screen);
  LoadFile(run.folder + "/RESULT.BIN", &result);
  RemoveTree(run.folder);
  if (outFd >= 0 && !toTerminal) WriteWhole(outFd, output.data(), output.size());
  if (toTerminal) PrintScreen(outFd, screen);
  if (status < 0 && !stopped) {
    std::fprintf(stderr, "DOS program %s not started: the DOS emulator %s did not start\n", path, emulator.c_str());
    return SetError(err, DosError::kGeneralFailure), -1;
  }
  if (stopped) return 255;
  if (result.size() == 3 && result[0] == 'R') return batch ? 0 : static_cast<uint8_t>(result[1]);
  if (result.size() == 3 && result[0] == 'E') {
    return SetError(err, static_cast<DosError>(static_cast<uint8_t>(result[1]))), -1;
  }
  std::fprintf(stderr, "DOS program %s not started: the DOS emulator %s ended without running it\n", path,
               emulator.c_str());
  return SetError(err, DosError::kGeneralFailure), -1;
}

}  // namespace

int RunUnderEmulator(const char* path, const char* text, int length, DosError* err) {
  return RunInside(path, text, length, false, err);
}

int RunBatchUnderEmulator(const char* path, const char* text, int length, DosError* err) {
  return RunInside(path, text, length, true, err);
}

bool IsDosProgramFile(const char* path) {
  ResolvedName r;
  if (!ResolveDosName(path, &r, nullptr) || !r.exists || r.device != DosDevice::kNone) return false;
  const int fd = open(r.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool kind = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ProgramKindOf(fd) == ProgramKind::kDos;
  close(fd);
  return kind;
}

bool DosEmulatorMissing() { return emulatorState.missing; }

void ResetDosEmulatorForTests() { emulatorState = EmulatorState{}; }
