// The version-2.0 decoder with the paged large window on a raw stream. The
// first byte picks the window: 128 KB to 1 MB.
#include "fuzz/decode.h"

ZOK_FUZZ_TARGET(decode_large) {
  const uint8_t code = static_cast<uint8_t>(1 + TakeByte(&data, &size) % 4);
  TestRawStream(data, size, 20, code);
  return 0;
}
