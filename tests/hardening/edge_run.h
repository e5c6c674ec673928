// Running dezok on hostile input for the edge-value, header-loop, list-file
// and directory-loop tables: one guarded run, the checks every run must
// pass whatever the input (not killed by the guard, no signal, nothing on
// standard error), a picture of the folder afterwards, and one archive run
// through l, v, t and x with the outcome each must have.
#ifndef ZOK_TESTS_HARDENING_EDGE_RUN_H
#define ZOK_TESTS_HARDENING_EDGE_RUN_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/extract_e2e/e2e.h"
#include "tests/support/harness.h"
#include "writer/writer.h"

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

struct Outcome {
  int status = 0;
  std::vector<std::string> says;   // each must appear in standard output
  std::vector<std::string> never;  // none may appear
};

// Runs l, v, t and x on the archive; x extracts into the folder OUT, which
// must afterwards hold exactly `extracted` (names below OUT, folders with
// "/"). Nothing else in the folder may change.
inline void RunCommands(const Bytes& archive, const Outcome& listing, const std::vector<std::string>& vSays,
                        const Outcome& test, const Outcome& extract, const std::map<std::string, std::string>& extracted) {
  struct Command {
    const char* letter;
    const Outcome* outcome;
  };
  for (const Command& c : {Command{"l", &listing}, Command{"v", &listing}, Command{"t", &test},
                           Command{"x", &extract}}) {
    SCOPED_TRACE(std::string("command ") + c.letter);
    ProgramDir dir;
    dir.Write("E.ZOK", std::string(archive.begin(), archive.end()));
    dir.MakeDirectory("OUT");
    const RunResult r = RunGuarded(dir, {c.letter, "-y", "E.ZOK", "OUT\\"});
    EXPECT_EQ(r.status, c.outcome->status) << r.out;
    for (const std::string& s : c.outcome->says) EXPECT_TRUE(Contains(r.out, s));
    if (std::string(c.letter) == "v") {
      for (const std::string& s : vSays) EXPECT_TRUE(Contains(r.out, s));
    }
    for (const std::string& s : c.outcome->never) EXPECT_FALSE(Contains(r.out, s)) << s;
    std::map<std::string, std::string> expected{{"E.ZOK", std::string(archive.begin(), archive.end())}, {"OUT/", ""}};
    if (std::string(c.letter) == "x") {
      for (const auto& [name, bytes] : extracted) expected["OUT/" + name] = bytes;
    }
    EXPECT_EQ(FolderPicture(dir), expected) << r.out;
  }
}

#endif
