#include "failure_reports.h"

#include "files/path_names.h"
#include "files/user_dialogs.h"
#include "files/wide_text.h"
#include "sort_state.h"
#include "window_operations.h"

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

// The remembered folder that the path lies in: the picture directory or a save folder.
const PathText* folderHolding(const PathText& where) {
    if (lies(where, sortState.pictureDirectory)) {
        return &sortState.pictureDirectory;
    }
    for (const PathText& folder : sortState.saveFolders) {
        if (lies(where, folder)) {
            return &folder;
        }
    }
    return nullptr;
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

} // namespace

void rememberDisks() {
    sortState.folderDisks.clear();
    TextList folders = sortState.saveFolders;
    folders.push_back(sortState.pictureDirectory);
    for (const PathText& folder : folders) {
        struct stat status {};
        if (stat(folder.c_str(), &status) == 0) {
            sortState.folderDisks[folder] = status.st_dev;
        }
    }
}

FileFailure withDiskChecked(const FileFailure& failure) {
    const PathText* folder = folderHolding(failure.where);
    if (failure.cause != FailureCause::notAsExpected || folder == nullptr) {
        return failure;
    }
    const auto disk = sortState.folderDisks.find(*folder);
    struct stat status {};
    const bool moved = disk != sortState.folderDisks.end() &&
                       (stat(folder->c_str(), &status) != 0 || status.st_dev != disk->second);
    return moved ? FileFailure{FailureCause::unreachable, *folder} : failure;
}

QString diskOf(const FileFailure& failure) {
    if (lies(failure.where, sortState.pictureDirectory)) {
        return QStringLiteral("图片目录“%1”所在的磁盘")
            .arg(displayNameOf(sortState.pictureDirectory));
    }
    for (const PathText& folder : sortState.saveFolders) {
        if (lies(failure.where, folder)) {
            return QStringLiteral("保存文件夹“%1”所在的磁盘").arg(displayNameOf(folder));
        }
    }
    return QStringLiteral("回收站所在的磁盘");
}

QString reasonOf(const FileFailure& failure) {
    return causeText(failure.cause, diskOf(failure));
}

void tellFailure(const QString& text, const FileFailure& failure) {
    showStatusText(text);
    if (isDiskWide(failure.cause) &&
        !sortState.disksToldFailing.insert(toldKeyOf(failure)).second) {
        return;
    }
    userDialogs().showMessage(text);
}

void noteDiskWorks(const PathText& where) {
    const QString disk = diskKeyOf({FailureCause::none, where}) + "/";
    auto& told = sortState.disksToldFailing;
    for (auto key = told.begin(); key != told.end();) {
        key = key->startsWith(disk) ? told.erase(key) : std::next(key);
    }
}
