#include "file_failure.h"

#include "path_names.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

thread_local FileFailure failure;

} // namespace

bool isOneOf(int error, std::initializer_list<int> errors) {
    return std::find(errors.begin(), errors.end(), error) != errors.end();
}

FailureCause causeOfError(int error) {
    if (isOneOf(error, {ENOSPC, EDQUOT})) {
        return FailureCause::noSpace;
    }
    if (error == EROFS) {
        return FailureCause::readOnly;
    }
    if (isOneOf(error, {ENOTCONN, EIO, ENODEV, ENXIO, ESTALE, EHOSTDOWN, EHOSTUNREACH, ECONNABORTED,
                        ECONNRESET, ENOMEDIUM})) {
        return FailureCause::unreachable;
    }
    if (error == ENAMETOOLONG) {
        return FailureCause::nameTooLong;
    }
    return error == ENOENT ? FailureCause::notAsExpected : FailureCause::denied;
}

namespace {

// A folder that is not there: its disk is gone, or the folder was removed.
FailureCause causeOfFolderError(int error) {
    return error == ENOENT ? FailureCause::unreachable : causeOfError(error);
}

// fusefat answers a write that finds no free cluster with EPERM (0.1) or EIO (0.3), as it answers
// a lacking permission or a card gone; a kernel driver says ENOSPC. So a write refused so into a
// disk that reports its size and no block left is told as full. Only a write: a read or a
// lookup never fails for want of room. A folder that was being made is asked of its parent.
bool refusedForRoom(int error, const PathText& folder) {
    const int callersError = errno;
    struct stat status {};
    const bool full = isOneOf(error, {EIO, EPERM}) &&
                      diskIsFull(stat(folder.c_str(), &status) == 0 ? folder : folderOf(folder));
    errno = callersError;
    return full;
}

} // namespace

bool noteFolderFailure(int error, const PathText& folder) {
    failure = {refusedForRoom(error, folder) ? FailureCause::noSpace : causeOfFolderError(error),
               folder};
    return false;
}

// errno is left as the failing call set it: callers still look at it to choose a way round.
bool noteFailure(int error, const PathText& where) {
    const int callersError = errno;
    failure = {causeOfError(error), where};
    struct stat status {};
    const PathText folder = folderOf(where);
    if (failure.cause == FailureCause::notAsExpected && stat(folder.c_str(), &status) != 0) {
        failure = {causeOfFolderError(errno), folder};
    }
    errno = callersError;
    return false;
}

bool noteNotAsExpected(const PathText& where) {
    failure = {FailureCause::notAsExpected, where};
    return false;
}

void restoreFailure(const FileFailure& earlier) {
    failure = earlier;
}

void forgetFailure() {
    failure = {};
}

FileFailure lastFailure() {
    return failure;
}

// Root may still write into the blocks a disk keeps back for it (ext4).
bool diskIsFull(const PathText& folder) {
    struct statvfs disk {};
    return statvfs(folder.c_str(), &disk) == 0 && disk.f_blocks > 0 && disk.f_bavail == 0 &&
           (disk.f_bfree == 0 || geteuid() != 0);
}

bool onReadOnlyDisk(const PathText& folder) {
    struct statvfs disk {};
    return statvfs(folder.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0;
}

QString causeText(FailureCause cause, const QString& disk) {
    switch (cause) {
    case FailureCause::noSpace:
        return QStringLiteral("%1已满，请腾出空间后重试。").arg(disk);
    case FailureCause::readOnly:
        return QStringLiteral("%1有写保护或以只读方式挂载，请解除写保护后重试。").arg(disk);
    case FailureCause::unreachable:
        return QStringLiteral("%1无法访问，可能已被拔出或断开，请重新连接后重试。").arg(disk);
    case FailureCause::nameTooLong:
        return QStringLiteral("%1不接受这么长的文件名。").arg(disk);
    case FailureCause::notAsExpected:
        return QStringLiteral("它已被移走、改写或换成了另一个文件。");
    case FailureCause::none:
    case FailureCause::denied:
        break;
    }
    return QStringLiteral("修改文件失败，请提升权限后重试。");
}
