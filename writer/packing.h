// The writer's bridge to the compressors. Each compressor lives in a file
// of its own, so that their decoder headers never meet in one unit.
#ifndef ZOK_WRITER_PACKING_H
#define ZOK_WRITER_PACKING_H

#include "writer/writer.h"

// Start each compressor afresh for a new archive.
void ResetV15Packer();
void ResetV20Packer();
// Packs member.data with the version-1.5 compressor; `solid` continues the
// state of the member before.
Bytes PackV15(const WriterMember& member, bool solid);
// Packs member.data with the version-2.0 compressor at the level of its
// method digit and the window of its dictionary code; `solid` continues the
// stream of the member before.
Bytes PackV20(const WriterMember& member, bool solid);

#endif
