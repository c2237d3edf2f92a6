#pragma once

#include "copy_outcome.h"
#include "file_identity.h"
#include "types.h"

#include <ctime>
#include <sys/types.h>

// Copies a regular file to a name that must still be free. The copy only ever appears under
// its name complete, flushed, of the source's size and with the source's modification time, and
// its mode and extended attributes where the target keeps them; a source that changed while it was
// read fails the copy, and nothing is left behind. Given an expected file, a source that is another
// file (replaced, moved) or was written to since fails too. `made` receives the copy's own
// identity. A copy that stops is blamed on the side that failed: the source's disk where it can
// no longer be read, else the target's.
CopyOutcome copyFileExclusively(const PathText& source, const PathText& target,
                                const FileIdentity& expected = {}, FileIdentity* made = nullptr);

// Writes bytes as a new file, with the mode and modification time given, under the same
// guarantees; never replaces a file. `made` receives the new file's identity.
CopyOutcome writeNewFile(const PathText& path, const ByteBuffer& bytes, const timespec& modified,
                         mode_t mode, FileIdentity* made = nullptr);
