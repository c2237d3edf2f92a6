#include "file_failure.h"

#include "path_names.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>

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

// fusefat 0.3 answers a write to a full disk with EIO, as it would a disk gone: a disk that
// still answers and has no block left is full.
FailureCause causeOfErrorIn(int error, const PathText& folder) {
    const int callersError = errno;
    struct statvfs disk {};
    const bool full = error == EIO && statvfs(folder.c_str(), &disk) == 0 && disk.f_bavail == 0;
    errno = callersError;
    return full ? FailureCause::noSpace : causeOfError(error);
}

} // namespace

bool noteFolderFailure(int error, const PathText& folder) {
    failure = {error == ENOENT ? FailureCause::unreachable : causeOfErrorIn(error, folder), folder};
    return false;
}

// errno is left as the failing call set it: callers still look at it to choose a way round.
bool noteFailure(int error, const PathText& where) {
    const int callersError = errno;
    const PathText folder = folderOf(where);
    failure = {causeOfErrorIn(error, folder), where};
    struct stat status {};
    if (failure.cause == FailureCause::notAsExpected && stat(folder.c_str(), &status) != 0) {
        noteFolderFailure(errno, folder);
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
