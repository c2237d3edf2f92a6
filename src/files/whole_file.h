#pragma once

#include "types.h"

#include <ctime>

struct FileContent {
    ByteBuffer bytes;
    bool readable = false; // false: missing, not a regular file, no permission, read error
    timespec modified{};
};

// The whole content of a regular file; empty for an empty path and anything unreadable.
ByteBuffer readWholeFile(const PathText& path);
FileContent readFileContent(const PathText& path);

enum class CopyOutcome { copied, nameTaken, failed };

// Copies a regular file to a name that must still be free. The copy only ever appears under
// its name complete, flushed, of the source's size and with the source's modification time;
// a source that changed while it was read fails the copy, and nothing is left behind.
CopyOutcome copyFileExclusively(const PathText& source, const PathText& target);

// Writes bytes as a new file under the same guarantees; never replaces a file.
CopyOutcome writeNewFile(const PathText& path, const ByteBuffer& bytes, const timespec& modified);

// Renames without replacing; across file systems a copy as above, then the source is removed.
CopyOutcome moveFileExclusively(const PathText& source, const PathText& target);

bool deleteFile(const PathText& path);
bool sameContent(const PathText& first, const PathText& second);
