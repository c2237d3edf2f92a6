#include "failure_reports.h"

#include "files/path_names.h"
#include "files/user_dialogs.h"
#include "files/wide_text.h"
#include "sort_state.h"
#include "window_operations.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace {

bool lies(const PathText& where, const PathText& folder) {
    return !folder.empty() && (where == folder || where.rfind(folderPrefixOf(folder), 0) == 0);
}

// A full, read-only or unreachable disk stays so for every picture: the person needs to hear
// it once. A permission or a name is told with each picture it stops.
bool isDiskWide(FailureCause cause) {
    return cause == FailureCause::noSpace || cause == FailureCause::readOnly ||
           cause == FailureCause::unreachable;
}

// The folder that the path lies in, the innermost where one lies in another: the picture
// directory or a save folder.
const PathText* folderHolding(const PathText& where) {
    const PathText* holding = nullptr;
    const auto consider = [&](const PathText& folder) {
        if (lies(where, folder) && (holding == nullptr || folder.size() > holding->size())) {
            holding = &folder;
        }
    };
    consider(sortState.pictureDirectory);
    std::for_each(sortState.saveFolders.begin(), sortState.saveFolders.end(), consider);
    return holding;
}

std::optional<dev_t> deviceOf(const PathText& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? std::optional(status.st_dev) : std::nullopt;
}

// The disk, by its device where the start saw it, else by how the window names it.
QString diskKeyOf(const FileFailure& failure) {
    const PathText* folder = folderHolding(failure.where);
    const auto disk =
        folder != nullptr ? sortState.folderDisks.find(*folder) : sortState.folderDisks.end();
    return disk != sortState.folderDisks.end() ? QString::number(disk->second) : diskOf(failure);
}

QString toldKeyOf(const FileFailure& failure) {
    return diskKeyOf(failure) + "/" + QString::number(static_cast<int>(failure.cause));
}

// Told once for each cause, until the disk works again; a disk told unreachable is not told
// again for what follows from it (a card's driver that remounts it read-only after an error).
bool toldBefore(const FileFailure& failure) {
    auto& told = sortState.disksToldFailing;
    return told.count(toldKeyOf({FailureCause::unreachable, failure.where})) > 0 ||
           !told.insert(toldKeyOf(failure)).second;
}

} // namespace

void rememberDisks() {
    sortState.folderDisks.clear();
    sortState.mountTops.clear();
    TextList folders = sortState.saveFolders;
    folders.push_back(sortState.pictureDirectory);
    for (const PathText& folder : folders) {
        const std::optional<dev_t> device = deviceOf(folder);
        if (!device) {
            continue;
        }
        sortState.folderDisks[folder] = *device;
        if (deviceOf(joinPath(folder, "..")) != device) {
            sortState.mountTops.insert(folder);
        }
    }
}

// Only a folder that was the top of a mount can lose its disk and still stand: it then lies on
// its parent's disk. A disk put back there comes on another device, and serves.
FileFailure withDiskChecked(const FileFailure& failure) {
    const PathText* folder = folderHolding(failure.where);
    if (failure.cause != FailureCause::notAsExpected || folder == nullptr ||
        sortState.mountTops.count(*folder) == 0) {
        return failure;
    }
    const std::optional<dev_t> device = deviceOf(*folder);
    const bool lost = !device || device == deviceOf(joinPath(*folder, ".."));
    return lost ? FileFailure{FailureCause::unreachable, *folder} : failure;
}

QString diskOf(const FileFailure& failure) {
    const PathText* folder = folderHolding(failure.where);
    if (folder == nullptr) {
        return QStringLiteral("回收站所在的磁盘");
    }
    return (folder == &sortState.pictureDirectory ? QStringLiteral("图片目录“%1”所在的磁盘")
                                                  : QStringLiteral("保存文件夹“%1”所在的磁盘"))
        .arg(displayNameOf(*folder));
}

QString reasonOf(const FileFailure& failure) {
    return causeText(failure.cause, diskOf(failure));
}

void tellFailure(const QString& text, const FileFailure& failure) {
    if (isDiskWide(failure.cause)) {
        tellOncePerDisk(text, failure);
        return;
    }
    showStatusText(text);
    userDialogs().showMessage(text);
}

void tellOncePerDisk(const QString& text, const FileFailure& failure) {
    showStatusText(text);
    if (!toldBefore(failure)) {
        userDialogs().showMessage(text);
    }
}

void noteDiskWorks(const PathText& where) {
    const QString disk = diskKeyOf({FailureCause::none, where}) + "/";
    auto& told = sortState.disksToldFailing;
    for (auto key = told.begin(); key != told.end();) {
        key = key->startsWith(disk) ? told.erase(key) : std::next(key);
    }
}
