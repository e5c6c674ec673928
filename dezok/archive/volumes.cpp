// The change from one volume of a multi-volume set to the next.
#include "dezok/archive/archive.h"

// Volume sets are not followed yet: there is never a next volume to change
// to, so the change fails at once, without a message, and the caller ends
// the set at the volume it has.
DosHandle OpenNextVolume(int16_t /*showContinuation*/) { return 0; }
