// Encryption for our writer. The stream ciphers reuse the reader's key
// steps; the block cipher is EncipherBlockV20 itself.
#include "writer/encrypt.h"

// EncryptMember derives the keys, pads the buffer and hands it to EncryptPacked, which picks the
// cipher by version. Both stream ciphers draw one key byte per data byte from shared global state,
// so the bytes of a member must arrive in stream order.
void EncryptStream(uint8_t* buffer, uint32_t count, StreamMode mode) {
  if (mode == StreamMode::kV13) {
    for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(buffer[i] + NextKeyByteV13());
  } else if (mode == StreamMode::kV15) {
    for (uint32_t i = 0; i < count; ++i) buffer[i] ^= NextKeyByteV15();
  }
}

void EncryptPacked(uint8_t* buffer, uint32_t count, uint16_t cryptVersion) {
  if (cryptVersion == 0) return;
  if (cryptVersion >= kCryptVersionV20) {
    for (uint32_t at = 0; count - at >= kCipherBlockSize; at += kCipherBlockSize) EncipherBlockV20(buffer + at);
  } else {
    EncryptStream(buffer, count, cryptVersion == kCryptVersionV15 ? StreamMode::kV15 : StreamMode::kV13);
  }
}

uint32_t EncryptedSize(uint32_t size, uint16_t cryptVersion) {
  if (cryptVersion < kCryptVersionV20) return size;
  // Rounds up to whole blocks of 16: 17 bytes give 32, while 16 and 0 stay as they are.
  return (size + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
}

void EncryptMember(std::vector<uint8_t>& packed, uint16_t cryptVersion, const char* password) {
  if (cryptVersion == 0) return;
  DeriveCipherKeys(password);
  // Padding must precede the cipher, because EncryptPacked leaves a partial last block
  // unenciphered.
  packed.resize(EncryptedSize(static_cast<uint32_t>(packed.size()), cryptVersion), 0);
  EncryptPacked(packed.data(), static_cast<uint32_t>(packed.size()), cryptVersion);
}
