#pragma once

// Reading a file whole: its bytes, the file they came from, and whether it held still while it
// was read, so that what is shown can be known to be what is filed.

#include "file_descriptor.h"
#include "file_identity.h"
#include "types.h"

struct FileContent {
    ByteBuffer bytes;
    bool readable = false; // false: missing, not a regular file, no permission, read error
    FileIdentity file;     // the file that was opened; unknown when none was
    // Whole, and the file held still while it was read, and its last change was long enough
    // before that a later write moves its change time: while `file` is untouched, it still holds
    // `bytes`. Read by name: also the file the name held before the open.
    bool steady = false;
    int error = 0; // why the open or the read failed, where it did

    // All of the file's size was read: fusefat gave a reader that opened a file before a rewrite
    // in place the old length, while the file's size was already the new one.
    bool whole() const { return readable && bytes.size() == file.size; }
};

// The whole content of a regular file; empty for an empty path and anything unreadable.
ByteBuffer readWholeFile(const PathText& path);
// A digest of the bytes, to tell whether a copy holds what was read before: a driver that answers
// a read with other bytes of the right size (seen on FUSE) would otherwise pass unseen.
std::size_t digestOf(const ByteBuffer& bytes);
FileContent readFileContent(const PathText& path);

// A regular file opened now to be read later; invalid for anything else. What is read later is
// this file's content even when it has since been renamed or moved to the trash.
FileDescriptor openForReading(const PathText& path);
FileContent readFileContent(const FileDescriptor& file);
