/*
 * Builds FileIdentity values from a descriptor that names a file: a path is opened O_PATH, with or
 * without following links; statx reads device, inode, times, size and mode; and for regular files
 * an ioctl reads the generation. The descriptor is kept in the identity through a shared pointer,
 * so the kernel keeps the inode and its number. Comparisons build on each other: sameFile checks
 * device, inode and, where both sides have them, birth time and generation; unchangedAs adds size
 * and modification time; untouchedSince adds change time.
 */
#include "file_identity.h"

#include "file_descriptor.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

bool sameTime(const timespec& first, const timespec& second) {
    return first.tv_sec == second.tv_sec && first.tv_nsec == second.tv_nsec;
}

namespace {

timespec timeOf(const struct statx_timestamp& stamp) {
    return {stamp.tv_sec, stamp.tv_nsec};
}

// Asked of the file itself: a descriptor that only names it (O_PATH) is opened for reading
// through /proc first. Only regular files are opened, so no device or FIFO sees an open.
void readGeneration(int fd, FileIdentity& identity) {
    long generation = 0;
    // An O_PATH descriptor answers this ioctl with EBADF; any other error means no generation is
    // kept here, so hasGeneration stays false.
    if (ioctl(fd, FS_IOC_GETVERSION, &generation) != 0) {
        if (errno != EBADF) {
            return;
        }
        const std::string self = selfPathOf(fd);
        const FileDescriptor opened(
            open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!opened.valid() || ioctl(opened.get(), FS_IOC_GETVERSION, &generation) != 0) {
            return;
        }
    }
    identity.generation = static_cast<unsigned>(generation);
    identity.hasGeneration = true;
}

FileIdentity statusOf(int fd) {
    struct statx status {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
        return {};
    }
    FileIdentity identity;
    identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.inode = status.stx_ino;
    // Without a reported birth time, born stays zero, which sameFile reads as unknown.
    if ((status.stx_mask & STATX_BTIME) != 0) {
        identity.born = timeOf(status.stx_btime);
    }
    identity.size = static_cast<off_t>(status.stx_size);
    identity.modified = timeOf(status.stx_mtime);
    identity.changed = timeOf(status.stx_ctime);
    identity.mode = status.stx_mode;
    if (S_ISREG(identity.mode)) {
        readGeneration(fd, identity);
    }
    return identity;
}

FileIdentity identityPinnedBy(FileDescriptor pin) {
    if (!pin.valid()) {
        return {};
    }
    FileIdentity identity = statusOf(pin.get());
    // Only a known identity keeps the descriptor; otherwise pin closes it on return.
    if (identity.known()) {
        identity.pin = std::make_shared<const FileDescriptor>(std::move(pin));
    }
    return identity;
}

FileIdentity identityOfPath(const PathText& path, int flags) {
    if (path.empty()) {
        return {};
    }
    return identityPinnedBy(FileDescriptor(open(path.c_str(), O_PATH | O_CLOEXEC | flags)));
}

} // namespace

bool FileIdentity::sameFile(const FileIdentity& other) const {
    if (!known() || device != other.device || inode != other.inode) {
        return false;
    }
    // Each check counts only when both sides have its value: with one birth time zero, device,
    // inode and generation alone decide.
    const bool bothBorn = born.tv_sec != 0 && other.born.tv_sec != 0;
    const bool bothGenerations = hasGeneration && other.hasGeneration;
    return (!bothBorn || sameTime(born, other.born)) &&
           (!bothGenerations || generation == other.generation);
}

bool FileIdentity::unchangedAs(const FileIdentity& other) const {
    return sameFile(other) && size == other.size && sameTime(modified, other.modified);
}

bool FileIdentity::untouchedSince(const FileIdentity& other) const {
    return unchangedAs(other) && sameTime(changed, other.changed);
}

FileIdentity identityAt(const PathText& path) {
    return identityOfPath(path, O_NOFOLLOW);
}

FileIdentity identityBehind(const PathText& path) {
    return identityOfPath(path, 0);
}

FileIdentity identityOfDescriptor(int fd) {
    // A descriptor of its own, so the identity outlives the caller closing fd.
    return identityPinnedBy(FileDescriptor(open(selfPathOf(fd).c_str(), O_PATH | O_CLOEXEC)));
}
