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

// The copy takes the first free name; a name taken between the look and the copy sends it on
// to the next number. Only a complete, flushed copy of the right size counts.
bool copyToFreeName(const PathText& folder, const PathText& source) {
    int counter = 0;
    while (true) {
        const PathText target = firstFreeTarget(folder, source, counter);
        sortState.lastAction = LastAction::Filed;
        sortState.lastPath = target;
        const CopyOutcome outcome = copyFileExclusively(source, target);
        if (outcome == CopyOutcome::nameTaken && fileExists(target)) {
            continue;
        }
        return outcome == CopyOutcome::copied && fileExists(target);
    }
}

void reportFilingFailure() {
    showStatus(wideTextOfLabel(failureText));
    userDialogs().showMessage(QString::fromUtf8(failureText));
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
    const PathText source = pathOnShow();
    if (copyToFreeName(folder, source)) {
        clearMarker();
        if (!deleteFile(source)) {
            // The picture is safe in the save folder; the person should know it stayed too.
            showStatusText(QStringLiteral("已存入保存文件夹，但原文件“%1”无法删除")
                               .arg(displayNameOf(source)));
        }
    } else {
        reportFilingFailure();
    }
    showNextPicture();
    updateProgressCaption();
}
