#include "deleting.h"

#include "failure_reports.h"
#include "files/exclusive_copy.h"
#include "files/exclusive_rename.h"
#include "files/file_removal.h"
#include "files/path_names.h"
#include "files/shell_file_operation.h"
#include "files/whole_file.h"
#include "files/wide_text.h"
#include "filing.h"
#include "program_lifecycle.h"
#include "remounted_picture.h"
#include "sort_state.h"
#include "target_names.h"
#include "window_operations.h"

namespace {

// An undo that failed: what it could not do, why, and where the picture is now.
void tellUndoFailed(const QString& what, const QString& whereNow) {
    showStatusText(what + reasonOf(withDiskChecked(lastFailure())) + whereNow);
}

// Another file now has the restore name: the picture comes back numbered beside it, put there
// by `put`, and the person is told where. Returns where it went; empty when it could not.
template <typename Put> PathText restoreBeside(const PathText& restorePath, Put put) {
    for (int counter = 1;; ++counter) {
        PathText target = firstFreeTarget(sortState.pictureDirectory, restorePath, counter);
        switch (put(target)) {
        case CopyOutcome::nameTaken:
            continue; // a folder of that name, or a file that came meanwhile
        case CopyOutcome::copied:
            showStatusText(QStringLiteral("“%1”已被另一个文件占用，撤销的图片改名为“%2”")
                               .arg(displayNameOf(restorePath), displayNameOf(target)));
            return target;
        case CopyOutcome::nameRefused:
        case CopyOutcome::failed:
            tellUndoFailed(
                QStringLiteral("撤销失败：无法放回“%1”：").arg(displayNameOf(restorePath)), {});
            return {};
        }
    }
}

void restoreBesideNamesake(const PathText& restorePath) {
    restoreBeside(restorePath, [](const PathText& target) {
        return moveFileExclusively(sortState.lastPath, target);
    });
}

// Filing could not delete its source (a write-protected card), and nobody changed it since: the
// picture already stands where undo would put it, and only the copy in the save folder goes.
bool sourceStillInPlace(const PathText& restorePath) {
    return identityAt(restorePath).unchangedAs(sortState.filedSource);
}

void removeSurplusCopy() {
    if (!deleteFileIf(sortState.lastPath, sortState.filedCopy)) {
        tellUndoFailed(QStringLiteral("图片仍在原处，但保存文件夹中的副本“%1”无法删除：")
                           .arg(displayNameOf(sortState.lastPath)),
                       {});
    }
}

void undoFiling() {
    if (sortState.lastPath.empty()) {
        return; // a filing that made no copy
    }
    const FileIdentity copy = identityAt(sortState.lastPath);
    if (!copy.known()) {
        // Undone already, or taken away; but a save folder removed or on a stick pulled out
        // cannot give it back, and the person must hear why nothing came back.
        noteFailure(errno, sortState.lastPath);
        if (withDiskChecked(lastFailure()).cause != FailureCause::notAsExpected) {
            tellUndoFailed(
                QStringLiteral("撤销失败：无法读取“%1”：").arg(displayNameOf(sortState.lastPath)),
                {});
        }
        return;
    }
    if (S_ISDIR(copy.mode)) {
        return; // a folder made under the copy's name: nothing of the picture to undo there
    }
    if (!copy.sameFile(sortState.filedCopy)) {
        showStatusText(QStringLiteral("无法撤销：保存文件夹中的“%1”已不是存入的那张图片")
                           .arg(displayNameOf(sortState.lastPath)));
        return;
    }
    const PathText restorePath =
        joinPath(sortState.pictureDirectory, fileNameOf(sortState.lastPath, true));
    if (identityAt(restorePath).sameFile(copy)) {
        return; // filed within the picture directory: it stands where undo would put it
    }
    if (sourceStillInPlace(restorePath)) {
        removeSurplusCopy();
        return;
    }
    switch (moveFileExclusively(sortState.lastPath, restorePath)) {
    case CopyOutcome::copied:
        return;
    case CopyOutcome::nameRefused:
    case CopyOutcome::failed:
        tellUndoFailed(QStringLiteral("撤销失败：无法移回“%1”：").arg(displayNameOf(restorePath)),
                       QStringLiteral("图片仍在保存文件夹中。"));
        return;
    case CopyOutcome::nameTaken:
        restoreBesideNamesake(restorePath);
        return;
    }
}

// Writes the kept bytes as a new file, never over one; the file written is then the picture
// that a later undo finds back in its place.
CopyOutcome writeDeletedBytes(const PathText& target) {
    FileIdentity written;
    const CopyOutcome outcome =
        writeNewFile(target, sortState.deletedBytes, sortState.deletedFile.modified,
                     sortState.deletedFile.mode, &written);
    if (outcome == CopyOutcome::copied) {
        sortState.deletedFile = written;
        sortState.lastPath = target;
    }
    return outcome;
}

// Only when the trash no longer holds the picture as it was are the kept bytes written back.
void writeBackDeletedBytes() {
    if (!sortState.deletedBytesWhole) {
        showStatusText(QStringLiteral("无法撤销：删除时未能读取“%1”，回收站中也已没有它")
                           .arg(displayNameOf(sortState.lastPath)));
        return;
    }
    const PathText original = sortState.lastPath;
    switch (writeDeletedBytes(original)) {
    case CopyOutcome::copied:
        return;
    case CopyOutcome::nameRefused:
    case CopyOutcome::failed:
        tellUndoFailed(QStringLiteral("撤销失败：无法写回“%1”：").arg(displayNameOf(original)),
                       QStringLiteral("再按撤销可再试。"));
        return;
    case CopyOutcome::nameTaken:
        if (!identityAt(original).sameFile(sortState.deletedFile)) {
            restoreBeside(original, writeDeletedBytes); // else an earlier undo put it back
        }
        return;
    }
}

void undoDeletion() {
    if (!sortState.deletedFile.known()) {
        showStatusText(
            QStringLiteral("无法撤销：“%1”没有被删除").arg(displayNameOf(sortState.lastPath)));
        return;
    }
    // Once restored, the picture is no longer in the trash: a further undo finds it in its place
    // without searching a trash that may hold thousands of files on a slow share.
    const RestoreOutcome outcome =
        sortState.trashedEntry.known()
            ? restoreFromTrash(sortState.lastPath, sortState.trashedEntry)
            : RestoreOutcome::notInTrash;
    switch (outcome) {
    case RestoreOutcome::restored:
        // Known from now on as the file the restore put there: a file system that numbers a
        // name made by a hard link afresh (sshfs) gives it another number than the trash had.
        sortState.deletedFile = identityAt(sortState.lastPath);
        sortState.trashedEntry = {};
        return;
    case RestoreOutcome::nameTaken:
        showStatusText(QStringLiteral("无法撤销：“%1”处已有另一个文件，图片仍在回收站中")
                           .arg(displayNameOf(sortState.lastPath)));
        return;
    case RestoreOutcome::failed:
        tellUndoFailed(QStringLiteral("撤销失败：无法从回收站移回“%1”：")
                           .arg(displayNameOf(sortState.lastPath)),
                       QStringLiteral("图片仍在回收站中。"));
        return;
    case RestoreOutcome::notInTrash:
        writeBackDeletedBytes();
        return;
    }
}

// Until the new deletion is recorded, an undo restores nothing rather than the previous
// picture. The old bytes themselves go only once the new ones replace them, after the show.
void forgetDeletion() {
    sortState.deletedBytesWhole = false;
    sortState.deletedFile = {};
    sortState.trashedEntry = {};
}

// The bytes on show, when they are the whole picture and its file was not touched since: then
// they need no second read. Empty otherwise.
ByteBuffer shownBytesOfUntouched(const FileIdentity& now) {
    if (!sortState.shownBytesSteady || !now.untouchedSince(sortState.shownFile)) {
        return {};
    }
    return sortState.shownBytes;
}

// The bytes come through the descriptor opened before the trash, so they are the trashed
// file's whatever name the trash gave it; a descriptor of any other file keeps nothing. The
// bytes on show are kept instead where the trashed file is still as they were read (the trash's
// rename moves its change time, not its size or modification time).
void keepDeletedPicture(const FileDescriptor& deleted, const FileIdentity& trashed,
                        const ByteBuffer& shownBytes) {
    if (programEnded()) {
        return;
    }
    if (!shownBytes.isNull() && deleted.valid()) {
        const FileIdentity now = identityOfDescriptor(deleted.get());
        if (now.unchangedAs(trashed)) {
            sortState.deletedBytes = shownBytes;
            sortState.deletedBytesWhole = true;
            sortState.deletedFile = now;
            return;
        }
    }
    FileContent content = readFileContent(deleted);
    if (!content.file.sameFile(trashed)) {
        sortState.deletedFile = trashed; // unreadable: the trash may still give it back
        return;
    }
    sortState.deletedBytesWhole = content.whole();
    sortState.deletedBytes.swap(content.bytes);
    sortState.deletedFile = content.file;
    // The trash sent the file on show, unchanged; a driver that stamps a renamed file with the
    // time of the rename (fusefat) has moved its time, which a write-back must not take.
    sortState.deletedFile.modified = trashed.modified;
}

// A picture that could not be read when it came on show (its card was out) was never seen, and
// is not deleted for a key meant for an empty window.
QString notTrashedText(const PathText& path, const FileIdentity& shown,
                       const FileFailure& failure) {
    const QString picture = displayNameOf(path);
    if (failure.cause != FailureCause::notAsExpected) {
        return QStringLiteral("无法将“%1”移到回收站，文件仍在原处。%2")
            .arg(picture, reasonOf(failure));
    }
    if (!shown.known() && fileExists(path)) {
        return QStringLiteral("按键时“%1”没能显示出来（当时读不到它），没有移到回收站，仍在原处。")
            .arg(picture);
    }
    return QStringLiteral("无法将“%1”移到回收站：%2").arg(picture, reasonOf(failure));
}

// Told here rather than by the trash itself: the person hears of a disk that fails every key
// once, not once per key.
void reportNotTrashed(const PathText& path, const FileIdentity& shown) {
    const FileFailure failure = withDiskChecked(lastFailure());
    tellFailure(notTrashedText(path, shown, failure), failure);
}

} // namespace

bool recycleFile(const PathText& path, int options, const FileIdentity& file) {
    return performShellRequest(exactRequest(FO_DELETE, path, file, options));
}

void deletePicture() {
    settleAwaitedUndo();
    if (!pictureOnShow()) {
        return;
    }
    ++sortState.processedCount;
    sortState.lastAction = LastAction::Deleted;
    const FileIdentity back = backAsShown(pathOnShow(), identityBehind(pathOnShow()),
                                          sortState.shownFile, sortState.shownDigest);
    if (back.known()) {
        sortState.shownFile = back;
    }
    // Opened before the trash and read once the next picture is on screen, so nobody waits for
    // the read.
    const FileDescriptor deleted = openForReading(pathOnShow());
    const FileIdentity shown = sortState.shownFile;
    // What the trash moves: the picture's own entry, which is a link for a linked picture.
    const FileIdentity entry = identityAt(pathOnShow());
    const ByteBuffer shownBytes =
        shownBytesOfUntouched(S_ISLNK(entry.mode) ? identityBehind(pathOnShow()) : entry);
    forgetDeletion();
    sortState.lastPath = pathOnShow();
    updateProgressCaption();
    const bool trashed = recycleFile(sortState.lastPath, noConfirmation | noErrorUi, shown);
    if (trashed) {
        noteDiskWorks(sortState.lastPath);
    } else {
        reportNotTrashed(sortState.lastPath, shown);
    }
    showNextPicture();
    if (trashed) {
        sortState.trashedEntry = entry;
        keepDeletedPicture(deleted, shown, shownBytes);
    }
}

void undoLastAction() {
    settleAwaitedUndo();
    if (programEnded()) {
        return;
    }
    switch (sortState.lastAction) {
    case LastAction::Filed:
        undoOnceFiled(undoFiling);
        return;
    case LastAction::Deleted:
        undoDeletion();
        return;
    case LastAction::None:
        return;
    }
}
