// The archive ciphers and their key set-up.
//
// Three generations of cipher protect encrypted members, chosen by the
// member's unpack version (`cryptVersion` of the packed-stream state):
//   0          not encrypted
//   15         byte-wise XOR stream cipher (key15)
//   1..19 else byte-wise additive stream cipher (key13)
//   20 or more 16-byte block cipher, 32 rounds, key changing every block
//              (key20 and subst)
// One global key state serves every caller (members, comments, the
// authenticity record). It advances with every byte or block deciphered,
// so a stream is deciphered in order, each byte exactly once, also across
// volumes. None of these operations can fail or allocate; a wrong password
// shows only as a CRC mismatch of the decoded data.
//
// All key arithmetic wraps at the key's width (8, 16 or 32 bits). A block
// of the block cipher is four 32-bit words at offsets 0, 4, 8 and 12, each
// least significant byte first.
#ifndef ZOK_DEZOK_INTEGRITY_CRYPT_H
#define ZOK_DEZOK_INTEGRITY_CRYPT_H

#include <cstdint>

#include "dezok/integrity/crc32.h"

// ---- Fixed key material ------------------------------------------------------
// Every archive ever written depends on these values: reader, writer and
// tests all use these definitions.

// Initial key20 words of the block cipher.
inline constexpr uint32_t kInitialKey20[4] = {0xB1FFCA6E, 0xF571C61D, 0x3745C531, 0x331B7FE3};
// Initial substitution table of the block cipher: a permutation of 0..255.
extern const uint8_t kInitialSubst[256];
// Added to key15[0] once per byte by the XOR stream cipher.
inline constexpr uint16_t kKey15StepAddend = 0x6C7B;
// key13 for the packed archive comment of the old format.
inline constexpr uint8_t kOldCommentKey13[3] = {0x27, 0x21, 0x3E};
// Key text for the block-cipher set-up of the authenticity record (four
// characters, no terminator counted) and the key15 words that replace the
// derived ones for the stream-cipher form of the record.
inline constexpr char kAuthenticityKeyText[] = "TKX5";
inline constexpr uint16_t kAuthenticityKey15[4] = {0xF8A4, 0x71ED, 0x40F7, 0xDA83};

// Longest key text `DeriveCipherKeys` takes, in characters; the rest of a
// longer text is ignored. Passwords have at most 79.
inline constexpr uint16_t kMaxKeyTextLength = 255;
// Bytes of one block of the block cipher.
inline constexpr uint16_t kCipherBlockSize = 16;

// The stream ciphers of `DecryptStream`.
enum class StreamMode : uint16_t {
  kV13 = 0,  // additive cipher, key13
  kV15 = 2,  // XOR cipher, key15
};

// `cryptVersion` values at the boundaries of the three generations.
inline constexpr uint16_t kCryptVersionV15 = 15;
inline constexpr uint16_t kCryptVersionV20 = 20;

// ---- Key state ---------------------------------------------------------------

// What `SaveCryptKeys` keeps: key13 and subst are not part of it (subst
// depends only on the key text, so a caller rebuilds it by deriving again).
struct SavedCryptKeys {
  uint32_t key20[4] = {};
  uint16_t key15[4] = {};
  uint16_t cryptVersion = 0;  // the packed stream's cipher version, as given to SaveCryptKeys
};

struct CryptState {
  uint8_t key13[3] = {};     // additive stream cipher
  uint16_t key15[4] = {};    // XOR stream cipher
  uint32_t key20[4] = {};    // block cipher round keys
  uint8_t subst[256] = {};   // block cipher S-box, always a permutation once derived
  SavedCryptKeys saved;      // filled by SaveCryptKeys
};
extern CryptState cryptState;
inline void ResetCryptState() { cryptState = CryptState{}; }

// ---- Key set-up --------------------------------------------------------------

// Sets key13 and key15 from the zero-terminated `text` (at most
// kMaxKeyTextLength characters are used).
void SetStreamKeys(const char* text);
// Sets key13, key15, key20 and subst from the zero-terminated `text` (at
// most kMaxKeyTextLength characters are used). Every encrypted member
// starts from keys derived freshly from the password.
void DeriveCipherKeys(const char* text);
// Loads the fixed key13 of the old format's packed archive comment.
void SetOldCommentKeys();
// Derives the keys of the authenticity record from its fixed text and then
// puts the fixed words into key15. The caller sets `cryptVersion` and
// brackets this with SaveCryptKeys / RestoreCryptKeys.
void SetAuthenticityKeys();

// Copies key20, key15 and `cryptVersion` (the packed stream's cipher
// version) into cryptState.saved; RestoreCryptKeys copies the keys back and
// returns the saved version.
void SaveCryptKeys(uint16_t cryptVersion);
uint16_t RestoreCryptKeys();

// ---- Ciphers -----------------------------------------------------------------

// Advances key13 by one byte and returns the byte the additive cipher
// subtracts (decryption) or adds (encryption).
inline uint8_t NextKeyByteV13() {
  uint8_t* k = cryptState.key13;
  k[1] = static_cast<uint8_t>(k[1] + k[0]);
  k[2] = static_cast<uint8_t>(k[2] + k[1]);
  return k[2];
}

// Advances key15 by one byte and returns the byte the XOR cipher applies;
// one table lookup per byte, 16-bit arithmetic only.
inline uint8_t NextKeyByteV15() {
  uint16_t* k = cryptState.key15;
  k[0] = static_cast<uint16_t>(k[0] + kKey15StepAddend);
  const uint32_t x = CrcTable[(k[0] >> 1) & 0xFF];
  k[1] = static_cast<uint16_t>(k[1] ^ (x & 0xFFFF));
  k[2] = static_cast<uint16_t>(k[2] - (x >> 16));
  k[0] = static_cast<uint16_t>(k[0] ^ k[2]);
  k[3] = static_cast<uint16_t>(((k[3] >> 1) | (k[3] << 15)) ^ k[1]);
  k[3] = static_cast<uint16_t>((k[3] >> 1) | (k[3] << 15));
  k[0] = static_cast<uint16_t>(k[0] ^ k[3]);
  return static_cast<uint8_t>(k[0] >> 8);
}

// Deciphers `count` bytes at `buffer` in place with the stream cipher of
// `mode`; the keys advance by `count` steps. A count of 0 changes nothing.
void DecryptStream(uint8_t* buffer, uint32_t count, StreamMode mode);

// Block cipher on the 16 bytes at `block`, in place; both then feed the
// enciphered form of the block into key20 (UpdateKeys20), so an encryptor
// and a decryptor that start alike stay in step.
void EncipherBlockV20(uint8_t* block);
void DecipherBlockV20(uint8_t* block);
// key20[n] ^= CrcTable[block[k + n]] for k = 0, 4, 8, 12 and n = 0..3.
void UpdateKeys20(const uint8_t* block);

// Deciphers `count` packed bytes just read, as `cryptVersion` selects
// (see the file head). The block cipher runs on each whole 16-byte block
// from the start of the buffer; a partial block at the end (only damaged
// data has one) is left as read, since the bytes beyond it are not ours.
void DecryptPacked(uint8_t* buffer, uint32_t count, uint16_t cryptVersion);

#endif
