#include "deleting.h"

#include "files/path_names.h"
#include "files/shell_file_operation.h"
#include "files/whole_file.h"
#include "files/wide_text.h"
#include "program_lifecycle.h"
#include "sort_state.h"
#include "target_names.h"
#include "window_operations.h"

namespace {

// Another picture now has the restore name: the filed one comes back numbered beside it.
void restoreBesideNamesake(const PathText& restorePath) {
    int counter = 1;
    while (true) {
        const PathText target = firstFreeTarget(sortState.pictureDirectory, restorePath, counter);
        const CopyOutcome outcome = moveFileExclusively(sortState.lastPath, target);
        if (outcome == CopyOutcome::nameTaken) {
            continue;
        }
        if (outcome == CopyOutcome::copied) {
            showStatusText(QStringLiteral("“%1”已被另一张图片占用，撤销的图片改名为“%2”")
                               .arg(displayNameOf(restorePath), displayNameOf(target)));
        }
        return;
    }
}

void undoFiling() {
    if (!fileExists(sortState.lastPath)) {
        return;
    }
    const PathText restorePath =
        joinPath(sortState.pictureDirectory, fileNameOf(sortState.lastPath, true));
    switch (moveFileExclusively(sortState.lastPath, restorePath)) {
    case CopyOutcome::copied:
        return;
    case CopyOutcome::failed:
        showStatusText(QStringLiteral("撤销失败：无法移回“%1”").arg(displayNameOf(restorePath)));
        return;
    case CopyOutcome::nameTaken:
        // The source that filing could not delete: the copy in the save folder is surplus.
        if (sameContent(sortState.lastPath, restorePath)) {
            deleteFile(sortState.lastPath);
        } else {
            restoreBesideNamesake(restorePath);
        }
        return;
    }
}

void undoDeletion() {
    if (!sortState.deletedBytesWhole) {
        showStatusText(QStringLiteral("无法撤销：删除时未能读取“%1”，请从回收站恢复")
                           .arg(displayNameOf(sortState.lastPath)));
        return;
    }
    // Writes only where no file stands: a picture that is still there stays as it is.
    const CopyOutcome outcome =
        writeNewFile(sortState.lastPath, sortState.deletedBytes, sortState.deletedModified);
    if (outcome == CopyOutcome::failed) {
        showStatusText(QStringLiteral("撤销失败：无法写回“%1”，它仍在回收站中")
                           .arg(displayNameOf(sortState.lastPath)));
    }
}

// Until the new bytes are read, an undo restores nothing rather than the previous picture.
// The old bytes themselves go only once the new ones replace them, after the show.
void forgetDeletedBytes() {
    sortState.deletedBytesWhole = false;
}

void keepDeletedBytes(const FileDescriptor& deleted) {
    if (programEnded()) {
        return;
    }
    FileContent content = readFileContent(deleted);
    sortState.deletedBytes.swap(content.bytes);
    sortState.deletedBytesWhole = content.readable;
    sortState.deletedModified = content.modified;
}

} // namespace

bool recycleFile(const PathText& path, int options) {
    return shellFileOperation(FO_DELETE, wideTextOfPath(path), {}, options);
}

void deletePicture() {
    if (!pictureOnShow()) {
        return;
    }
    ++sortState.processedCount;
    sortState.lastAction = LastAction::Deleted;
    // Opened before the trash and read once the next picture is on screen: the open file is
    // the deleted picture under whatever name the trash gives it, and nobody waits for the read.
    const FileDescriptor deleted = openForReading(pathOnShow());
    forgetDeletedBytes();
    sortState.lastPath = pathOnShow();
    updateProgressCaption();
    recycleFile(sortState.lastPath, noConfirmation);
    showNextPicture();
    keepDeletedBytes(deleted);
}

void undoLastAction() {
    if (programEnded()) {
        return;
    }
    switch (sortState.lastAction) {
    case LastAction::Filed:
        undoFiling();
        return;
    case LastAction::Deleted:
        undoDeletion();
        return;
    case LastAction::None:
        return;
    }
}
