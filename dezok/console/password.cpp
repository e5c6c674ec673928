// The password prompt. The typed line goes straight into the password
// buffer of the options; the scratch copy is wiped.
#include <cstring>

#include "dezok/base/options.h"
#include "dezok/console/console.h"
#include "platform/platform.h"

void AskPassword(bool forMember, const char* memberName) {
  ShowMessage("\n %s%s%s: ", "Enter password", forMember ? " for " : "",
              forMember && memberName != nullptr ? memberName : "");
  char typed[kNameBytes] = {};
  const int length = DosReadLineNoEcho(typed, kNameBytes);
  if (length >= 0) {
    std::memset(commandOptions.password, 0, sizeof commandOptions.password);
    std::memcpy(commandOptions.password, typed, static_cast<size_t>(length < kMaxNameChars ? length : kMaxNameChars));
  }
  // The compiler must not drop the wipe of a buffer that dies here.
  volatile char* wipe = typed;
  for (size_t i = 0; i < sizeof typed; ++i) wipe[i] = 0;
}
