#pragma once

#include "file_descriptor.h"
#include "file_identity.h"
#include "types.h"

#include <ctime>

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

// nameRefused: the target's file system does not allow that name (FAT's `: * ? " < > | \`).
enum class CopyOutcome { copied, nameTaken, nameRefused, failed };

// Copies a regular file to a name that must still be free. The copy only ever appears under
// its name complete, flushed, of the source's size and with the source's modification time, and
// its mode and extended attributes where the target keeps them; a source that changed while it was
// read fails the copy, and nothing is left behind. Given an expected file, a source that is another
// file (replaced, moved) or was written to since fails too. `made` receives the copy's own
// identity.
CopyOutcome copyFileExclusively(const PathText& source, const PathText& target,
                                const FileIdentity& expected = {}, FileIdentity* made = nullptr);

// Writes bytes as a new file, with the mode and modification time given, under the same
// guarantees; never replaces a file. `made` receives the new file's identity.
CopyOutcome writeNewFile(const PathText& path, const ByteBuffer& bytes, const timespec& modified,
                         mode_t mode, FileIdentity* made = nullptr);

// Renames without replacing, on every file system: where the kernel cannot rename without
// replacing, a hard link; where there are none either, a rename once the name is seen free.
// Across file systems a copy as above, then the source is removed.
CopyOutcome moveFileExclusively(const PathText& source, const PathText& target);

// Where a folder's file system has no unnamed files, a copy is written under a hidden name with
// this prefix and six random characters, locked by its writer until it is named.
inline constexpr const char* leftoverPrefix = ".picsort-";
// Removes, of the files given (a folder's listing), such copies that no living writer holds and
// nobody wrote to for ten minutes: what a crash left. The picture each was copied from is still
// where it was, since a source goes only once its copy is named. Returns how many were removed.
int removeLeftoverCopies(const TextList& files);

// Sets a file's modification time (a link's own), and its access time to the same.
bool setModificationTime(const PathText& path, const timespec& modified);

bool deleteFile(const PathText& path);
// Deletes the path only while it still leads to that file, unchanged.
bool deleteFileIf(const PathText& path, const FileIdentity& file);
// Flushes a folder's entries to the disk, so that a name made or removed survives a power cut.
bool syncFolder(const PathText& folder);
