// The authenticity check: a signed archive whose authenticity block (header
// and record data) is replaced by the input's bytes after the first; the
// main header still points at it. Bits 0-1 of the first byte pick the
// command (l, v or t), bit 2 adds -av-.
#include "fuzz/fuzz.h"
#include "writer/authenticity.h"

ZOK_FUZZ_TARGET(authenticity) {
  if (size == 0) return 0;
  const uint8_t options = TakeByte(&data, &size);
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  AddMember(&image, StoredMember("A.TXT", "signed text"));
  const size_t block = SignArchive(&image, AuthenticityLayout{});
  image.bytes.resize(block);
  image.bytes.insert(image.bytes.end(), data, data + size);
  WriteFuzzFile("FUZZ.ZOK", image.bytes.data(), image.bytes.size());
  static const char* const kCommands[] = {"l", "v", "t", "t"};
  std::vector<std::string> args = {kCommands[options & 3]};
  if (options & 4) args.push_back("-av-");
  args.push_back("FUZZ.ZOK");
  RunDezokInProcess(args);
  return 0;
}
