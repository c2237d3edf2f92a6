#pragma once

#include "copy_outcome.h"
#include "types.h"

// Renaming that never replaces a file, on every file system: where the kernel cannot rename
// without replacing (FUSE), a hard link; where there are none either (FAT, exFAT), a rename once
// the name is seen free. A name that the disk cannot hold comes out as refused, not as failed.

CopyOutcome renameWithoutReplacing(const PathText& source, const PathText& target);

// The last way to rename without replacing, where neither the kernel's flag nor hard links
// exist (FAT, exFAT): look, then rename. A file that takes the name between the two calls is
// replaced; nothing closes that gap on such file systems, and picsort makes it as short as the
// two calls. Also for a name that a convention reserves (the trash's record holds its file's
// name): a plain rename keeps the file's number where a link would give it another (sshfs).
CopyOutcome renameIfFree(const PathText& source, const PathText& target);

// As above, the target's folder flushed after; across file systems a copy as
// copyFileExclusively makes it, then the source is removed.
CopyOutcome moveFileExclusively(const PathText& source, const PathText& target);
