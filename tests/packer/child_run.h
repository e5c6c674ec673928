// Runs zokpack as a plain child process, for what the harness does not
// give: another user (a file the packer may not read, as root cannot be
// refused) and the child's peak resident memory as the system counts it.
#ifndef ZOK_TESTS_PACKER_CHILD_RUN_H
#define ZOK_TESTS_PACKER_CHILD_RUN_H

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace packer_test {

struct ChildResult {
  int status = -1;
  long peakKiB = 0;  // the child's peak resident set (ru_maxrss)
  std::string err;
};

// The user id the child takes with asNobody.
constexpr uid_t kNobody = 65534;

inline ChildResult RunChild(const ProgramDir& dir, const std::vector<std::string>& args, bool asNobody) {
  ChildResult result;
  const std::string errPath = dir.HostPath("child.err");
  std::string program = ProgramPath("zokpack");
  if (asNobody) {
    // The build tree may lie where another user cannot reach it (below
    // /root, say): the other user runs a copy inside the directory.
    const std::string copy = dir.HostPath("zokpack.program");
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    program = copy;
  }
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int null = open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || chdir(dir.Path().c_str()) != 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    if (asNobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakKiB = usage.ru_maxrss;
  }
  std::ifstream in(errPath, std::ios::binary);
  result.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

}  // namespace packer_test

#endif
