// Saving and restoring the cipher state around the authenticity check,
// which can run in the middle of a member during a volume change.
#include <cstring>

#include "dezok/integrity/crypt.h"

void SaveCryptKeys(uint16_t cryptVersion) {
  SavedCryptKeys& saved = cryptState.saved;
  std::memcpy(saved.key20, cryptState.key20, sizeof(saved.key20));
  std::memcpy(saved.key15, cryptState.key15, sizeof(saved.key15));
  saved.cryptVersion = cryptVersion;
}

uint16_t RestoreCryptKeys() {
  const SavedCryptKeys& saved = cryptState.saved;
  std::memcpy(cryptState.key20, saved.key20, sizeof(saved.key20));
  std::memcpy(cryptState.key15, saved.key15, sizeof(saved.key15));
  return saved.cryptVersion;
}
