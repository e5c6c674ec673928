// The version-2.0 decoder with the 64 KB window on a raw stream.
#include "fuzz/decode.h"

ZOK_FUZZ_TARGET(decode_v20) {
  TestRawStream(data, size, 20, 0);
  return 0;
}
