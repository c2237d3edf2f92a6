#include "trash_folders.h"

#include "directory_listing.h"
#include "exclusive_copy.h"
#include "path_names.h"

#include <QByteArray>
#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <glib.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

QByteArray trashInfoFor(const PathText& original, const TrashedFile& trashed) {
    // A trash on the file's own mount names it relative to the mount's top.
    const PathText resolved = resolvedFolderPath(original);
    const PathText shown =
        trashed.top.empty() ? original : resolved.substr(folderPrefixOf(trashed.top).size());
    return "[Trash Info]\nPath=" + QByteArray::fromStdString(shown).toPercentEncoding("/") +
           "\nDeletionDate=" +
           QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1() + "\n";
}

constexpr std::string_view recordSuffix = ".trashinfo";
// The trash writes a record under this name plus six characters, then renames it.
constexpr std::string_view recordTemporaryPart = ".trashinfo.";

bool endsWith(const PathText& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The user's folder in a shared trash must be their own: another user's would see every
// picture deleted. Where there is none yet it is tried by making it, as the desktop's trash
// does (only that answers where the driver leaves permissions to the far side, a share, or the
// administrator keeps the shared trash closed), and then checked to be theirs.
bool isOwnFolder(const PathText& folder) {
    constexpr mode_t ownerOnly = 0700;
    struct stat own {};
    const bool there = lstat(folder.c_str(), &own) == 0 ||
                       (errno == ENOENT && mkdir(folder.c_str(), ownerOnly) == 0 &&
                        lstat(folder.c_str(), &own) == 0);
    return there && S_ISDIR(own.st_mode) && own.st_uid == getuid();
}

} // namespace

PathText recordedName(const PathText& entry) {
    if (endsWith(entry, recordSuffix)) {
        return entry.substr(0, entry.size() - recordSuffix.size());
    }
    const std::size_t part = entry.rfind(recordTemporaryPart);
    return part != PathText::npos && entry.size() == part + recordTemporaryPart.size() + 6
               ? entry.substr(0, part)
               : PathText();
}

bool isWholeRecordName(const PathText& entry) {
    return endsWith(entry, recordSuffix);
}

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

bool writeTrashInfo(const PathText& original, const TrashedFile& trashed, CopyOutcome& outcome) {
    const timespec now{0, UTIME_NOW};
    outcome = writeNewFile(infoPathOf(trashed), trashInfoFor(original, trashed), now, 0600);
    return outcome == CopyOutcome::copied;
}

PathText realFolder(const PathText& folder) {
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) {
        return folder;
    }
    PathText resolved = real;
    free(real); // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    return resolved;
}

std::vector<TrashedFile> trashesFor(const PathText& path, dev_t device) {
    const PathText top = mountTopOf(resolvedFolderPath(path), device);
    const std::string user = std::to_string(getuid());
    return {{PathText(g_get_user_data_dir()) + "/Trash", {}, {}},
            {joinPath(top, ".Trash/" + user), {}, top},
            {joinPath(top, ".Trash-" + user), {}, top}};
}

TrashedFile trashOf(const PathText& path, dev_t device) {
    const std::vector<TrashedFile> trashes = trashesFor(path, device);
    struct stat home {};
    if (stat(g_get_home_dir(), &home) == 0 && home.st_dev == device) {
        return trashes[0];
    }
    struct stat shared {};
    const PathText sharedTop = joinPath(trashes[1].top, ".Trash");
    const bool sharedUsable = lstat(sharedTop.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
                              (shared.st_mode & S_ISVTX) != 0;
    return sharedUsable && isOwnFolder(trashes[1].trash) ? trashes[1] : trashes[2];
}

// Under the first free one of its names (tried in the trash's own order, so a trash with many
// files is not searched), else found by its inode.
std::optional<TrashedFile> findTrashed(const PathText& original, const FileIdentity& file) {
    const PathText name = fileNameOf(original, true);
    for (TrashedFile trash : trashesFor(original, file.device)) {
        const PathText files = filesFolderOf(trash);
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

PathText infoFolderOf(const TrashedFile& trash) {
    return trash.trash + "/info";
}

PathText filesFolderOf(const TrashedFile& trash) {
    return trash.trash + "/files";
}

PathText infoPathOf(const TrashedFile& trashed) {
    return infoFolderOf(trashed) + "/" + trashed.name + ".trashinfo";
}

PathText filePathOf(const TrashedFile& trashed) {
    return filesFolderOf(trashed) + "/" + trashed.name;
}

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
