// The match copy of both decoders: bytes from earlier in the same buffer,
// repeating the pattern where the source overlaps the destination.
#ifndef ZOK_DEZOK_UNPACK_MATCH_COPY_H
#define ZOK_DEZOK_UNPACK_MATCH_COPY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// N bytes from s to d, by one load and one store.
template <size_t N>
inline void CopyPiece(uint8_t* d, const uint8_t* s) {
  uint8_t v[N];
  std::memcpy(v, s, N);
  std::memcpy(d, v, N);
}

// Copies `length` bytes to d from `distance` bytes before it, byte by byte
// in effect, so that a distance below the length repeats the pattern. The
// source lies wholly before d in one buffer. Writes exactly `length` bytes
// (the bytes after them may still be read as older output).
inline void CopyFromBehind(uint8_t* d, uint32_t distance, uint32_t length) {
  const uint8_t* s = d - distance;
  if (distance < 8) {
    if (distance == 1) {
      std::memset(d, d[-1], length);
      return;
    }
    // The first bytes one at a time, until the written pattern spans a whole
    // number of periods of at least 8 bytes; a source that far back then
    // repeats it by 8-byte pieces.
    const uint32_t period = distance * ((8 + distance - 1) / distance);
    const uint32_t first = period < length ? period : length;
    for (uint32_t i = 0; i < first; ++i) d[i] = s[i];
    d += first;
    length -= first;
    s = d - period;
  }
  // The source is at least 8 bytes back: each piece of up to 8 bytes reads
  // only bytes written before it. The last piece ends with the match and
  // may cover bytes already written (with the same values).
  if (length >= 8) {
    const uint8_t* const lastSource = s + length - 8;
    uint8_t* const last = d + length - 8;
    while (d < last) {
      CopyPiece<8>(d, s);
      s += 8;
      d += 8;
    }
    CopyPiece<8>(last, lastSource);
  } else if (length >= 4) {
    CopyPiece<4>(d, s);
    CopyPiece<4>(d + length - 4, s + length - 4);
  } else {
    for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
  }
}

#endif
