#include "filing.h"

#include "failure_reports.h"
#include "files/exclusive_copy.h"
#include "files/file_removal.h"
#include "files/user_dialogs.h"
#include "files/whole_file.h"
#include "files/wide_text.h"
#include "program_lifecycle.h"
#include "remounted_picture.h"
#include "sort_state.h"
#include "target_names.h"
#include "window_operations.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace {

// What a key asked for: the picture on show, known by the file that was on show, into a folder.
struct FilingJob {
    std::int64_t number = 0;
    PathText folder;
    PathText source;
    FileIdentity shown;
    std::optional<std::size_t> shownDigest; // of the bytes on show, when they are the whole file
};

enum class FilingEnd { filed, sourceKept, replaced, notAsShown, nameRefused, failed };

struct FilingResult {
    FilingJob job;
    FilingEnd end = FilingEnd::failed;
    PathText target;     // where the copy stands, once there is one
    FileIdentity copy;   // the copy made
    FileIdentity found;  // the file found at the source when the filing began
    FileFailure failure; // why the copy, or the removal of the source, failed
};

// The filings run one after another, in the order of the keys, on one background thread (a
// stick or a share serves one writer best); their results come back to the window's thread.
struct FilingQueue {
    std::mutex lock;
    std::deque<FilingJob> waiting;
    std::deque<FilingResult> done;
    bool working = false;
    std::condition_variable idle;
    bool onCallingThread = false;
};

FilingQueue& queue() {
    // Never destroyed: the filing thread still unlocks and notifies after its last result.
    static auto* filings = new FilingQueue;
    return *filings;
}

// The window's thread's side of the filings.
struct FilingsAsked {
    std::int64_t lastAsked = 0;
    PathText lastSource;
    std::int64_t lastRecorded = 0; // every filing up to this one has its result recorded
    // The undo that waits for a filing to end, and that filing.
    void (*awaitingUndo)() = nullptr;
    std::int64_t awaitedFiling = 0;
    std::deque<FilingResult> untold; // recorded, not yet told
    bool telling = false;
};

FilingsAsked& asked() {
    static FilingsAsked state;
    return state;
}

// Another file has taken the place of the picture on show, or the file was written to since:
// either way it is not what the person saw and decided on.
bool replacedSinceShown(const FileIdentity& now, const FileIdentity& shown) {
    return now.known() && S_ISREG(now.mode) && !now.unchangedAs(shown);
}

// The copy takes the first free name; a name taken between the look and the copy sends it on
// to the next number. Only a complete, flushed copy of the file on show counts.
FilingEnd copyToFreeName(FilingResult& result) {
    const FilingJob& job = result.job;
    int counter = 0;
    while (true) {
        const PathText target = firstFreeTarget(job.folder, job.source, counter);
        FileIdentity copy;
        const CopyOutcome outcome = copyFileExclusively(job.source, target, job.shown, &copy);
        if (outcome == CopyOutcome::nameTaken && fileExists(target)) {
            continue;
        }
        result.failure = lastFailure();
        switch (outcome) {
        case CopyOutcome::copied:
            if (!fileExists(target)) {
                noteFailure(errno, target); // gone as soon as it was named
                result.failure = lastFailure();
                return FilingEnd::failed;
            }
            result.target = target;
            result.copy = copy;
            return FilingEnd::filed;
        case CopyOutcome::nameRefused:
            return FilingEnd::nameRefused;
        case CopyOutcome::nameTaken:
        case CopyOutcome::failed:
            return FilingEnd::failed;
        }
    }
}

// The digest a copy must have: that of the bytes on show, or where the show could not read the
// file whole, that of the file read now, if it is still the file shown. None: the copy cannot be
// proven, and the picture is not filed.
std::optional<std::size_t> digestToMatch(const FilingJob& job) {
    if (job.shownDigest) {
        return job.shownDigest;
    }
    const FileContent source = readFileContent(job.source);
    if (!source.readable || !source.file.unchangedAs(job.shown)) {
        return std::nullopt;
    }
    return digestOf(source.bytes);
}

// The source goes only once its copy is proven to hold the bytes the person saw: a driver that
// answered the copy's reads with other bytes of the same size (fusefat, now and then), or a
// rewrite that kept the size and time where the change time tells nothing (exfat-fuse, fusefat,
// sshfs), would else leave only a copy of something else.
enum class Proof { holds, differs, unreadable };

Proof proofOfCopy(const FilingResult& result, const std::optional<std::size_t>& digest) {
    if (!digest) {
        return Proof::differs;
    }
    const FileContent copy = readFileContent(result.target);
    if (!copy.readable) {
        return Proof::unreadable;
    }
    return copy.file.sameFile(result.copy) && digestOf(copy.bytes) == *digest ? Proof::holds
                                                                              : Proof::differs;
}

// Removes the copy that cannot stand for the picture; one that cannot be removed stays
// recorded, to be told and undone.
bool removeUnprovenCopy(FilingResult& result) {
    if (!deleteFileIf(result.target, result.copy)) {
        return false;
    }
    result.target.clear();
    result.copy = {};
    return true;
}

// A copy that differs is removed and made once more: fusefat's zeros went away on a second read,
// while a rewrite differs again. A copy that cannot be read back at all (its stick pulled out)
// fails the filing for that cause.
FilingEnd copyAsShown(FilingResult& result) {
    const std::optional<std::size_t> digest = digestToMatch(result.job);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const FilingEnd end = copyToFreeName(result);
        const Proof proof = end == FilingEnd::filed ? proofOfCopy(result, digest) : Proof::holds;
        if (proof == Proof::holds) {
            return end;
        }
        if (proof == Proof::unreadable) {
            result.failure = lastFailure();
            removeUnprovenCopy(result);
            return FilingEnd::failed;
        }
        if (!removeUnprovenCopy(result)) {
            return FilingEnd::notAsShown;
        }
    }
    return FilingEnd::notAsShown;
}

// On the filing thread: touches the files of the job only, never the sort state.
FilingResult carryOut(const FilingJob& job) {
    FilingResult result;
    result.job = job;
    result.found = identityBehind(job.source);
    const FileIdentity back = backAsShown(job.source, result.found, job.shown, job.shownDigest);
    if (back.known()) {
        result.job.shown = back;
        result.found = back;
    } else if (replacedSinceShown(result.found, job.shown)) {
        result.end = FilingEnd::replaced;
        return result;
    }
    result.end = copyAsShown(result);
    if (result.end == FilingEnd::filed && !deleteFileIf(job.source, result.job.shown)) {
        result.end = FilingEnd::sourceKept;
        result.failure = lastFailure();
    }
    return result;
}

void deliverFilingResults();

void tellTheWindow() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, &deliverFilingResults, Qt::QueuedConnection);
    }
}

void workThroughQueue() {
    FilingQueue& filings = queue();
    std::unique_lock guard(filings.lock);
    while (!filings.waiting.empty()) {
        const FilingJob job = filings.waiting.front();
        guard.unlock();
        FilingResult result = carryOut(job);
        guard.lock();
        filings.waiting.pop_front();
        filings.done.push_back(std::move(result));
        tellTheWindow();
    }
    filings.working = false;
    filings.idle.notify_all();
}

// Without a thread the filing is carried out before the key returns: slower for the person,
// but done, and its result told as any other.
void enqueue(FilingJob job) {
    FilingQueue& filings = queue();
    std::unique_lock guard(filings.lock);
    filings.waiting.push_back(std::move(job));
    if (filings.working) {
        return;
    }
    filings.working = true;
    guard.unlock();
    if (filings.onCallingThread || !startBackgroundThread(workThroughQueue)) {
        workThroughQueue();
    }
}

std::optional<FilingResult> takeResult() {
    std::lock_guard guard(queue().lock);
    if (queue().done.empty()) {
        return std::nullopt;
    }
    FilingResult result = std::move(queue().done.front());
    queue().done.pop_front();
    return result;
}

// Undo acts on what is recorded here: the copy the last filing made and the file it copied.
void recordForUndo(const FilingResult& result) {
    asked().lastRecorded = result.job.number;
    if (sortState.lastAction != LastAction::Filed || sortState.lastFiling != result.job.number) {
        return;
    }
    sortState.lastPath = result.target;
    sortState.filedCopy = result.copy;
    sortState.filedSource = result.found;
}

void tell(const QString& text) {
    tellFailure(text, {});
}

// Cards and Windows disks refuse some characters in a name (FAT: `: * ? " < > | \`), and every
// disk a name too long; no other name is made up for the picture, since the person would not
// find it under the one they know.
void reportNameRefused(const FilingResult& result) {
    const QString folder = displayNameOf(result.job.folder);
    const QString picture = displayNameOf(result.job.source);
    if (result.failure.cause == FailureCause::nameTooLong) {
        tell(QStringLiteral("保存文件夹“%1”所在的磁盘不接受“%2”这么长的文件名，图片没有存入，"
                            "仍在原处。")
                 .arg(folder, picture));
        return;
    }
    tell(
        QStringLiteral("保存文件夹“%1”所在的磁盘不接受“%2”这个文件名（例如其中的 : * ? \" < > | \\ "
                       "或结尾的点、空格），图片没有存入，仍在原处。")
            .arg(folder, picture));
}

// A picture that could not be read when it came on show (its card was out) was never seen:
// found again later, it is still not filed for a key that was meant for an empty window.
void reportReplaced(const FilingResult& result) {
    const QString picture = displayNameOf(result.job.source);
    if (!result.job.shown.known() && result.found.known()) {
        tell(QStringLiteral("按键时“%1”没能显示出来（当时读不到它），没有存入，仍在原处。")
                 .arg(picture));
        return;
    }
    tell(QStringLiteral("“%1”已被移走、改写或换成了另一个文件，它不是按键时显示的图片，没有存入。")
             .arg(picture));
}

// The copy is safe in the save folder and the picture stands in both places: the person should
// know why it stayed. A card said write-protected at the start is no news at each key and goes
// to the status text alone; at the end the window goes at once, and only a message box is seen.
void reportSourceKept(const FilingResult& result) {
    const FileFailure failure = withDiskChecked(result.failure);
    const QString text =
        QStringLiteral("已存入保存文件夹，但原文件“%1”无法删除，图片现在在两处：%2")
            .arg(displayNameOf(result.job.source), reasonOf(failure));
    const bool saidAtStart =
        sortState.pictureDirectoryWriteProtected && failure.cause == FailureCause::readOnly;
    if (programEnded()) {
        showStatusText(text);
        userDialogs().showMessage(text);
    } else if (saidAtStart) {
        showStatusText(text);
    } else {
        tellOncePerDisk(text, failure);
    }
}

void reportFailed(const FilingResult& result) {
    const QString picture = displayNameOf(result.job.source);
    const FileFailure failure = withDiskChecked(result.failure);
    if (failure.cause == FailureCause::notAsExpected && failure.where == result.job.source) {
        reportReplaced(result);
        return;
    }
    // A copy made but not read back, and not removable either (its stick pulled out): the
    // person should know of it. Undo cannot be promised: a stick put back is another disk, on
    // which the copy is no longer known as the one made.
    const QString leftCopy =
        result.target.empty()
            ? QString()
            : QStringLiteral("保存文件夹里可能留有未经核对的副本“%1”，请核对后自行删除。")
                  .arg(displayNameOf(result.target));
    tellFailure(
        QStringLiteral("“%1”没有存入，仍在原处：%2%3").arg(picture, reasonOf(failure), leftCopy),
        failure);
}

void report(const FilingResult& result) {
    const QString picture = displayNameOf(result.job.source);
    switch (result.end) {
    case FilingEnd::filed:
        noteDiskWorks(result.job.source);
        noteDiskWorks(result.target);
        return;
    case FilingEnd::sourceKept:
        noteDiskWorks(result.target);
        reportSourceKept(result);
        return;
    case FilingEnd::replaced:
        reportReplaced(result);
        return;
    case FilingEnd::notAsShown:
        if (result.target.empty()) {
            tell(QStringLiteral(
                     "“%1”的副本与按键时显示的图片不同（读出的内容有误，或图片已被改写），"
                     "副本已删除，图片没有存入，仍在原处。")
                     .arg(picture));
        } else {
            tell(QStringLiteral(
                     "“%1”的副本与按键时显示的图片不同（读出的内容有误，或图片已被改写），"
                     "图片没有存入，仍在原处；副本“%2”无法删除。")
                     .arg(picture, displayNameOf(result.target)));
        }
        return;
    case FilingEnd::nameRefused:
        reportNameRefused(result);
        return;
    case FilingEnd::failed:
        reportFailed(result);
        return;
    }
}

// Its result not yet recorded.
bool lastFilingUnderWay() {
    return sortState.lastFiling > asked().lastRecorded;
}

// Runs the undo that waits, once its filing has a result; dropped when another action came
// since (its filing is no longer the last action).
void undoIfItsFilingEnded() {
    FilingsAsked& filings = asked();
    if (filings.awaitingUndo == nullptr || filings.awaitedFiling > filings.lastRecorded) {
        return;
    }
    void (*const undo)() = std::exchange(filings.awaitingUndo, nullptr);
    showStatusText({});
    if (sortState.lastAction == LastAction::Filed &&
        sortState.lastFiling == filings.awaitedFiling) {
        undo();
    }
}

// Every result is recorded, and a waiting undo run, before anything is told: a message box's
// own event loop may call again (a result comes, the end comes), and each call leaves the state
// complete; the telling is left to the first call.
void deliverFilingResults() {
    FilingsAsked& filings = asked();
    while (std::optional<FilingResult> result = takeResult()) {
        recordForUndo(*result);
        filings.untold.push_back(std::move(*result));
    }
    undoIfItsFilingEnded();
    if (filings.telling) {
        return;
    }
    filings.telling = true;
    while (!filings.untold.empty()) {
        const FilingResult result = std::move(filings.untold.front());
        filings.untold.pop_front();
        report(result);
    }
    filings.telling = false;
}

// The window is kept painted meanwhile, so that the desktop does not take it for hung; the
// person's input waits.
void waitUntilIdle(bool painting) {
    std::unique_lock guard(queue().lock);
    while (!queue().idle.wait_for(guard, std::chrono::milliseconds(50),
                                  [] { return !queue().working; })) {
        if (painting) {
            guard.unlock();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            guard.lock();
        }
    }
}

} // namespace

void filePicture(int folderIndex) {
    settleAwaitedUndo();
    if (!pictureOnShow() || folderIndex < 0 ||
        static_cast<std::size_t>(folderIndex) >= sortState.saveFolders.size()) {
        return;
    }
    ++sortState.processedCount;
    clearMarker();
    FilingJob job{++asked().lastAsked, sortState.saveFolders[static_cast<std::size_t>(folderIndex)],
                  pathOnShow(), sortState.shownFile, sortState.shownDigest};
    asked().lastSource = job.source;
    sortState.lastAction = LastAction::Filed;
    sortState.lastFiling = job.number;
    sortState.lastPath.clear();
    sortState.filedCopy = {};
    sortState.filedSource = {};
    enqueue(std::move(job));
    showNextPicture();
    updateProgressCaption();
}

void undoOnceFiled(void (*undo)()) {
    if (!lastFilingUnderWay()) {
        undo();
        return;
    }
    asked().awaitingUndo = undo;
    asked().awaitedFiling = sortState.lastFiling;
    showStatusText(
        QStringLiteral("正在等待“%1”存入完成，随后撤销……").arg(displayNameOf(asked().lastSource)));
}

void settleAwaitedUndo() {
    if (asked().awaitingUndo != nullptr) {
        finishFilings();
    }
}

void finishFilings() {
    bool underWay = false;
    {
        std::lock_guard guard(queue().lock);
        underWay = queue().working;
    }
    // At the end the window still shows, and says why it stays a moment.
    const bool telling = underWay && programEnded();
    if (telling) {
        showStatusText(QStringLiteral("正在完成图片的存入……"));
    }
    waitUntilIdle(telling);
    if (telling) {
        showStatusText({});
    }
    deliverFilingResults();
}

bool filingResultsBeingTold() {
    return asked().telling;
}

void fileOnTheCallingThread() {
    queue().onCallingThread = true;
}
