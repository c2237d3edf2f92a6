#include "exclusive_copy.h"

#include "disk_calls.h"
#include "file_failure.h"
#include "path_names.h"
#include "pending_file.h"

#include <attr/libattr.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool copyByReading(int from, int to) {
    char chunk[1 << 16];
    while (true) {
        const ssize_t got = retryInterrupted([&] { return read(from, chunk, sizeof chunk); });
        if (got <= 0) {
            return got == 0;
        }
        if (!writeAll(to, chunk, static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

// Lets the kernel copy (it may share blocks) and falls back to read and write where the
// file systems do not allow it.
bool copyData(int from, int to, off_t size) {
    off_t copied = 0;
    while (copied < size) {
        const ssize_t step = retryInterrupted([&] {
            return copy_file_range(from, nullptr, to, nullptr,
                                   static_cast<std::size_t>(size - copied), 0);
        });
        if (step < 0 && copied == 0 &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            return copyByReading(from, to);
        }
        if (step == 0) {
            errno = 0; // the source ended before its size: nothing failed, the file was cut
            return false;
        }
        if (step < 0) {
            return false;
        }
        copied += step;
    }
    // Whatever grew after the first look still counts; the size check afterwards rejects it.
    return copyByReading(from, to);
}

// Best effort, as `cp -a`: an attribute that the target's file system cannot hold is left out.
void copyExtendedAttributes(const PathText& source, int from, const PathText& target, int to) {
    attr_copy_fd(source.c_str(), from, target.c_str(), to, nullptr, nullptr);
}

// Why the file cannot be read from its disk now, past the kernel's cache; 0 where it can, or
// where the file system allows no such read. A card pulled out of a reader that the kernel
// drives still answers fstat, and reads of what is cached, from memory.
int errorReadingTheDisk(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return errno;
    }
    const FileDescriptor direct = openPastTheCache(fd);
    if (!direct.valid()) {
        return errno == EINVAL ? 0 : errno;
    }
    // The whole file: a bad sector may lie anywhere in it. Only on a failed copy.
    constexpr std::size_t chunk = std::size_t{1} << 20;
    const std::unique_ptr<void, decltype(&std::free)> buffer(std::aligned_alloc(4096, chunk),
                                                             &std::free);
    for (off_t offset = 0; buffer != nullptr && offset < status.st_size;) {
        const ssize_t got =
            retryInterrupted([&] { return pread(direct.get(), buffer.get(), chunk, offset); });
        if (got <= 0) {
            return got < 0 && errno != EINVAL ? errno : 0;
        }
        offset += got;
    }
    return 0;
}

// A copy that stopped: the source's side when its disk can no longer be read, else the
// target's (a full disk, a stick pulled out). A source that ended early (no error) was cut
// short by someone else.
bool noteCopyFailure(int error, int from, const PathText& source, const PathText& targetFolder) {
    if (error == 0) {
        return noteNotAsExpected(source);
    }
    const int sourceError = errorReadingTheDisk(from);
    return sourceError != 0 ? noteFailure(sourceError, source)
                            : noteFolderFailure(error, targetFolder);
}

bool sameFileState(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && sameTime(before.st_mtim, after.st_mtim);
}

bool hasSize(int fd, off_t size) {
    struct stat status {};
    return fstat(fd, &status) == 0 && status.st_size == size;
}

} // namespace

CopyOutcome copyFileExclusively(const PathText& source, const PathText& target,
                                const FileIdentity& expected, FileIdentity* made) {
    forgetFailure();
    struct stat before {};
    const FileDescriptor from = openRegularFile(source, before);
    if (!from.valid()) {
        return CopyOutcome::failed;
    }
    if (expected.known() && !expected.unchangedAs(identityOfDescriptor(from.get()))) {
        noteNotAsExpected(source);
        return CopyOutcome::failed;
    }
    PendingFile pending(folderOf(target));
    if (!pending.valid()) {
        return CopyOutcome::failed;
    }
    if (!copyData(from.get(), pending.fd(), before.st_size)) {
        noteCopyFailure(errno, from.get(), source, folderOf(target));
        return CopyOutcome::failed;
    }
    copyExtendedAttributes(source, from.get(), pending.pathWhileWritten(), pending.fd());
    if (!pending.finish(before.st_mtim, before.st_mode)) {
        return CopyOutcome::failed;
    }
    // A copy of another size than the picture: the picture grew or shrank while it was read.
    if (!hasSize(pending.fd(), before.st_size)) {
        noteNotAsExpected(source);
        return CopyOutcome::failed;
    }
    struct stat after {};
    if (fstat(from.get(), &after) != 0) {
        noteFailure(errno, source);
        return CopyOutcome::failed;
    }
    if (!sameFileState(before, after)) {
        noteNotAsExpected(source);
        return CopyOutcome::failed;
    }
    return publishRecorded(pending, target, made);
}

CopyOutcome writeNewFile(const PathText& path, const ByteBuffer& bytes, const timespec& modified,
                         mode_t mode, FileIdentity* made) {
    forgetFailure();
    PendingFile pending(folderOf(path));
    const auto size = static_cast<std::size_t>(bytes.size());
    if (!pending.valid() || !pending.noteUnless(writeAll(pending.fd(), bytes.constData(), size)) ||
        !pending.finish(modified, mode)) {
        return CopyOutcome::failed;
    }
    if (!hasSize(pending.fd(), static_cast<off_t>(size))) {
        noteFolderFailure(EIO, folderOf(path)); // the disk kept other than it was given
        return CopyOutcome::failed;
    }
    return publishRecorded(pending, path, made);
}
