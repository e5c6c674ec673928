// Running dezok on hostile input for the edge-value, header-loop, list-file
// and directory-loop tables: one guarded run, the checks every run must
// pass whatever the input (not killed by the guard, no signal, nothing on
// standard error), and a picture of the folder afterwards.
#ifndef ZOK_TESTS_HARDENING_EDGE_RUN_H
#define ZOK_TESTS_HARDENING_EDGE_RUN_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/harness.h"

// Every entry below the folder, "/" separated: a file with its bytes, a
// folder (name ending in "/") as "", a symbolic link as "<link>".
inline std::map<std::string, std::string> FolderPicture(const ProgramDir& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> picture;
  const fs::path root(dir.Path());
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      picture[rel] = "<link>";
    } else if (it->is_directory()) {
      picture[rel + "/"] = "";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      picture[rel] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  return picture;
}

// One run of dezok with standard input on the null device. A hang is
// killed by the guard and fails the test instead of blocking the suite.
inline RunResult RunGuarded(const ProgramDir& dir, const std::vector<std::string>& args, int killAfterSeconds = 60) {
  RunOptions o;
  o.args = args;
  o.noInput = true;
  o.killAfterSeconds = killAfterSeconds;
  RunResult r = dir.Run("dezok", o);
  EXPECT_FALSE(r.killed) << "hung: killed by the guard";
  EXPECT_EQ(r.signal, 0) << r.out;
  EXPECT_EQ(r.err, "");
  return r;
}

#endif
