#include "sort_state.h"

#include "files/whole_file.h"
#include "program_lifecycle.h"
#include "window_operations.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

struct PrefetchGuard {
    std::mutex lock;
    bool released = false; // set by the release; late read-aheads then drop their bytes
    int running = 0;       // read-ahead and listener threads started and not yet finished
    std::condition_variable finished;
    // The paths the reader still has to read, nearest first, and the one it reads now.
    TextList queued;
    PathText reading;
    TextList wanted; // the pictures ahead of the last read-ahead's start
    bool readerRunning = false;
    std::condition_variable stored;
};

std::atomic<ReadAheadListener> readAheadListener{nullptr};

PrefetchGuard& prefetchGuard() {
    static auto* guard = new PrefetchGuard;
    return *guard;
}

// Read, with its digest, on the reading thread.
PrefetchedPicture readPicture(const PathText& path) {
    PrefetchedPicture picture{path, readFileContent(path)};
    picture.digest = digestOf(picture.content.bytes);
    return picture;
}

// Under the guard's lock.
std::vector<PrefetchedPicture>::iterator prefetchedAt(const PathText& path) {
    auto& pictures = sortState.prefetchBytes;
    return std::find_if(pictures.begin(), pictures.end(),
                        [&](const PrefetchedPicture& picture) { return picture.path == path; });
}

// Under the guard's lock. The newest read of a path replaces an older one; beyond the pictures
// ahead and the one about to be shown, the oldest go.
void keepPrefetched(PrefetchedPicture picture) {
    if (prefetchGuard().released) {
        return;
    }
    auto& pictures = sortState.prefetchBytes;
    const auto old = prefetchedAt(picture.path);
    if (old != pictures.end()) {
        pictures.erase(old);
    }
    pictures.push_back(std::move(picture));
    while (pictures.size() > static_cast<std::size_t>(picturesAhead) + 1) {
        pictures.erase(pictures.begin());
    }
}

void storePrefetched(PrefetchedPicture picture) {
    std::lock_guard guard(prefetchGuard().lock);
    keepPrefetched(std::move(picture));
}

void countStartedThread() {
    std::lock_guard guard(prefetchGuard().lock);
    ++prefetchGuard().running;
}

void countFinishedThread() {
    std::lock_guard guard(prefetchGuard().lock);
    --prefetchGuard().running;
    prefetchGuard().finished.notify_all();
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

void handToListener(const ByteBuffer& bytes) {
    const ReadAheadListener listener = readAheadListener;
    if (listener == nullptr || bytes.isEmpty()) {
        return;
    }
    countStartedThread();
    if (!startBackgroundThread([listener, bytes] {
            listener(bytes);
            countFinishedThread();
        })) {
        countFinishedThread();
    }
}

// Under the guard's lock. Gives the reader its next path, or ends it when none is left.
bool takeQueuedPath(PathText& path) {
    auto& guard = prefetchGuard();
    guard.reading.clear();
    guard.stored.notify_all();
    if (guard.queued.empty() || guard.released) {
        guard.queued.clear();
        guard.readerRunning = false;
        --guard.running;
        guard.finished.notify_all();
        return false;
    }
    path = guard.queued.front();
    guard.queued.erase(guard.queued.begin());
    guard.reading = path;
    return true;
}

// The reader's thread: the queued pictures, nearest first, each stored before the next is read.
void readQueued() {
    PathText path;
    {
        std::lock_guard guard(prefetchGuard().lock);
        if (!takeQueuedPath(path)) {
            return;
        }
    }
    while (true) {
        PrefetchedPicture picture = readPicture(path);
        const ByteBuffer bytes = picture.content.bytes;
        bool wanted = false;
        {
            // A read that a later start no longer wants would hold a picture more than the
            // pictures ahead.
            std::lock_guard guard(prefetchGuard().lock);
            const TextList& ahead = prefetchGuard().wanted;
            wanted = std::find(ahead.begin(), ahead.end(), path) != ahead.end();
            if (wanted) {
                keepPrefetched(std::move(picture));
            }
        }
        if (wanted) {
            handToListener(bytes);
        }
        std::lock_guard guard(prefetchGuard().lock);
        if (!takeQueuedPath(path)) {
            return;
        }
    }
}

// Under the guard's lock: only the wanted pictures stay read, and those not yet read are queued.
void queueUnread(const TextList& wanted) {
    auto& pictures = sortState.prefetchBytes;
    pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                  [&](const PrefetchedPicture& picture) {
                                      return std::find(wanted.begin(), wanted.end(),
                                                       picture.path) == wanted.end();
                                  }),
                   pictures.end());
    prefetchGuard().wanted = wanted;
    auto& queued = prefetchGuard().queued;
    queued.clear();
    for (const PathText& path : wanted) {
        if (path != prefetchGuard().reading && prefetchedAt(path) == pictures.end()) {
            queued.push_back(path);
        }
    }
}

std::vector<ByteBuffer> readAheadBytes() {
    std::lock_guard guard(prefetchGuard().lock);
    std::vector<ByteBuffer> held;
    for (const PrefetchedPicture& picture : sortState.prefetchBytes) {
        held.push_back(picture.content.bytes);
    }
    return held;
}

// A read under way of this very path is waited for: it is done sooner than a read of its own.
std::optional<PrefetchedPicture> takePrefetched(const PathText& path) {
    std::unique_lock guard(prefetchGuard().lock);
    prefetchGuard().stored.wait(guard, [&] { return prefetchGuard().reading != path; });
    const auto found = prefetchedAt(path);
    if (found == sortState.prefetchBytes.end()) {
        return std::nullopt;
    }
    PrefetchedPicture picture = std::move(*found);
    sortState.prefetchBytes.erase(found);
    return picture;
}

// The read-ahead most likely read this very file: while the file is untouched since, its bytes
// are shown without reading them again. A change from outside is a new read.
PrefetchedPicture contentToShow(const PathText& path) {
    std::optional<PrefetchedPicture> ahead = takePrefetched(path);
    if (ahead && ahead->content.steady &&
        identityBehind(path).untouchedSince(ahead->content.file)) {
        return std::move(*ahead);
    }
    return readPicture(path);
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
    prefetchGuard().queued.clear();
    prefetchGuard().wanted.clear();
}

void releaseSortState() {
    release(sortState.lastPath);
    release(sortState.pictureDirectory);
    release(sortState.deletedBytes);
    release(sortState.shownBytes);
    release(sortState.imageList);
    release(sortState.saveFolders);
    release(sortState.disksToldFailing);
    release(sortState.folderDisks);
    release(sortState.mountTops);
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
    PrefetchedPicture shown = contentToShow(pathOnShow());
    sortState.shownFile = shownFileOf(shown.content);
    sortState.shownBytesSteady = shown.content.steady;
    sortState.shownDigest = shown.content.readable ? std::optional(shown.digest) : std::nullopt;
    sortState.shownBytes.swap(shown.content.bytes);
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

TextList pathsAhead() {
    TextList paths;
    for (std::int32_t ahead = 1; ahead <= picturesAhead; ++ahead) {
        const PathText& path = entryAt(sortState.imageList, sortState.currentIndex + ahead);
        if (path.empty()) {
            break;
        }
        paths.push_back(path);
    }
    if (paths.empty() && !readAheadPath().empty()) {
        paths.push_back(readAheadPath());
    }
    return paths;
}

void readAhead() {
    const PathText path = readAheadPath();
    if (path.empty()) {
        return;
    }
    storePrefetched(readPicture(path));
}

void setReadAheadListener(ReadAheadListener listener) {
    readAheadListener = listener;
}

// Pictures read already are handed over again: the listener may want them anew (the window
// decodes for a new size) and knows the ones it has.
void startReadAhead() {
    for (const ByteBuffer& bytes : readAheadBytes()) {
        handToListener(bytes);
    }
    const TextList wanted = pathsAhead();
    std::lock_guard guard(prefetchGuard().lock);
    if (prefetchGuard().released) {
        return;
    }
    queueUnread(wanted);
    if (prefetchGuard().readerRunning || prefetchGuard().queued.empty()) {
        return;
    }
    prefetchGuard().readerRunning = true;
    ++prefetchGuard().running;
    if (!startBackgroundThread(readQueued)) {
        // No thread, no read-ahead: the show reads the files itself.
        prefetchGuard().queued.clear();
        prefetchGuard().readerRunning = false;
        --prefetchGuard().running;
    }
}

void waitForReadAheads() {
    std::unique_lock guard(prefetchGuard().lock);
    prefetchGuard().finished.wait(guard, [] { return prefetchGuard().running == 0; });
}

// At the window's own priority. At a lower one (nice 10) the display server and any other
// program running took the cores from the decodes: in a burst of keys a third of the pictures
// were not ready, and the window waited on a decode under way that the scheduler held back.
// What this costs: the window's short work (a key, a paint) still runs at once when it wakes,
// but a picture it must decode itself (none decoded ahead) now shares the cores evenly with the
// decodes of pictures further on, rather than having nearly all of them.
bool startBackgroundThread(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
