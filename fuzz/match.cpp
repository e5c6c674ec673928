// The mask matcher: the first byte picks the mode (name only or tree), then
// the mask up to a zero byte, then the name; each cut to a name buffer.
#include <cstring>

#include "dezok/base/options.h"
#include "dezok/select/select.h"
#include "fuzz/fuzz.h"

ZOK_FUZZ_TARGET(match) {
  const MatchMode mode = (TakeByte(&data, &size) & 1) ? MatchMode::kTree : MatchMode::kNameOnly;
  char mask[kNameBytes] = {};
  char name[kNameBytes] = {};
  const uint8_t* zero = size > 0 ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
  const size_t maskBytes = zero != nullptr ? static_cast<size_t>(zero - data) : size;
  if (maskBytes > 0) std::memcpy(mask, data, maskBytes < kMaxNameChars ? maskBytes : kMaxNameChars);
  if (zero != nullptr) {
    const size_t rest = size - maskBytes - 1;
    std::memcpy(name, zero + 1, rest < kMaxNameChars ? rest : kMaxNameChars);
  }
  MatchName(mask, name, mode);
  return 0;
}
