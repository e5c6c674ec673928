// Archive and file comments.
#include "dezok/archive/archive.h"

// Comments are not read yet: nothing is shown and the file position is left
// where the caller had it.
void ShowArchiveComment() {}
void ShowFileComment() {}
