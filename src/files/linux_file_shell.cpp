#include "linux_file_shell.h"

#include "directory_listing.h"
#include "path_names.h"
#include "user_dialogs.h"
#include "whole_file.h"
#include "wide_text.h"

#include <QDateTime>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gio/gio.h>
#include <optional>
#include <sys/stat.h>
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

// The path through no link but its last name: the trash is the one of the mount that the file
// itself lies on, whatever link led to its folder, and it moves a link that is the file itself.
PathText resolvedFolderPath(const PathText& path) {
    char* folder = realpath(folderOf(path).c_str(), nullptr);
    if (folder == nullptr) {
        return path;
    }
    PathText resolved = joinPath(folder, fileNameOf(path, true));
    free(folder); // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    return resolved;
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

// Where the trash put the file: under the first free one of its names (tried in the trash's
// own order, so a trash with many files is not searched), else found by its inode.
std::optional<TrashedFile> findTrashed(const PathText& original, const FileIdentity& file) {
    const PathText name = fileNameOf(original, true);
    const PathText top = mountTopOf(resolvedFolderPath(original), file.device);
    const std::string user = std::to_string(getuid());
    const std::vector<TrashedFile> trashes{{PathText(g_get_user_data_dir()) + "/Trash", {}, {}},
                                           {joinPath(top, ".Trash/" + user), {}, top},
                                           {joinPath(top, ".Trash-" + user), {}, top}};
    for (TrashedFile trash : trashes) {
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
bool completeTrashInfo(const PathText& original, const FileIdentity& before, QString& reason) {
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
    reason = QStringLiteral("回收站的记录文件写不进去：") + QString::fromLocal8Bit(strerror(errno));
    if (moveFileExclusively(filePathOf(*trashed), original) == CopyOutcome::copied) {
        unlink(info.c_str());
    }
    return false;
}

bool moveToTrash(const PathText& path, QString& reason) {
    const FileIdentity before = identityAt(path);
    if (!before.known()) {
        reason = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &error) != FALSE;
    if (!trashed) {
        reason = error != nullptr ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
    }
    g_object_unref(file);
    return trashed && completeTrashInfo(path, before, reason);
}

bool deleteForGood(const PathText& path, QString& reason) {
    if (deleteFile(path)) {
        return true;
    }
    reason = QString::fromLocal8Bit(strerror(errno));
    return false;
}

bool transfer(int operation, const PathText& source, const PathText& target, QString& reason) {
    const CopyOutcome outcome = operation == FO_COPY ? copyFileExclusively(source, target)
                                                     : moveFileExclusively(source, target);
    if (outcome == CopyOutcome::copied) {
        return true;
    }
    reason = outcome == CopyOutcome::nameTaken ? QStringLiteral("目标文件已存在")
             : outcome == CopyOutcome::nameRefused ? QStringLiteral("目标磁盘不接受这个文件名")
                                                   : QStringLiteral("无法读取或写入文件");
    return false;
}

QString failureText(int operation, const PathText& path, const QString& reason) {
    const QString name = displayNameOf(path);
    if (operation == FO_DELETE) {
        return QStringLiteral("无法将“%1”移到回收站，文件仍在原处。\n%2").arg(name, reason);
    }
    return QStringLiteral("无法处理文件“%1”。\n%2").arg(name, reason);
}

// A source that the caller knows by its file must still be that file; one that the caller
// names only by wide text is found by its spellings.
PathText sourcePath(const ShellRequest& request, const std::vector<WideText>& names,
                    std::size_t i) {
    return i < request.fromPaths.size() ? request.fromPaths[i] : pathOfName(names[i]);
}

bool isExpectedFile(const ShellRequest& request, const PathText& source, std::size_t i) {
    return i >= request.fromFiles.size() ||
           identityBehind(source).unchangedAs(request.fromFiles[i]);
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
        QString reason = QStringLiteral("找不到文件");
        bool done = false;
        if (!source.empty() && !isExpectedFile(request, source, i)) {
            reason = QStringLiteral("它已被移走、改写或换成了另一个文件");
        } else if (!source.empty() && request.operation == FO_DELETE) {
            done = (request.flags & FOF_ALLOWUNDO) != 0 ? moveToTrash(source, reason)
                                                        : deleteForGood(source, reason);
        } else if (!source.empty() && i < targets.size()) {
            const PathText target = pathOfName(targets[i]);
            done = !target.empty() && transfer(request.operation, source, target, reason);
        }
        if (done) {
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
