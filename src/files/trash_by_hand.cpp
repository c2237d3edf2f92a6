#include "trash_by_hand.h"

#include "directory_listing.h"
#include "disk_calls.h"
#include "exclusive_rename.h"
#include "file_failure.h"
#include "path_names.h"

#include <cerrno>
#include <glib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr int ownerOnly = 0700;

// A trash at a mount's top must be the user's own once made: another user may have made it
// first, or in between since it was chosen, and would see every picture deleted. Nothing is made
// in theirs, and no link is followed.
bool madeOwnFolder(const PathText& folder) {
    if (mkdir(folder.c_str(), ownerOnly) != 0 && errno != EEXIST) {
        return noteFolderFailure(errno, folder);
    }
    struct stat own {};
    if (lstat(folder.c_str(), &own) != 0 || !S_ISDIR(own.st_mode) || own.st_uid != getuid()) {
        return noteFolderFailure(EACCES, folder);
    }
    return true;
}

bool makeTrashFolders(const TrashedFile& trash) {
    if (!trash.top.empty() && !madeOwnFolder(trash.trash)) {
        return false;
    }
    for (const PathText& folder : {filesFolderOf(trash), infoFolderOf(trash)}) {
        if (g_mkdir_with_parents(folder.c_str(), ownerOnly) != 0) {
            return noteFolderFailure(errno, folder);
        }
    }
    return true;
}

// The file that went into the trash must be the one meant: a file put under its name in
// between goes back, and the one meant was not moved.
bool movedAsMeant(const PathText& path, const TrashedFile& trashed, const FileIdentity& file) {
    if (identityAt(filePathOf(trashed)).sameFile(file)) {
        syncFolder(filesFolderOf(trashed));
        syncFolder(folderOf(path));
        return true;
    }
    moveFileExclusively(filePathOf(trashed), path);
    unlink(infoPathOf(trashed).c_str());
    return noteNotAsExpected(path);
}

// A name that the disk refuses is told as such, about the picture's disk (which holds its
// trash), not as the driver's answer would tell it (fusefat EIO: a card gone; exfat-fuse ENOENT:
// a file gone): too long where the driver said so, else as not allowed.
bool failedAs(CopyOutcome outcome, const PathText& path) {
    if (outcome != CopyOutcome::nameRefused) {
        return false;
    }
    const bool tooLong = lastFailure().cause == FailureCause::nameTooLong;
    return noteFailure(tooLong ? ENAMETOOLONG : EINVAL, path);
}

// What the desktop's trash left of an attempt that failed, where it could not remove it (a disk
// failing as well): the record it reserved under one of the file's names, and its temporary
// beside it. Only entries made since the attempt began (to the coarsest clock a disk stamps
// with: FAT's two seconds), empty, and with no file of their name in the trash; a start would no
// longer know them once the picture is in the trash.
constexpr time_t coarsestTickSeconds = 2;

void removeLeftoversOfAttempt(const TrashedFile& trash, const PathText& name,
                              const timespec& since) {
    for (const PathText& record : regularFilesIn(infoFolderOf(trash))) {
        const PathText recorded = recordedName(fileNameOf(record, true));
        struct stat status {};
        struct stat file {};
        const bool leftover = (recorded == name || unnumberedName(recorded) == name) &&
                              lstat(record.c_str(), &status) == 0 && status.st_size == 0 &&
                              status.st_ctim.tv_sec + coarsestTickSeconds >= since.tv_sec &&
                              lstat(joinPath(filesFolderOf(trash), recorded).c_str(), &file) != 0 &&
                              errno == ENOENT;
        if (leftover) {
            unlink(record.c_str());
        }
    }
}

// Drivers answer a record's name longer than the disk holds in ways of their own (fusefat EPERM,
// the share EBADMSG); the person must learn the real cause. Asked only where the disk's answer
// names no cause of its own (a full disk does): the name is counted in bytes, which some disks
// count in characters (ntfs-3g, exFAT), so a long name there may well fit.
bool failedRecord(CopyOutcome written, const PathText& path, const TrashedFile& trashed) {
    const bool nameInDoubt =
        written == CopyOutcome::nameRefused || lastFailure().cause == FailureCause::denied;
    struct statvfs disk {};
    if (nameInDoubt && statvfs(infoFolderOf(trashed).c_str(), &disk) == 0 &&
        fileNameOf(infoPathOf(trashed), true).size() > disk.f_namemax) {
        return noteFailure(ENAMETOOLONG, path);
    }
    return failedAs(written, path);
}

// Enough for any folder of pictures; a trash past it is told as the name being taken.
constexpr int mostNamesakes = 10000;

} // namespace

// Written into the name the desktop's trash reserved, and through no longer one.
bool completeTrashInfo(const PathText& original, const FileIdentity& before) {
    const std::optional<TrashedFile> trashed = findTrashed(original, before);
    if (!trashed) {
        return true;
    }
    const PathText info = infoPathOf(*trashed);
    const FileIdentity record = identityAt(info);
    if (record.known() && record.size > 0) {
        return true;
    }
    if (record.known()) {
        unlink(info.c_str());
    }
    CopyOutcome written = CopyOutcome::failed;
    if (writeTrashInfo(original, *trashed, written)) {
        return true;
    }
    const FileFailure recordFailure = lastFailure();
    if (moveFileExclusively(filePathOf(*trashed), original) == CopyOutcome::copied) {
        unlink(info.c_str());
    }
    restoreFailure(recordFailure);
    return false;
}

bool moveIntoTrash(const PathText& path, const FileIdentity& file,
                   const std::optional<timespec>& attempted) {
    TrashedFile trashed = trashOf(path, file.device);
    if (!makeTrashFolders(trashed)) {
        return false;
    }
    const PathText name = fileNameOf(path, true);
    if (attempted) {
        removeLeftoversOfAttempt(trashed, name, *attempted);
    }
    for (int id = 1; id <= mostNamesakes; ++id) {
        trashed.name = trashNameFor(name, id);
        CopyOutcome written = CopyOutcome::failed;
        if (!writeTrashInfo(path, trashed, written)) {
            if (written == CopyOutcome::nameTaken) {
                continue;
            }
            return failedRecord(written, path, trashed);
        }
        const CopyOutcome moved = renameKeepingTheFile(path, filePathOf(trashed));
        if (moved == CopyOutcome::copied) {
            return movedAsMeant(path, trashed, file);
        }
        const FileFailure moveFailure = lastFailure();
        unlink(infoPathOf(trashed).c_str());
        restoreFailure(moveFailure);
        if (moved != CopyOutcome::nameTaken) {
            return failedAs(moved, path);
        }
    }
    return noteFailure(EEXIST, path);
}
