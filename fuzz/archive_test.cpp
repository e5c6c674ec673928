// Testing a whole archive (t), with or without the password. The first byte
// chooses the switches; the rest is the archive file.
#include "fuzz/fuzz.h"

ZOK_FUZZ_TARGET(archive_test) {
  if (size == 0) return 0;
  const uint8_t options = TakeByte(&data, &size);
  WriteFuzzFile("FUZZ.ZOK", data, size);
  std::vector<std::string> args = {"t"};
  if (options & 1) args.push_back(std::string("-p") + kFuzzPassword);
  if (options & 2) args.push_back("-av-");
  if (options & 4) args.push_back("-ems-");
  args.push_back("FUZZ.ZOK");
  RunDezokInProcess(args);
  return 0;
}
