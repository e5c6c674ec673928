// Runs a built program (dezok, launch, zokpack, ...) the way a user would,
// inside a fresh temporary directory, and hands back its exit status and the
// exact bytes it wrote.
//
// The directory is the program's working directory and the root of drive
// C:, which is also the current drive, so "C:\X" and "X" name the same file.
// Further drives given in RunOptions::drives map to sub-folders named after
// their letter ("A" for A:), created on demand; no drive reaches outside the
// directory. The directory is removed when the ProgramDir goes away.
//
// Typical use:
//   ProgramDir dir;
//   dir.Write("a.zok", archiveBytes);
//   RunResult r = dir.Run("dezok", {"x", "a.zok"});
//   RunOptions o;                       // for input steps, settings, drives
//   o.args = {"x", "a.zok"};
//   o.env["ZOK_FAIL"] = "write:1:5";
//   RunResult f = dir.Run("dezok", o);
//   EXPECT_EQ(r.status, 0);
//   EXPECT_EQ(dir.Read("A.TXT"), "hello");
#ifndef ZOK_TESTS_SUPPORT_HARNESS_H
#define ZOK_TESTS_SUPPORT_HARNESS_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One step of input fed through the pipe: wait until the program's standard
// output contains `waitFor` (searched after the end of the previous step's
// match; empty: do not wait), then call `before` (may be empty: it may
// inspect or change files), then send `signal` to the program when it is
// not 0 (e.g. SIGINT for a user break), then write `send`.
struct InputStep {
  std::string waitFor;
  std::function<void()> before;
  std::string send;
  int signal = 0;
};

struct RunOptions {
  std::vector<std::string> args;  // arguments after the program name
  // Standard input. With `steps` empty, `input` is written all at once and
  // the pipe is closed. With steps, `input` is written first, then each step
  // runs in turn, and the pipe is closed after the last.
  std::string input;
  std::vector<InputStep> steps;
  bool noInput = false;  // true: standard input is the null device instead
  // true: standard input and output are a pseudo-terminal of 80 x 25 (its
  // own controlling terminal, so "\x03" typed interrupts); `out` is what
  // the terminal received. The terminal neither echoes nor edits what is
  // typed, and passes output on unchanged (no LF to CR LF), so the bytes
  // seen are the program's own.
  bool terminal = false;
  // Emulated-machine settings and other environment variables, e.g.
  // {"ZOK_FAIL", "read:2:5"}. ZOK_* variables of the test's own environment
  // are never passed on. Setting ZOK_DRIVES here replaces the harness's map.
  std::map<std::string, std::string> env;
  // Extra drive letters mapped to sub-folders, e.g. "A" or "AD".
  std::string drives;
  std::string removable;  // letters with removable media, e.g. "A"
  // Guard against a hung program: it is killed after this many seconds and
  // the result says so. Not a measure of speed.
  int killAfterSeconds = 120;
};

struct RunResult {
  int status = -1;       // exit status 0..255, or -1 when killed by a signal
  int signal = 0;        // the signal that ended it, 0 if it exited
  bool killed = false;   // true when the guard had to kill it
  std::string out;       // standard output bytes, exactly
  std::string err;       // standard error bytes, exactly
};

class ProgramDir {
 public:
  ProgramDir();
  ~ProgramDir();
  ProgramDir(const ProgramDir&) = delete;
  ProgramDir& operator=(const ProgramDir&) = delete;

  // The directory's host path, without a trailing "/".
  const std::string& Path() const { return path_; }
  // Host path of `name` inside the directory ("/" separated, as on the host).
  std::string HostPath(const std::string& name) const;

  // Writes `bytes` to `name`, creating parent folders.
  void Write(const std::string& name, const std::string& bytes) const;
  // The file's bytes; "" when missing (use Exists to tell apart).
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  bool IsDirectory(const std::string& name) const;
  void MakeDirectory(const std::string& name) const;
  // Names in folder `name` (default: the directory itself), sorted, without
  // "." and "..".
  std::vector<std::string> List(const std::string& name = "") const;

  // Runs program `program` from the build's program folder (ZOK_BIN_DIR),
  // or a host path when `program` contains "/".
  RunResult Run(const std::string& program, const RunOptions& options) const;
  // The common case: arguments and all of standard input.
  RunResult Run(const std::string& program, const std::vector<std::string>& args,
                const std::string& input = "") const;

 private:
  std::string path_;
};

// Full path of a built program.
std::string ProgramPath(const std::string& program);

#endif
