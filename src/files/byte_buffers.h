#pragma once

#include "types.h"

// Big reads reuse buffers that nobody holds any more. Pictures are read on every key (the
// deleted one, the one read ahead), and the page faults of a fresh 7 MB buffer cost about four
// times the read itself: time taken from the display server's drawing on a machine with few
// cores.

// An empty buffer with room for size bytes that only the caller holds.
ByteBuffer takeBuffer(qsizetype size);
// Keeps a share of a big buffer: once every other holder lets go, the next read reuses it.
void keepBuffer(const ByteBuffer& bytes);
