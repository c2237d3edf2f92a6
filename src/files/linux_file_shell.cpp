#include "linux_file_shell.h"

#include "directory_listing.h"
#include "file_failure.h"
#include "path_names.h"
#include "user_dialogs.h"
#include "whole_file.h"
#include "wide_text.h"

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gio/gio.h>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

struct TrashedFile {
    PathText trash; // the trash folder
    PathText name;  // the name in its files/ and, with ".trashinfo", in its info/
    PathText top;   // the top of the mount, for a trash there; empty for the home trash
};

PathText realFolder(const PathText& folder) {
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) {
        return folder;
    }
    PathText resolved = real;
    free(real); // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    return resolved;
}

// The path through no link but its last name: the trash is the one of the mount that the file
// itself lies on, whatever link led to its folder, and it moves a link that is the file itself.
PathText resolvedFolderPath(const PathText& path) {
    const PathText folder = folderOf(path);
    const PathText real = realFolder(folder);
    return real == folder ? path : joinPath(real, fileNameOf(path, true));
}

PathText mountTopOf(const PathText& path, dev_t device) {
    PathText top = path;
    while (top.size() > 1) {
        const PathText parent = folderOf(top);
        struct stat status {};
        if (stat(parent.c_str(), &status) != 0 || status.st_dev != device) {
            return top;
        }
        top = parent;
    }
    return top;
}

// The trash's name for the id-th file of one name: "a.b.jpg", "a.2.b.jpg", "a.3.b.jpg", ...
PathText trashNameFor(const PathText& name, int id) {
    if (id == 1) {
        return name;
    }
    const auto dot = name.find('.');
    // Appended rather than prefixed: g++ 12 at -O3 sees an overlap in `"." + std::string`
    // that cannot happen, and warns.
    std::string number(1, '.');
    number += std::to_string(id);
    return dot == PathText::npos ? name + number : name.substr(0, dot) + number + name.substr(dot);
}

// The trashes that a file at this path, on this device, may go to: the home trash, and those at
// the top of the mount it really lies on.
std::vector<TrashedFile> trashesFor(const PathText& path, dev_t device) {
    const PathText top = mountTopOf(resolvedFolderPath(path), device);
    const std::string user = std::to_string(getuid());
    return {{PathText(g_get_user_data_dir()) + "/Trash", {}, {}},
            {joinPath(top, ".Trash/" + user), {}, top},
            {joinPath(top, ".Trash-" + user), {}, top}};
}

// Where the trash put the file: under the first free one of its names (tried in the trash's
// own order, so a trash with many files is not searched), else found by its inode.
std::optional<TrashedFile> findTrashed(const PathText& original, const FileIdentity& file) {
    const PathText name = fileNameOf(original, true);
    for (TrashedFile trash : trashesFor(original, file.device)) {
        const PathText files = trash.trash + "/files";
        for (int id = 1;; ++id) {
            const PathText candidate = trashNameFor(name, id);
            const FileIdentity entry = identityAt(joinPath(files, candidate));
            if (!entry.known()) {
                break;
            }
            if (entry.sameFile(file)) {
                trash.name = candidate;
                return trash;
            }
        }
        for (const PathText& entry : regularFilesIn(files)) {
            if (identityAt(entry).sameFile(file)) {
                trash.name = fileNameOf(entry, true);
                return trash;
            }
        }
    }
    return std::nullopt;
}

QByteArray trashInfoFor(const PathText& original, const TrashedFile& trashed) {
    // A trash on the file's own mount names it relative to the mount's top.
    const PathText resolved = resolvedFolderPath(original);
    const PathText shown =
        trashed.top.empty() ? original : resolved.substr(folderPrefixOf(trashed.top).size());
    return "[Trash Info]\nPath=" + QByteArray::fromStdString(shown).toPercentEncoding("/") +
           "\nDeletionDate=" +
           QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1() + "\n";
}

PathText infoPathOf(const TrashedFile& trashed) {
    return trashed.trash + "/info/" + trashed.name + ".trashinfo";
}

PathText filePathOf(const TrashedFile& trashed) {
    return trashed.trash + "/files/" + trashed.name;
}

// The trash reserves the record's name and may move the file although it could not write the
// record (a full disk; a name so long that the record's temporary sibling passes 255 bytes). It
// is then written here, into the reserved name and through no longer one; where that fails too,
// the file goes back where it was.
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
    const timespec now{0, UTIME_NOW};
    if (writeNewFile(info, trashInfoFor(original, *trashed), now, 0600) == CopyOutcome::copied) {
        return true;
    }
    const FileFailure recordFailure = lastFailure();
    if (moveFileExclusively(filePathOf(*trashed), original) == CopyOutcome::copied) {
        unlink(info.c_str());
    }
    restoreFailure(recordFailure);
    return false;
}

// GIO has no code for some errors (EIO, EDQUOT) and words them into its message with
// g_strerror, in this process's language: the message's end tells which it was.
int errorWordedIn(const char* message) {
    for (const int error : {EIO, EDQUOT, ENOSPC, EROFS, ENOTCONN, ENODEV, ENXIO, ESTALE, EHOSTDOWN,
                            ENAMETOOLONG, EACCES, EPERM}) {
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
    return disk.f_bavail == 0 ? ENOSPC : EACCES;
}

bool moveToTrash(const PathText& path) {
    const FileIdentity before = identityAt(path);
    if (!before.known()) {
        return noteFailure(errno, path);
    }
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &error) != FALSE;
    if (!trashed) {
        noteFailure(errorOfTrash(error, path), path);
        g_clear_error(&error);
    }
    g_object_unref(file);
    return trashed && completeTrashInfo(path, before);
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
                  std::size_t i) {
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
        (request.flags & FOF_ALLOWUNDO) != 0 ? moveToTrash(source) : deleteFile(source);
    return done ? QString() : causeOfLastFailure();
}

// Some drivers (fusefat) stamp a file with the time it is renamed, so a file the trash took
// may read as newer than it was; of its state, only its size tells that nobody wrote to it.
bool stillAsTrashed(const FileIdentity& entry, const FileIdentity& file) {
    return entry.sameFile(file) && entry.size == file.size;
}

// A record still being written may stand without its file for as long as the trash takes
// between the two: it writes the record and moves the file right after one another.
constexpr time_t recordWritingSeconds = time_t{10} * 60;

constexpr std::string_view recordSuffix = ".trashinfo";
// The trash writes a record under this name plus six characters, then renames it.
constexpr std::string_view recordTemporaryPart = ".trashinfo.";

bool endsWith(const PathText& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The name of the trashed file that a record (or the trash's temporary copy of it) is for;
// empty for anything else in info/.
PathText recordedName(const PathText& entry) {
    if (endsWith(entry, recordSuffix)) {
        return entry.substr(0, entry.size() - recordSuffix.size());
    }
    const std::size_t part = entry.rfind(recordTemporaryPart);
    return part != PathText::npos && entry.size() == part + recordTemporaryPart.size() + 6
               ? entry.substr(0, part)
               : PathText();
}

// The name the trash numbered ("a.2.b.jpg" for the second "a.b.jpg"), as it was before.
PathText unnumberedName(const PathText& name) {
    const std::size_t dot = name.find('.');
    if (dot == PathText::npos) {
        return name;
    }
    const std::size_t end = std::min(name.find('.', dot + 1), name.size());
    const PathText number = name.substr(dot + 1, end - dot - 1);
    const bool numbered = !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    return numbered ? name.substr(0, dot) + name.substr(end) : name;
}

// The path a record's Path line names: absolute in the home trash, from the mount's top in a
// trash there; empty where the record holds no Path (the trash stopped before writing it).
PathText recordedPath(const QByteArray& record, const TrashedFile& trash) {
    for (const QByteArray& line : record.split('\n')) {
        if (!line.startsWith("Path=")) {
            continue;
        }
        PathText path = QByteArray::fromPercentEncoding(line.mid(5)).toStdString();
        if (path.empty() || path.front() == pathSeparator) {
            return path;
        }
        return trash.top.empty() ? PathText() : joinPath(trash.top, path);
    }
    return {};
}

// Whether a record left without its file is one of the folder's: its Path leads into the
// folder; or, where the trash never wrote the Path, its name is one of the folder's files.
bool recordOfFolder(const PathText& record, const PathText& name, const TrashedFile& trash,
                    const PathText& folder, const std::set<PathText>& names) {
    const PathText path = recordedPath(readWholeFile(record), trash);
    if (!path.empty()) {
        return realFolder(folderOf(path)) == realFolder(folder);
    }
    return names.count(name) > 0 || names.count(unnumberedName(name)) > 0;
}

// A record nobody can be writing any more: older than the trash ever takes.
bool settledRecord(const PathText& record) {
    struct stat status {};
    if (lstat(record.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const time_t age = time(nullptr) - status.st_mtim.tv_sec;
    return age > recordWritingSeconds;
}

// A record whose file is not in the trash, or the trash's temporary copy of a record: neither
// can ever lead to a file. Only the file system's "no such file" counts: a share that cannot
// answer now (EIO, ENOTCONN) may still hold the file.
bool orphanRecord(const TrashedFile& trash, const PathText& entry, const PathText& name) {
    struct stat status {};
    return !endsWith(entry, recordSuffix) ||
           (lstat((trash.trash + "/files/" + name).c_str(), &status) != 0 && errno == ENOENT);
}

int removeOrphanRecordsIn(const TrashedFile& trash, const PathText& folder,
                          const std::set<PathText>& names) {
    const PathText info = trash.trash + "/info";
    int removed = 0;
    for (const PathText& record : regularFilesIn(info)) {
        const PathText entry = fileNameOf(record, true);
        const PathText name = recordedName(entry);
        if (!name.empty() && orphanRecord(trash, entry, name) && settledRecord(record) &&
            recordOfFolder(record, name, trash, folder, names) && unlink(record.c_str()) == 0) {
            ++removed;
        }
    }
    if (removed > 0) {
        syncFolder(info);
    }
    return removed;
}

} // namespace

ShellResult LinuxFileShell::perform(const ShellRequest& request) {
    const std::vector<WideText> sources = namesOfList(request.from);
    const std::vector<WideText> targets = namesOfList(request.to);
    ShellResult result;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const PathText source = sourcePath(request, sources, i);
        const PathText target = i < targets.size() ? pathOfName(targets[i]) : PathText();
        const QString reason = failureOf(request, source, target, i);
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
    std::set<PathText> names;
    for (const PathText& file : files) {
        names.insert(fileNameOf(file, true));
    }
    int removed = 0;
    for (const TrashedFile& trash : trashesFor(joinPath(folder, "."), status.st_dev)) {
        removed += removeOrphanRecordsIn(trash, folder, names);
    }
    return removed;
}
