#include "trash_orphans.h"

#include "directory_listing.h"
#include "disk_calls.h"
#include "leftover_copies.h"
#include "path_names.h"
#include "trash_folders.h"
#include "whole_file.h"

#include <cerrno>
#include <ctime>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record still being written may stand without its file for as long as the trash takes
// between the two: it writes the record and moves the file right after one another.
constexpr time_t recordWritingSeconds = time_t{10} * 60;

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
    return !isWholeRecordName(entry) ||
           (lstat((filesFolderOf(trash) + "/" + name).c_str(), &status) != 0 && errno == ENOENT);
}

int removeOrphanRecordsIn(const TrashedFile& trash, const PathText& folder,
                          const std::set<PathText>& names) {
    const PathText info = infoFolderOf(trash);
    const TextList records = regularFilesIn(info);
    int removed = removeLeftoverCopies(records);
    for (const PathText& record : records) {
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

int removeOrphanRecordsOf(const PathText& folder, dev_t device, const TextList& files) {
    std::set<PathText> names;
    for (const PathText& file : files) {
        names.insert(fileNameOf(file, true));
    }
    int removed = 0;
    for (const TrashedFile& trash : trashesFor(joinPath(folder, "."), device)) {
        removed += removeOrphanRecordsIn(trash, folder, names);
    }
    return removed;
}
