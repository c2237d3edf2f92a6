#pragma once

#include "copy_outcome.h"
#include "types.h"

// Renaming that never replaces a file, on every file system: where the kernel cannot rename
// without replacing (FUSE), a hard link; where there are none either (FAT, exFAT), a rename once
// the name is seen free. A name that the disk cannot hold comes out as refused, not as failed.

CopyOutcome renameWithoutReplacing(const PathText& source, const PathText& target);

// As above but never by a link: where the kernel has no flag, a rename once the name is seen
// free. For a name that a convention reserves (the trash's record holds its file's name): a link
// would give the file another number on the share, which would then no longer know it.
CopyOutcome renameKeepingTheFile(const PathText& source, const PathText& target);

// As renameWithoutReplacing (so by a link where that is the way), the target's folder flushed
// after; across file systems a copy as copyFileExclusively makes it, then the source is removed.
CopyOutcome moveFileExclusively(const PathText& source, const PathText& target);
