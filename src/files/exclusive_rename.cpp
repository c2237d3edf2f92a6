#include "exclusive_rename.h"

#include "disk_calls.h"
#include "exclusive_copy.h"
#include "file_failure.h"
#include "file_removal.h"
#include "path_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How file systems answer a call whose feature they lack, rather than a call that went wrong:
// a rename that must not replace (FUSE answers EINVAL), a hard link (FAT answers EPERM).
bool lacksRenameFlags(int error) {
    return isOneOf(error, {EINVAL, ENOSYS, ENOTTY, EOPNOTSUPP});
}
bool lacksHardLinks(int error) {
    return isOneOf(error, {EPERM, EOPNOTSUPP, ENOSYS, EMLINK, EINVAL, ENOENT});
}

// A name that FAT, exFAT or Windows cannot hold: one of their refused characters, a control
// character, or a trailing dot or space.
bool nameWindowsRefuses(const PathText& name) {
    const bool refusedCharacter = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || std::strchr(":*?\"<>|\\", c) != nullptr;
    });
    return refusedCharacter || (!name.empty() && (name.back() == '.' || name.back() == ' '));
}

// What a last rename's failure means, the source still standing: file systems refuse a name
// they cannot hold with EINVAL (the kernel's FAT), EPERM (fusefat 0.1), EIO (fusefat 0.3, for a
// colon) or even ENOENT (exfat-fuse).
// The same answers mean other things too (fusefat says EPERM for a full folder), so only a name
// that such a file system cannot hold counts as refused.
CopyOutcome failedNaming(int error, const PathText& source, const PathText& target) {
    struct stat status {};
    const PathText name = fileNameOf(target, true);
    const bool refused =
        error == ENAMETOOLONG ||
        (isOneOf(error, {EINVAL, EILSEQ, EPERM, EIO, ENOENT}) && nameWindowsRefuses(name));
    noteFailure(error, target);
    return refused && lstat(source.c_str(), &status) == 0 ? CopyOutcome::nameRefused
                                                          : CopyOutcome::failed;
}

// The last way to rename without replacing, where neither the kernel's flag nor hard links
// exist (FAT, exFAT): look, then rename. A file that takes the name between the two calls is
// replaced; nothing closes that gap on such file systems, and picsort makes it as short as the
// two calls.
CopyOutcome renameIfFree(const PathText& source, const PathText& target) {
    struct stat status {};
    if (lstat(target.c_str(), &status) == 0) {
        return CopyOutcome::nameTaken;
    }
    if (errno != ENOENT) {
        return failedNaming(errno, source, target);
    }
    struct stat before {};
    if (lstat(source.c_str(), &before) != 0) {
        noteFailure(errno, source);
        return CopyOutcome::failed;
    }
    if (rename(source.c_str(), target.c_str()) != 0) {
        return failedNaming(errno, source, target);
    }
    // fusefat stamps a file with the time it is renamed.
    setModificationTime(target, before.st_mtim);
    return CopyOutcome::copied;
}

// A hard link, then the old name removed, where the kernel cannot rename without replacing
// (FUSE); else the last way.
CopyOutcome renameByLink(const PathText& source, const PathText& target) {
    if (link(source.c_str(), target.c_str()) == 0) {
        unlink(source.c_str());
        return CopyOutcome::copied;
    }
    if (errno == EEXIST) {
        return CopyOutcome::nameTaken;
    }
    return lacksHardLinks(errno) ? renameIfFree(source, target)
                                 : failedNaming(errno, source, target);
}

// The kernel's flag, else the way given.
CopyOutcome renameByFlag(const PathText& source, const PathText& target,
                         CopyOutcome (*otherwise)(const PathText&, const PathText&)) {
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return CopyOutcome::copied;
    }
    if (errno == EEXIST) {
        return CopyOutcome::nameTaken;
    }
    return lacksRenameFlags(errno) ? otherwise(source, target)
                                   : failedNaming(errno, source, target);
}

} // namespace

CopyOutcome renameWithoutReplacing(const PathText& source, const PathText& target) {
    return renameByFlag(source, target, renameByLink);
}

CopyOutcome renameKeepingTheFile(const PathText& source, const PathText& target) {
    return renameByFlag(source, target, renameIfFree);
}

CopyOutcome moveFileExclusively(const PathText& source, const PathText& target) {
    forgetFailure();
    const CopyOutcome renamed = renameWithoutReplacing(source, target);
    if (renamed == CopyOutcome::copied) {
        syncFolder(folderOf(target));
    }
    if (renamed != CopyOutcome::failed || errno != EXDEV) {
        return renamed;
    }
    const CopyOutcome copy = copyFileExclusively(source, target);
    if (copy == CopyOutcome::copied) {
        deleteFile(source);
    }
    return copy;
}
