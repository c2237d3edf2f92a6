#include "failure_reports.h"

#include "files/path_names.h"
#include "files/user_dialogs.h"
#include "files/wide_text.h"
#include "sort_state.h"
#include "window_operations.h"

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

} // namespace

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
    if (isDiskWide(failure.cause) && !sortState.disksToldFailing.insert(diskOf(failure)).second) {
        return;
    }
    userDialogs().showMessage(text);
}

void noteDiskWorks(const PathText& where) {
    sortState.disksToldFailing.erase(diskOf({FailureCause::none, where}));
}
