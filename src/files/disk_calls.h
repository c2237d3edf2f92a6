#pragma once

#include "file_descriptor.h"
#include "types.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>

// The calls on the disk that every part of the file layer makes the same way: a file opened to
// be read, a read past the kernel's cache, writes until all is written, times set, a folder
// flushed.

// A call that a signal interrupted before it did anything is made again.
template <typename Call> ssize_t retryInterrupted(Call call) {
    ssize_t result = 0;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// A regular file opened to be read, with its status; invalid for anything else, the cause noted.
FileDescriptor openRegularFile(const PathText& path, struct stat& status);

// The same file opened again to be read from its disk, past the kernel's cache; invalid where
// the file system allows no such reads.
FileDescriptor openPastTheCache(int fd);

// Writes all of it; a disk that takes nothing more fails with ENOSPC.
bool writeAll(int fd, const char* data, std::size_t size);

// The access time is given too: exfat-fuse takes a modification time that comes with the access
// time left alone (UTIME_OMIT) as the time of the call.
std::array<timespec, 2> bothTimes(const timespec& modified);

// Sets a file's modification time (a link's own), and its access time to the same.
bool setModificationTime(const PathText& path, const timespec& modified);

// Flushes a folder's entries to the disk, so that a name made or removed survives a power cut.
bool syncFolder(const PathText& folder);
