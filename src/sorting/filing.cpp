#include "filing.h"

#include "files/user_dialogs.h"
#include "files/whole_file.h"
#include "files/wide_text.h"
#include "program_lifecycle.h"
#include "sort_state.h"
#include "target_names.h"
#include "window_operations.h"

namespace {

const char* const failureText = "修改文件失败，请提升权限后重试。";

// Undo acts on what is recorded here: the target chosen, and later the copy made there.
void recordFiling(const PathText& target) {
    sortState.lastAction = LastAction::Filed;
    sortState.lastPath = target;
    sortState.filedCopy = {};
}

// The copy takes the first free name; a name taken between the look and the copy sends it on
// to the next number. Only a complete, flushed copy of the file on show counts.
CopyOutcome copyToFreeName(const PathText& folder, const PathText& source,
                           const FileIdentity& shown) {
    int counter = 0;
    while (true) {
        const PathText target = firstFreeTarget(folder, source, counter);
        recordFiling(target);
        FileIdentity copy;
        const CopyOutcome outcome = copyFileExclusively(source, target, shown, &copy);
        if (outcome == CopyOutcome::nameTaken && fileExists(target)) {
            continue;
        }
        if (outcome != CopyOutcome::copied) {
            return outcome;
        }
        sortState.filedCopy = copy;
        return fileExists(target) ? CopyOutcome::copied : CopyOutcome::failed;
    }
}

// Cards and Windows disks refuse some characters in a name (FAT: `: * ? " < > | \`); no other
// name is made up for the picture, since the person would not find it under the one they know.
void reportNameRefused(const PathText& source, const PathText& folder) {
    const QString text =
        QStringLiteral("保存文件夹“%1”所在的磁盘不接受“%2”这个文件名（例如其中的 : * ? \" < > | \\ "
                       "或结尾的点、空格），图片没有存入，仍在原处。")
            .arg(displayNameOf(folder), displayNameOf(source));
    showStatusText(text);
    userDialogs().showMessage(text);
}

void reportFilingFailure() {
    showStatus(wideTextOfLabel(failureText));
    userDialogs().showMessage(QString::fromUtf8(failureText));
}

// Another file has taken the place of the picture on show, or the file was written to since:
// either way it is not what the person saw and decided on.
bool replacedSinceShown(const FileIdentity& now, const FileIdentity& shown) {
    return now.known() && S_ISREG(now.mode) && !now.unchangedAs(shown);
}

void reportReplaced(const PathText& source) {
    const QString text =
        QStringLiteral("“%1”已被移走、改写或换成了另一个文件，它不是正在显示的图片，没有存入。")
            .arg(displayNameOf(source));
    showStatusText(text);
    userDialogs().showMessage(text);
}

void fileShownPicture(const PathText& folder, const PathText& source, const FileIdentity& shown) {
    switch (copyToFreeName(folder, source, shown)) {
    case CopyOutcome::copied:
        clearMarker();
        if (!deleteFileIf(source, shown)) {
            // The picture is safe in the save folder; the person should know it stayed too.
            showStatusText(QStringLiteral("已存入保存文件夹，但原文件“%1”无法删除")
                               .arg(displayNameOf(source)));
        }
        return;
    case CopyOutcome::nameRefused:
        reportNameRefused(source, folder);
        return;
    case CopyOutcome::nameTaken:
    case CopyOutcome::failed:
        reportFilingFailure();
        return;
    }
}

} // namespace

void filePicture(int folderIndex) {
    if (!pictureOnShow() || folderIndex < 0 ||
        static_cast<std::size_t>(folderIndex) >= sortState.saveFolders.size()) {
        return;
    }
    ++sortState.processedCount;
    clearMarker();
    const PathText& folder = sortState.saveFolders[static_cast<std::size_t>(folderIndex)];
    // A copy: closing the window during a message box releases the list it would refer into.
    const PathText source = pathOnShow(); // NOLINT(performance-unnecessary-copy-initialization)
    const FileIdentity shown = sortState.shownFile;
    sortState.filedSource = identityBehind(source);
    if (replacedSinceShown(sortState.filedSource, shown)) {
        recordFiling({});
        reportReplaced(source);
    } else {
        fileShownPicture(folder, source, shown);
    }
    showNextPicture();
    updateProgressCaption();
}
