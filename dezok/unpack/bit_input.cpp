// Bit input of the version-2.0 decoder: filling the 8,192-byte buffer.
#include <cstring>

#include "dezok/unpack/v20_state.h"

V20State v20;

void RefillInput(const DecoderIo& io, bool first) {
  BitInput& b = v20.bits;
  if (first) {
    const uint16_t got = io.input(b.buffer, kInputBytes);
    b.inFill = got;
    b.inDataEnd = got;
    b.inPos = 0;
    return;
  }
  // Callers refill only once inPos has passed 8,160, so the unread bytes
  // all lie in the last 32, which move to the front.
  std::memmove(b.buffer, b.buffer + kInputBytes - kRefillKeep, kRefillKeep);
  b.inPos = b.inPos % kRefillKeep;
  const uint16_t keptData =
      b.inDataEnd > kInputBytes - kRefillKeep ? b.inDataEnd - (kInputBytes - kRefillKeep) : 0;
  const uint16_t got = io.input(b.buffer + kRefillKeep, kInputBytes - kRefillKeep);
  if (got > 0) {
    b.inFill = static_cast<uint16_t>(got + kRefillKeep);
    b.inDataEnd = static_cast<uint16_t>(keptData == kRefillKeep ? got + kRefillKeep : keptData);
  } else {
    // The data has ended: the buffer keeps its old contents.
    b.inFill = b.inPos;
    b.inDataEnd = keptData;
  }
}
