// Verification of the authenticity information.
#include "dezok/archive/archive.h"

// Authenticity information is not verified yet: nothing is reported and the
// file position is left where the caller had it.
void VerifyAuthenticity(int16_t /*report*/) {}
