// The two byte-wise stream ciphers and the choice of cipher for packed
// bytes. The key steps themselves are the inline NextKeyByte functions of
// the header, shared with our writer's encryption.
#include "dezok/integrity/crypt.h"

void DecryptStream(uint8_t* buffer, uint32_t count, StreamMode mode) {
  if (mode == StreamMode::kV13) {
    for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(buffer[i] - NextKeyByteV13());
  } else if (mode == StreamMode::kV15) {
    for (uint32_t i = 0; i < count; ++i) buffer[i] ^= NextKeyByteV15();
  }
}

void DecryptPacked(uint8_t* buffer, uint32_t count, uint16_t cryptVersion) {
  if (cryptVersion == 0) return;
  if (cryptVersion >= kCryptVersionV20) {
    for (uint32_t at = 0; count - at >= kCipherBlockSize; at += kCipherBlockSize) {
      DecipherBlockV20(buffer + at);
    }
  } else {
    DecryptStream(buffer, count, cryptVersion == kCryptVersionV15 ? StreamMode::kV15 : StreamMode::kV13);
  }
}
