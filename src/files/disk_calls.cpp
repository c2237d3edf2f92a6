/*
 * Wraps the system calls that the file layer shares. Each one reports failure as an invalid
 * FileDescriptor or false, and leaves errno from the call that failed for the caller to read.
 * openRegularFile also notes the cause itself.
 */
#include "disk_calls.h"

#include "file_failure.h"

#include <fcntl.h>
#include <unistd.h>

// O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
FileDescriptor openRegularFile(const PathText& path, struct stat& status) {
    // An empty path gives an invalid descriptor without noting any failure.
    if (path.empty()) {
        return FileDescriptor{};
    }
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid() || fstat(fd.get(), &status) != 0) {
        noteFailure(errno, path);
        return FileDescriptor{};
    }
    // A directory, device or FIFO that opened without error is refused here, after fstat has shown
    // its type.
    if (!S_ISREG(status.st_mode)) {
        noteNotAsExpected(path);
        return FileDescriptor{};
    }
    return fd;
}

FileDescriptor openPastTheCache(int fd) {
    return FileDescriptor(open(selfPathOf(fd).c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = retryInterrupted([&] { return write(fd, data, size); });
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC; // the disk took nothing more: no room left, as gnulib reads it
            }
            return false;
        }
        // A short write moves past what was taken and loops for the rest: 100 bytes with 60
        // written leaves 40 for the next call.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::array<timespec, 2> bothTimes(const timespec& modified) {
    return {modified, modified};
}

bool setModificationTime(const PathText& path, const timespec& modified) {
    const auto times = bothTimes(modified);
    return utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) == 0;
}

bool syncFolder(const PathText& folder) {
    FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && fsync(fd.get()) == 0;
}
