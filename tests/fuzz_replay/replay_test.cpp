// Replays every committed fuzz input (fuzz/corpus/<target>, the grown and
// minimised corpora, and fuzz/regressions/<target>, the reproducers of
// faults found) through the fuzz targets in the ordinary build. Under the
// sanitizer build a fault any input once showed is reported here again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define ZOK_FUZZ_REPLAY
#include "fuzz/fuzz.h"

// Runs stored inputs through the fuzz targets as one parameterised test, with an instance per
// target. The names listed here, the rows of kTargets and the directories under fuzz/corpus and
// fuzz/regressions have to agree: a row's string picks the directories and its function pointer
// picks the code that runs. InputsOf gathers the files, and the test passes the bytes of each to
// the target and expects 0.
ZOK_FUZZ_TARGET(archive_list);
ZOK_FUZZ_TARGET(archive_test);
ZOK_FUZZ_TARGET(decode_v15);
ZOK_FUZZ_TARGET(decode_v20);
ZOK_FUZZ_TARGET(decode_large);
ZOK_FUZZ_TARGET(decode_multimedia);
ZOK_FUZZ_TARGET(decode_differential);
ZOK_FUZZ_TARGET(solid);
ZOK_FUZZ_TARGET(ansi);
ZOK_FUZZ_TARGET(command_line);
ZOK_FUZZ_TARGET(match);
ZOK_FUZZ_TARGET(comments);
ZOK_FUZZ_TARGET(authenticity);

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
};

const Target kTargets[] = {
    {"archive_list", FuzzTarget_archive_list}, {"archive_test", FuzzTarget_archive_test},
    {"decode_v15", FuzzTarget_decode_v15},     {"decode_v20", FuzzTarget_decode_v20},
    {"decode_large", FuzzTarget_decode_large}, {"decode_multimedia", FuzzTarget_decode_multimedia},
    {"decode_differential", FuzzTarget_decode_differential},
    {"solid", FuzzTarget_solid},               {"ansi", FuzzTarget_ansi},
    {"command_line", FuzzTarget_command_line}, {"match", FuzzTarget_match},
    {"comments", FuzzTarget_comments},         {"authenticity", FuzzTarget_authenticity},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Target; without it a failure would show the parameter as raw bytes.
void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

fs::path RepoRoot() { return fs::path(__FILE__).parent_path().parent_path().parent_path(); }

std::vector<fs::path> InputsOf(const std::string& target) {
  std::vector<fs::path> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path dir = RepoRoot() / "fuzz" / kind / target;
    // A target may have only one of the two directories, and directory_iterator would throw on the
    // absent one.
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  }
  return inputs;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, EveryCommittedInputRunsToItsEnd) {
  const Target& target = GetParam();
  const std::vector<fs::path> inputs = InputsOf(target.name);
  // With no inputs the loop below would pass without having run the target.
  ASSERT_FALSE(inputs.empty()) << "no corpus for " << target.name;
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(input.string());
    EXPECT_EQ(target.run(bytes.data(), bytes.size()), 0);
  }
}

// The row's name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
