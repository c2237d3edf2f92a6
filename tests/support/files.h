#pragma once

#include "files/types.h"

#include <QImage>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <functional>

// Small helpers for building fixtures on disk from raw byte names.
void writeBytes(const PathText& path, const QByteArray& bytes);
QByteArray bytesOf(const PathText& path);
PathText pathIn(const QString& folder, const PathText& name);
void makeFolder(const PathText& path);
// What a picture's name may turn out to be: "folder" or "fifo"; any other kind makes nothing.
void makeNonFile(const PathText& path, const QString& kind);
// Removes a folder with all it holds, by the exact bytes of every name (Qt cannot remove names
// that are not in the locale's encoding).
bool removeTree(const PathText& folder);
// Names in a folder, sorted, "." and ".." left out.
std::vector<std::string> namesIn(const PathText& folder);
// What a trash's info/ holds that tells of a record: records, temporary records and hidden
// files (a copy under a temporary name; FUSE's for a file removed while open); not the empty
// stray file that GLib 2.84 leaves under a part of a long name on ntfs-3g.
std::vector<std::string> recordEntriesIn(const PathText& info);
// Every entry below a folder, by its path relative to the folder, with a file's bytes (empty
// for anything else): what a run may have left there.
QMap<QString, QByteArray> contentsBelow(const QString& folder);
// Encoded picture files made by Qt, each with different pixels.
QByteArray pictureBytes(const char* format, int width = 64, int height = 48, int seed = 1);
QByteArray encodedImage(const QImage& image, const char* format, int quality = -1);
// Bytes that are no picture in any format; each seed gives other bytes, so that no two pictures
// made with different seeds share a prefix.
QByteArray randomBytes(int size, quint32 seed = 1);
timespec modificationTime(const PathText& path);
// A PNG whose header claims a picture of this size, with no pixel data behind it.
QByteArray pngClaiming(quint32 width, quint32 height);
// Whether the condition comes true within the time given, checked again and again meanwhile
// while this thread's events are handled. A test waits so for the state of the files it
// expects: filing finishes on a thread of its own after the window has moved on, and on a busy
// machine seconds later; the default limit is far past that.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 20000);
// This process's environment for a program that strace watches: LeakSanitizer cannot stop a
// traced program's threads for its check, and would fail it where the tests run sanitized.
QProcessEnvironment environmentUnderTrace();
// A figure of the reliability suites: logged, and appended to $PICSORT_RELIABILITY_OUT.
void recordFigure(const QString& line);

// Counts the reads of a file's bytes (not its opens or looks at its times), by inotify.
class ReadWatch {
  public:
    explicit ReadWatch(const PathText& path);
    ~ReadWatch();
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;
    bool watching() const { return watch_ >= 0; }
    // Whether the file's bytes were read since the watch began.
    bool read() const;

  private:
    int fd_;
    int watch_;
};
