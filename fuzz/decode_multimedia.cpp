// Multimedia streams of the version-2.0 decoder (its seeds are multimedia
// members), through the 64 KB window or, with the first byte odd, the paged
// one.
#include "fuzz/decode.h"

ZOK_FUZZ_TARGET(decode_multimedia) {
  const uint8_t code = (TakeByte(&data, &size) & 1) ? 2 : 0;
  TestRawStream(data, size, 20, code);
  return 0;
}
