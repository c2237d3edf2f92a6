/*
 * Helpers that build and inspect test fixtures on disk by raw byte names: POSIX calls write, read,
 * list and remove entries, so names outside the locale's encoding are kept, while Qt encodes
 * pictures and gathers a folder's contents. A failed check in writeBytes, makeFolder or
 * makeNonFile records the test's failure and returns from that helper only. ReadWatch owns one
 * nonblocking inotify descriptor, which read() drains.
 */
#include "files.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

void writeBytes(const PathText& path, const QByteArray& bytes) {
    // O_TRUNC makes a rewritten fixture hold only the new bytes; the mode applies only when the
    // file is created.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.c_str());
    QCOMPARE(write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())),
             static_cast<ssize_t>(bytes.size()));
    close(fd);
}

QByteArray bytesOf(const PathText& path) {
    QByteArray bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing or unreadable file gives empty bytes, the same as an empty file.
    if (fd < 0) {
        return bytes;
    }
    char chunk[65536];
    ssize_t got = 0;
    // Stops at end of file (0) or at an error (-1); after an error midway, the bytes read so far
    // are returned.
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, got);
    }
    close(fd);
    return bytes;
}

bool eventually(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

PathText pathIn(const QString& folder, const PathText& name) {
    return folder.toStdString() + "/" + name;
}

void makeFolder(const PathText& path) {
    QVERIFY2(mkdir(path.c_str(), 0755) == 0, path.c_str());
}

void makeNonFile(const PathText& path, const QString& kind) {
    if (kind == "folder") {
        makeFolder(path);
    } else if (kind == "fifo") {
        QVERIFY2(mkfifo(path.c_str(), 0644) == 0, path.c_str());
    }
}

bool removeTree(const PathText& folder) {
    // remove() deletes files and empty folders alike. FTW_DEPTH visits a folder's entries before
    // the folder, so it is empty by then. FTW_PHYS removes a symbolic link itself, not what it
    // points to. Any nonzero return stops the walk and gives false.
    const auto removeEntry = [](const char* path, const struct stat*, int, FTW*) {
        return remove(path);
    };
    return nftw(folder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

std::vector<std::string> namesIn(const PathText& folder) {
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(directory);
    // Sorted, so results compare equal whatever order readdir gives.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> recordEntriesIn(const PathText& info) {
    std::vector<std::string> entries = namesIn(info);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const std::string& name) {
                                     // Keeps a name holding ".trashinfo" anywhere (temporary
                                     // records too) or starting with '.'; every other name is
                                     // dropped.
                                     return name.find(".trashinfo") == std::string::npos &&
                                            name.front() != '.';
                                 }),
                  entries.end());
    return entries;
}

QMap<QString, QByteArray> contentsBelow(const QString& folder) {
    QMap<QString, QByteArray> contents;
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        QFile file(entries.next());
        const bool readable = file.open(QIODevice::ReadOnly);
        // The key drops the folder and its slash: folder "/t" and entry "/t/a/b.jpg" give
        // "a/b.jpg". An entry that cannot be opened gets empty bytes.
        contents.insert(file.fileName().mid(folder.size() + 1),
                        readable ? file.readAll() : QByteArray());
    }
    return contents;
}

QByteArray pictureBytes(const char* format, int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The seed shifts red and green. With seed 1, pixel (2,5) is red 2, green 16, blue 7.
            image.setPixel(x, y, qRgb((x * seed) & 0xFF, (y * 3 + seed) & 0xFF, (x + y) & 0xFF));
        }
    }
    return encodedImage(image, format);
}

QByteArray encodedImage(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality -1 leaves the choice to Qt; a failed save leaves the bytes empty.
    image.save(&buffer, format, quality);
    return bytes;
}

QByteArray randomBytes(int size, quint32 seed) {
    QByteArray bytes(size, '\0');
    // Spreads neighbouring seeds apart before the linear congruential steps. Each byte is the top
    // 8 bits of the state: seed 0 starts at state 0, then 1013904223, whose top byte is 0x3C.
    quint32 state = seed * 2654435761u;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

timespec modificationTime(const PathText& path) {
    struct stat status {};
    // The result of stat is not checked; on failure the zeroed struct gives a time of zero.
    stat(path.c_str(), &status);
    return status.st_mtim;
}

namespace {

quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is all ones only when the low bit is set, so the reflected polynomial
            // is XORed in just then.
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // Most significant byte first: 13 gives 00 00 00 0D.
        bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    }
    return bytes;
}

} // namespace

QByteArray pngClaiming(quint32 width, quint32 height) {
    const QByteArray header =
        QByteArray("IHDR") + bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\0\0\0", 5);
    // Signature, the chunk's length, its type and data, then the CRC over type and data. No IDAT
    // or IEND chunk follows.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + header + bigEndian(crc32Of(header));
}

QProcessEnvironment environmentUnderTrace() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + ":detect_leaks=0");
    return environment;
}

void recordFigure(const QString& line) {
    qInfo("%s", qPrintable(line));
    const QString path = qEnvironmentVariable("PICSORT_RELIABILITY_OUT");
    QFile file(path);
    // With the variable unset, the line is only logged.
    if (!path.isEmpty() && file.open(QIODevice::Append)) {
        file.write((line + "\n").toUtf8());
    }
}

ReadWatch::ReadWatch(const PathText& path)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      watch_(inotify_add_watch(fd_, path.c_str(), IN_ACCESS)) {}

ReadWatch::~ReadWatch() {
    close(fd_);
}

bool ReadWatch::read() const {
    // On the nonblocking descriptor, read returns -1 when no event is queued, giving false. A
    // successful read consumes the events it takes, so the next call sees only newer accesses.
    alignas(inotify_event) char events[4096];
    return ::read(fd_, events, sizeof events) > 0;
}
