// Encryption of member data for our archive writer: the inverse of each
// archive cipher, over the same global key state the reader uses, so that
// both sides agree by construction.
//
// The writer derives the keys from the password (DeriveCipherKeys) once per
// encrypted member and then encrypts the member's packed bytes in stream
// order, in one call or in pieces (whole 16-byte blocks for the block
// cipher). Block-cipher data is padded to whole blocks; the padding belongs
// to the packed data and is counted in its packed size.
#ifndef ZOK_WRITER_ENCRYPT_H
#define ZOK_WRITER_ENCRYPT_H

#include <cstdint>
#include <vector>

#include "dezok/integrity/crypt.h"

// Enciphers `count` bytes at `buffer` in place with the stream cipher of
// `mode`.
void EncryptStream(uint8_t* buffer, uint32_t count, StreamMode mode);

// Enciphers `count` packed bytes in place as `cryptVersion` selects (0
// none, 15 the XOR stream cipher, other values below 20 the additive one,
// 20 or more the block cipher). For the block cipher `count` is a multiple
// of 16; a partial block at the end is left as it is.
void EncryptPacked(uint8_t* buffer, uint32_t count, uint16_t cryptVersion);

// Packed size of `size` bytes once encrypted: rounded up to whole blocks
// for the block cipher, unchanged otherwise.
uint32_t EncryptedSize(uint32_t size, uint16_t cryptVersion);

// Whole job for one member: derives the keys from `password`, pads `packed`
// with zero bytes to EncryptedSize and encrypts it. A `cryptVersion` of 0
// leaves the data alone.
void EncryptMember(std::vector<uint8_t>& packed, uint16_t cryptVersion, const char* password);

#endif
