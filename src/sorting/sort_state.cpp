#include "sort_state.h"

#include "files/whole_file.h"
#include "program_lifecycle.h"
#include "window_operations.h"

#include <atomic>
#include <condition_variable>
#include <system_error>
#include <thread>

namespace {

struct PrefetchGuard {
    std::mutex lock;
    bool released = false; // set by the release; late read-aheads then drop their bytes
    int running = 0;       // read-aheads started and not yet finished
    std::condition_variable finished;
};

std::atomic<ReadAheadListener> readAheadListener{nullptr};

PrefetchGuard& prefetchGuard() {
    static auto* guard = new PrefetchGuard;
    return *guard;
}

void storePrefetched(ByteBuffer bytes) {
    std::lock_guard guard(prefetchGuard().lock);
    if (!prefetchGuard().released) {
        sortState.prefetchBytes.swap(bytes);
    }
}

void countFinishedReadAhead() {
    std::lock_guard guard(prefetchGuard().lock);
    --prefetchGuard().running;
    prefetchGuard().finished.notify_all();
}

ByteBuffer prefetchedBytes() {
    std::lock_guard guard(prefetchGuard().lock);
    return sortState.prefetchBytes;
}

const PathText& entryAt(const TextList& list, std::int32_t position) {
    static const PathText none;
    if (position < 1 || static_cast<std::size_t>(position) > list.size()) {
        return none;
    }
    return list[static_cast<std::size_t>(position - 1)];
}

std::string progressText() {
    // Built by appending: g++ 12 at -O3 sees an overlap in `"[" + std::string` that cannot
    // happen, and warns.
    std::string text(1, '[');
    text += std::to_string(sortState.processedCount) + "\\" +
            std::to_string(sortState.imageList.size()) + "]";
    return text;
}

// A picture that cannot be opened (no permission) is still a file on show; anything that is no
// regular file is none, and no action touches it.
FileIdentity shownFileOf(const FileContent& shown) {
    if (shown.file.known()) {
        return shown.file;
    }
    const FileIdentity behind = identityBehind(pathOnShow());
    return S_ISREG(behind.mode) ? behind : FileIdentity{};
}

template <typename T> void release(T& value) {
    T().swap(value);
}

} // namespace

SortState& sortState = *new SortState;

std::mutex& prefetchLock() {
    return prefetchGuard().lock;
}

void initSortState() {
    std::lock_guard guard(prefetchGuard().lock);
    sortState = SortState{};
    prefetchGuard().released = false;
}

void releaseSortState() {
    release(sortState.lastPath);
    release(sortState.pictureDirectory);
    release(sortState.deletedBytes);
    release(sortState.shownBytes);
    release(sortState.imageList);
    release(sortState.saveFolders);
    // The identities hold their files open; a card can then be taken out once picsort ends.
    for (FileIdentity* identity :
         {&sortState.shownFile, &sortState.filedCopy, &sortState.filedSource,
          &sortState.deletedFile, &sortState.trashedEntry}) {
        *identity = {};
    }
    std::lock_guard guard(prefetchGuard().lock);
    release(sortState.prefetchBytes);
    prefetchGuard().released = true;
}

bool pictureOnShow() {
    return !programEnded() && sortState.currentIndex >= 1 &&
           static_cast<std::size_t>(sortState.currentIndex) <= sortState.imageList.size();
}

const PathText& pathOnShow() {
    return entryAt(sortState.imageList, sortState.currentIndex);
}

void showNextPicture() {
    if (programEnded()) {
        return;
    }
    ++sortState.currentIndex;
    if (static_cast<std::size_t>(sortState.currentIndex) > sortState.imageList.size()) {
        endProgram();
        return;
    }
    // The read-ahead most likely read this very file: an unchanged file is then matched to its
    // bytes as it is read, and the window knows the picture it decoded from them.
    FileContent shown = readFileContent(pathOnShow(), prefetchedBytes());
    sortState.shownFile = shownFileOf(shown);
    sortState.shownBytes.swap(shown.bytes);
    showPicture(sortState.shownBytes);
}

void updateProgressCaption() {
    if (!programEnded()) {
        showProgress(progressText());
    }
}

PathText readAheadPath() {
    const auto next = sortState.currentIndex + 1;
    const auto total = static_cast<std::int32_t>(sortState.imageList.size());
    return entryAt(sortState.imageList, next > total ? sortState.currentIndex : next);
}

void readAhead() {
    storePrefetched(readWholeFile(readAheadPath()));
}

void setReadAheadListener(ReadAheadListener listener) {
    readAheadListener = listener;
}

void startReadAhead() {
    {
        std::lock_guard guard(prefetchGuard().lock);
        ++prefetchGuard().running;
    }
    try {
        std::thread([path = readAheadPath()] {
            ByteBuffer bytes = readWholeFile(path);
            if (const ReadAheadListener listener = readAheadListener) {
                listener(bytes);
            }
            storePrefetched(std::move(bytes));
            countFinishedReadAhead();
        }).detach();
    } catch (const std::system_error&) {
        // No thread, no read-ahead: the show reads the file itself.
        countFinishedReadAhead();
    }
}

void waitForReadAheads() {
    std::unique_lock guard(prefetchGuard().lock);
    prefetchGuard().finished.wait(guard, [] { return prefetchGuard().running == 0; });
}
