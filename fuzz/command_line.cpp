// The command line and the list files it names. The input up to the first
// zero byte is the file "L.LST"; the rest, split at line breaks, is the
// argument list. Parsing is followed by the selection of a few member
// names, so that the masks read are matched too. Each input is run twice
// in a row: the second run must not meet anything the first one left
// behind, however it ended.
#include <cstring>

#include "dezok/base/memory.h"
#include "dezok/control/control.h"
#include "dezok/select/select.h"
#include "fuzz/fuzz.h"

namespace {

void ParseAndSelect(void* context) {
  auto* args = static_cast<std::vector<std::string>*>(context);
  std::vector<char*> argv;
  for (std::string& a : *args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ReserveMemory();
  InitRunState();
  ParseCommandLine(static_cast<int>(args->size()), argv.data());
  UpdateMemoryBudget();
  static const char* const kNames[] = {"README.TXT", "DOCS\\A.TXT", "DOCS\\SUB\\B.C", "X", ""};
  for (const char* name : kNames) {
    IsSelected(name, SelectionMode::kExtract);
    IsSelected(name, SelectionMode::kListing);
    IsExcluded(name);
  }
}

}  // namespace

ZOK_FUZZ_TARGET(command_line) {
  const uint8_t* zero = size > 0 ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
  const size_t listBytes = zero != nullptr ? static_cast<size_t>(zero - data) : 0;
  WriteFuzzFile("L.LST", data, listBytes);
  const size_t skip = zero != nullptr ? listBytes + 1 : 0;
  std::vector<std::string> args = {"DEZOK"};
  std::string current;
  for (size_t i = skip; i < size && args.size() < 40; ++i) {
    if (data[i] == '\n') {
      args.push_back(current);
      current.clear();
    } else if (current.size() < 300) {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty()) args.push_back(current);
  for (int run = 0; run < 2; ++run) {
    std::vector<std::string> copy = args;  // the parse clears a password in place
    RunCatchingExit(ParseAndSelect, &copy);
  }
  return 0;
}
