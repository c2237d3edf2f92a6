#include "linux_file_shell.h"

#include "disk_calls.h"
#include "exclusive_copy.h"
#include "exclusive_rename.h"
#include "file_failure.h"
#include "file_removal.h"
#include "path_names.h"
#include "trash_by_hand.h"
#include "trash_folders.h"
#include "trash_orphans.h"
#include "user_dialogs.h"
#include "wide_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <gio/gio.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int failureCode = 1;

// The file a wide name means: the first of its spellings that stands on the disk.
PathText pathOfName(const WideText& name) {
    const TextList spellings = pathsOfWideText(name);
    for (const PathText& spelling : spellings) {
        struct stat status {};
        if (lstat(spelling.c_str(), &status) == 0) {
            return spelling;
        }
    }
    return spellings.empty() ? PathText() : spellings.front();
}

// GIO has no code for some errors (EIO, EDQUOT) and words them into its message with
// g_strerror, in this process's language: the message's end tells which it was.
int errorWordedIn(const char* message) {
    for (const int error :
         {EIO, EDQUOT, ENOSPC, EROFS, ENOTCONN, ENODEV, ENXIO, ESTALE, EHOSTDOWN, ENAMETOOLONG,
          EACCES, EPERM, ENOSYS, EOPNOTSUPP, EEXIST, EINVAL, EBADMSG}) {
        if (g_str_has_suffix(message, g_strerror(error)) != FALSE) {
            return error;
        }
    }
    return 0;
}

// The errno that a trash failure stands for. GIO names the cause where it knows it; where it
// says only that no trash could be found or made, the disk itself tells why.
int errorOfTrash(const GError* error, const PathText& path) {
    const int worded = error != nullptr ? errorWordedIn(error->message) : 0;
    if (worded != 0) {
        return worded;
    }
    if (error != nullptr && error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_NO_SPACE:
            return ENOSPC;
        case G_IO_ERROR_READ_ONLY:
            return EROFS;
        case G_IO_ERROR_PERMISSION_DENIED:
            return EACCES;
        case G_IO_ERROR_NOT_FOUND:
            return ENOENT;
        case G_IO_ERROR_FILENAME_TOO_LONG:
            return ENAMETOOLONG;
        case G_IO_ERROR_NOT_MOUNTED:
        case G_IO_ERROR_HOST_NOT_FOUND:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_CONNECTION_CLOSED:
            return ENOTCONN;
        default:
            break;
        }
    }
    const PathText folder = folderOf(path);
    struct statvfs disk {};
    if (statvfs(folder.c_str(), &disk) != 0) {
        return errno;
    }
    if (onReadOnlyDisk(folder)) {
        return EROFS;
    }
    return diskIsFull(folder) ? ENOSPC : EACCES;
}

// Answers about the desktop trash's own way of writing rather than about the disk: a driver
// that cannot set the record's mode (fusefat: ENOSYS), a record's name that the trash shortened
// and then found taken (ntfs-3g: EEXIST), a temporary record's name too long for the share
// (sshfs: EBADMSG). The same move done the plain way may work; where the disk itself refuses,
// it then says why.
bool refusesTheTrashsWay(int error) {
    return isOneOf(error, {ENOSYS, EOPNOTSUPP, EEXIST, EINVAL, EPERM, EBADMSG});
}

// 0 once the desktop's trash has the file, else why not.
int trashedByTheDesktop(const PathText& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    int refusal = 0;
    if (g_file_trash(file, nullptr, &error) == FALSE) {
        refusal = errorOfTrash(error, path);
        g_clear_error(&error);
    }
    g_object_unref(file);
    return refusal;
}

// GLib 2.84 keeps its temporary record open when the driver refuses to set its mode, removed:
// a descriptor lost for every deletion, and a hidden file that keeps the card busy. Its call has
// returned, so any descriptor on a temporary record in that trash is lost; nobody else can be
// handed its number until it is closed.
bool isLostRecord(const PathText& target, const std::vector<PathText>& infoFolders) {
    return std::any_of(infoFolders.begin(), infoFolders.end(), [&](const PathText& info) {
        if (target.compare(0, info.size(), info) != 0) {
            return false;
        }
        const PathText name = target.substr(info.size());
        return name.find(".trashinfo.") != PathText::npos || name.rfind(".fuse_hidden", 0) == 0;
    });
}

// Looked for in every trash the file may have gone to, since choosing one may make a folder.
void closeLostRecordDescriptors(const PathText& path, dev_t device) {
    std::vector<PathText> infoFolders;
    for (const TrashedFile& trash : trashesFor(path, device)) {
        // As the descriptors name it: through no link.
        infoFolders.push_back(realFolder(infoFolderOf(trash)) + "/");
    }
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) {
        return;
    }
    std::vector<int> lost;
    while (const dirent* entry = readdir(descriptors)) {
        const int fd = std::atoi(entry->d_name);
        std::array<char, PATH_MAX> target{};
        const PathText link = "/proc/self/fd/" + std::string(entry->d_name);
        const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
        if (fd > 2 && fd != dirfd(descriptors) && length > 0 &&
            isLostRecord(PathText(target.data(), static_cast<std::size_t>(length)), infoFolders)) {
            lost.push_back(fd);
        }
    }
    closedir(descriptors);
    for (const int fd : lost) {
        close(fd);
    }
}

// The desktop's trash first, unless it refused its way on this disk before: the answer of a
// driver does not change while it runs, and every refusal costs a lost descriptor.
bool moveToTrash(const PathText& path, std::set<dev_t>& byHand) {
    const FileIdentity before = identityAt(path);
    if (!before.known()) {
        return noteFailure(errno, path);
    }
    if (byHand.count(before.device) > 0) {
        return moveIntoTrash(path, before, std::nullopt);
    }
    timespec attempted{};
    clock_gettime(CLOCK_REALTIME, &attempted);
    const int refusal = trashedByTheDesktop(path);
    if (refusal == 0) {
        return completeTrashInfo(path, before);
    }
    closeLostRecordDescriptors(path, before.device);
    if (!refusesTheTrashsWay(refusal) || !identityAt(path).sameFile(before)) {
        return noteFailure(refusal, path);
    }
    // Only a move by hand that worked shows the disk itself takes the trash's files.
    const bool moved = moveIntoTrash(path, before, attempted);
    if (moved) {
        byHand.insert(before.device);
    }
    return moved;
}

// The shell names no save folder or picture directory: the disk is told by the folder that the
// failing call was about.
QString causeOfLastFailure() {
    const FileFailure failure = lastFailure();
    const QString folder = displayNameOf(folderOf(failure.where));
    return causeText(failure.cause, QStringLiteral("“%1”所在的磁盘").arg(folder));
}

// The name taken and the name refused are the target's; any other failure has its cause noted.
QString transferred(int operation, const PathText& source, const PathText& target) {
    const CopyOutcome outcome = operation == FO_COPY ? copyFileExclusively(source, target)
                                                     : moveFileExclusively(source, target);
    switch (outcome) {
    case CopyOutcome::copied:
        return {};
    case CopyOutcome::nameTaken:
        return QStringLiteral("目标文件已存在。");
    case CopyOutcome::nameRefused:
        return QStringLiteral("目标磁盘不接受这个文件名。");
    case CopyOutcome::failed:
        break;
    }
    return causeOfLastFailure();
}

QString failureText(int operation, const PathText& path, const QString& reason) {
    const QString name = displayNameOf(path);
    if (operation == FO_DELETE) {
        return QStringLiteral("无法将“%1”移到回收站，文件仍在原处。%2").arg(name, reason);
    }
    return QStringLiteral("无法处理文件“%1”。%2").arg(name, reason);
}

// A source that the caller knows by its file must still be that file; one that the caller
// names only by wide text is found by its spellings.
PathText sourcePath(const ShellRequest& request, const std::vector<WideText>& names,
                    std::size_t i) {
    return i < request.fromPaths.size() ? request.fromPaths[i] : pathOfName(names[i]);
}

bool isExpectedFile(const ShellRequest& request, const PathText& source, std::size_t i) {
    if (i >= request.fromFiles.size()) {
        return true;
    }
    const FileIdentity now = identityBehind(source);
    if (!now.known()) {
        return noteFailure(errno, source);
    }
    return now.unchangedAs(request.fromFiles[i]) || noteNotAsExpected(source);
}

// Carries out the operation on one source: empty text when done, else why not.
QString failureOf(const ShellRequest& request, const PathText& source, const PathText& target,
                  std::size_t i, std::set<dev_t>& byHand) {
    if (source.empty() || (request.operation != FO_DELETE && target.empty())) {
        return QStringLiteral("找不到文件。");
    }
    forgetFailure();
    if (!isExpectedFile(request, source, i)) {
        return causeOfLastFailure();
    }
    if (request.operation != FO_DELETE) {
        return transferred(request.operation, source, target);
    }
    const bool done =
        (request.flags & FOF_ALLOWUNDO) != 0 ? moveToTrash(source, byHand) : deleteFile(source);
    return done ? QString() : causeOfLastFailure();
}

// Some drivers (fusefat) stamp a file with the time it is renamed, so a file the trash took
// may read as newer than it was; of its state, only its size tells that nobody wrote to it.
bool stillAsTrashed(const FileIdentity& entry, const FileIdentity& file) {
    return entry.sameFile(file) && entry.size == file.size;
}

} // namespace

ShellResult LinuxFileShell::perform(const ShellRequest& request) {
    const std::vector<WideText> sources = namesOfList(request.from);
    const std::vector<WideText> targets = namesOfList(request.to);
    ShellResult result;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const PathText source = sourcePath(request, sources, i);
        const PathText target = i < targets.size() ? pathOfName(targets[i]) : PathText();
        const QString reason = failureOf(request, source, target, i, devicesTrashedByHand_);
        if (reason.isEmpty()) {
            continue;
        }
        result.code = failureCode;
        if ((request.flags & FOF_NOERRORUI) == 0) {
            userDialogs().showMessage(failureText(request.operation, source, reason));
        }
    }
    if (sources.empty()) {
        result.code = failureCode;
    }
    return result;
}

RestoreOutcome LinuxFileShell::restoreFromTrash(const PathText& original,
                                                const FileIdentity& file) {
    const std::optional<TrashedFile> trashed = findTrashed(original, file);
    if (!trashed || !stillAsTrashed(identityAt(filePathOf(*trashed)), file)) {
        return RestoreOutcome::notInTrash;
    }
    switch (moveFileExclusively(filePathOf(*trashed), original)) {
    case CopyOutcome::copied:
        // The time the picture had before the trash's rename, which fusefat stamps anew.
        setModificationTime(original, file.modified);
        unlink(infoPathOf(*trashed).c_str());
        syncFolder(trashed->trash + "/info");
        return RestoreOutcome::restored;
    case CopyOutcome::nameTaken:
        return RestoreOutcome::nameTaken;
    case CopyOutcome::nameRefused:
    case CopyOutcome::failed:
        break;
    }
    return RestoreOutcome::failed;
}

int LinuxFileShell::removeOrphanTrashRecords(const PathText& folder, const TextList& files) {
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) {
        return 0;
    }
    return removeOrphanRecordsOf(folder, status.st_dev, files);
}
