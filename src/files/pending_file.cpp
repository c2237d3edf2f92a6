#include "pending_file.h"

#include "disk_calls.h"
#include "exclusive_rename.h"
#include "file_failure.h"
#include "leftover_copies.h"
#include "path_names.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How file systems answer a call whose feature they lack, rather than a call that went wrong:
// an unnamed file, Unix modes (fusefat answers ENOSYS).
bool lacksUnnamedFiles(int error) {
    return isOneOf(error, {EOPNOTSUPP, EISDIR, EINVAL, ENOSYS});
}
bool lacksModes(int error) {
    return isOneOf(error, {EPERM, EOPNOTSUPP, ENOSYS});
}

} // namespace

PendingFile::PendingFile(const PathText& folder) : folder_(folder) {
    fd_ = FileDescriptor(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (fd_.valid() || !lacksUnnamedFiles(errno)) {
        noteUnless(fd_.valid());
        return;
    }
    PathText pattern = joinPath(folder, leftoverPrefix + std::string("XXXXXX"));
    fd_ = FileDescriptor(mkostemp(pattern.data(), O_CLOEXEC));
    if (fd_.valid() && flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
        temporaryName_ = pattern;
        return;
    }
    noteUnless(false);
    if (fd_.valid()) {
        unlink(pattern.c_str());
        fd_.close();
    }
}

PendingFile::~PendingFile() {
    fd_.close();
    if (!temporaryName_.empty()) {
        unlink(temporaryName_.c_str());
    }
}

bool PendingFile::finish(const timespec& modified, mode_t mode) {
    const auto times = bothTimes(modified);
    return noteUnless((fchmod(fd_.get(), mode & 0777) == 0 || lacksModes(errno)) &&
                      futimens(fd_.get(), times.data()) == 0 && fsync(fd_.get()) == 0);
}

bool PendingFile::noteUnless(bool done) const {
    return done || noteFolderFailure(errno, folder_);
}

CopyOutcome PendingFile::publish(const PathText& target) {
    const CopyOutcome named = temporaryName_.empty()
                                  ? linkUnnamed(target)
                                  : renameWithoutReplacing(temporaryName_, target);
    if (named != CopyOutcome::copied) {
        return named;
    }
    temporaryName_.clear();
    if (!noteUnless(fd_.close() && syncFolder(folder_))) {
        unlink(target.c_str());
        return CopyOutcome::failed;
    }
    return CopyOutcome::copied;
}

CopyOutcome PendingFile::linkUnnamed(const PathText& target) {
    const std::string self = selfPathOf(fd_.get());
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return CopyOutcome::copied;
    }
    if (errno == EEXIST) {
        return CopyOutcome::nameTaken;
    }
    noteFailure(errno, target);
    return errno == ENAMETOOLONG ? CopyOutcome::nameRefused : CopyOutcome::failed;
}

// A file system that numbers each name on its
// own (sshfs, which names the copy by a hard link) gives the new name another number than the
// file had while it was written; the name just made then stands for the copy, as long as it
// shows the copy's size and time.
CopyOutcome publishRecorded(PendingFile& pending, const PathText& target, FileIdentity* made) {
    const FileIdentity written = identityOfDescriptor(pending.fd());
    const CopyOutcome outcome = pending.publish(target);
    if (made == nullptr || outcome != CopyOutcome::copied) {
        return outcome;
    }
    const FileIdentity named = identityAt(target);
    const bool renumbered = !named.sameFile(written) && named.size == written.size &&
                            sameTime(named.modified, written.modified);
    *made = renumbered ? named : written;
    return outcome;
}
