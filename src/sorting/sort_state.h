#pragma once

#include "files/file_identity.h"
#include "files/types.h"
#include "files/whole_file.h"

#include <QString>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/types.h>

// How many of the pictures after the one on show are read (and decoded) ahead: enough for a
// burst of keys faster than one decode, few enough that their bytes and pixels stay small.
inline constexpr std::int32_t picturesAhead = 4;

// A picture read ahead, with the file its bytes came from.
struct PrefetchedPicture {
    PathText path;
    FileContent content;
    std::size_t digest = 0; // of content.bytes, taken on the reading thread
};

enum class LastAction : std::int32_t { None = 0, Filed = 1, Deleted = 2 };

struct SortState {
    LastAction lastAction = LastAction::None;
    // The number of the last filing asked for: its outcome fills lastPath, filedCopy and
    // filedSource once the filing has ended.
    std::int64_t lastFiling = 0;
    PathText lastPath;
    PathText pictureDirectory;
    ByteBuffer deletedBytes;
    std::int32_t processedCount = 0;
    TextList imageList;
    std::int32_t currentIndex = 0; // 1-based; 0 until the first picture is on show
    TextList saveFolders;
    // The pictures read ahead, at most one per path; guarded by prefetchLock().
    std::vector<PrefetchedPicture> prefetchBytes;
    // Whether deletedBytes is the deleted picture whole (an unreadable one gives none), so that
    // undo never writes back a wrong or empty picture.
    bool deletedBytesWhole = false;
    // The bytes on show: a later read of the same file shares them while the file is unchanged.
    ByteBuffer shownBytes;
    // Whether shownBytes are the whole content of shownFile while it is untouched since.
    bool shownBytesSteady = false;
    // The digest of shownBytes, when they are all the file held as it was read.
    std::optional<std::size_t> shownDigest;
    // The file on show, fixed when it was shown: every action acts on that file or on none, so
    // a file put in its place, or a namesake, is never touched for it.
    FileIdentity shownFile;
    // For undo: the file that the last filing made and the one it copied, and the file that
    // the last deletion sent to the trash (unknown when it sent none).
    FileIdentity filedCopy;
    FileIdentity filedSource;
    FileIdentity deletedFile;
    // The entry the trash took for the last deletion: the picture, or the link that stood for it.
    FileIdentity trashedEntry;
    // The disk each of the picture directory and the save folders lay on at the start, and
    // those of them that were the top of a mount then.
    std::map<PathText, dev_t> folderDisks;
    std::set<PathText> mountTops;
    // The disks told full, write-protected or unreachable, with the cause: each is told again
    // only once an action on it has worked.
    std::set<QString> disksToldFailing;
    // The picture directory lay on a write-protected disk at the start, and the person was told.
    bool pictureDirectoryWriteProtected = false;
};

// Never destroyed: a read-ahead thread may still finish after main has returned.
extern SortState& sortState;
std::mutex& prefetchLock();

void initSortState();
void releaseSortState();

// A picture is on show and the program has not ended: the actions may run.
bool pictureOnShow();
const PathText& pathOnShow();

void showNextPicture();
void updateProgressCaption();

PathText readAheadPath();
// The next pictures, nearest first: those the read-ahead keeps ready.
TextList pathsAhead();
void readAhead();
// Reads the pictures ahead not yet read, one after another on a background thread (a card
// serves one reader best), and hands each to the listener on a thread of its own.
void startReadAhead();
// Returns once every read-ahead started so far has stored its bytes, or dropped them after the
// release. The program never waits for one; tests do, before they look or set up anew.
void waitForReadAheads();

// Runs on a background thread of its own for each picture read ahead, with the bytes read, so
// that the window can prepare the picture (decode it) before it is shown.
using ReadAheadListener = void (*)(const ByteBuffer& bytes);
void setReadAheadListener(ReadAheadListener listener);

// Runs the work on a thread of its own; false when no thread could be started.
bool startBackgroundThread(std::function<void()> work);
