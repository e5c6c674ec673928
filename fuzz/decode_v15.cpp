// The version-1.5 decoder on a raw stream.
#include "fuzz/decode.h"

ZOK_FUZZ_TARGET(decode_v15) {
  TestRawStream(data, size, 15, 0);
  return 0;
}
