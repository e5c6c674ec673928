// Opening and listing a whole archive (l and v). The first byte chooses the
// command and switches; the rest is the archive file.
#include "fuzz/fuzz.h"

ZOK_FUZZ_TARGET(archive_list) {
  if (size == 0) return 0;
  const uint8_t options = TakeByte(&data, &size);
  WriteFuzzFile("FUZZ.ZOK", data, size);
  std::vector<std::string> args = {(options & 1) ? "v" : "l"};
  if (options & 2) args.push_back("-av-");
  if (options & 4) args.push_back("-c-");
  args.push_back("FUZZ.ZOK");
  RunDezokInProcess(args);
  return 0;
}
