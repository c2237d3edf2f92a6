#include "whole_file.h"

#include "byte_buffers.h"
#include "disk_calls.h"
#include "file_failure.h"

#include <QHash>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads the whole file from its start, straight into the buffer (a picture is read on every
// key, so no copy is spared), and goes on past the expected size for a file that grew meanwhile.
bool readAll(int fd, ByteBuffer& bytes, qsizetype expected) {
    qsizetype filled = 0;
    bytes.resize(expected);
    while (true) {
        if (filled == bytes.size()) {
            bytes.resize(filled + (1 << 16));
        }
        const ssize_t got = retryInterrupted([&] {
            return pread(fd, bytes.data() + filled, static_cast<std::size_t>(bytes.size() - filled),
                         filled);
        });
        if (got <= 0) {
            bytes.resize(filled);
            return got == 0;
        }
        filled += got;
    }
}

timespec wallClockNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// File systems stamp times from a coarse clock (FAT to two seconds): a write in the same tick
// as the one before it leaves the times as they were. A file last changed that long before it
// was read shows any later write in its times.
bool settledBefore(const FileIdentity& file, const timespec& readStarted) {
    constexpr time_t coarsestTickSeconds = 2;
    const time_t since = readStarted.tv_sec - file.changed.tv_sec;
    return since > coarsestTickSeconds ||
           (since == coarsestTickSeconds && readStarted.tv_nsec >= file.changed.tv_nsec);
}

bool heldStillSince(int fd, const FileIdentity& file) {
    struct stat status {};
    return fstat(fd, &status) == 0 && status.st_size == file.size &&
           sameTime(status.st_mtim, file.modified) && sameTime(status.st_ctim, file.changed);
}

FileContent readOpenedFile(const FileDescriptor& file) {
    FileContent content;
    if (!file.valid()) {
        return content; // the open has noted why
    }
    const int fd = file.get();
    content.file = identityOfDescriptor(fd);
    if (!content.file.known()) {
        content.error = errno;
        return content;
    }
    const timespec started = wallClockNow();
    content.bytes = takeBuffer(static_cast<qsizetype>(content.file.size));
    content.readable = readAll(fd, content.bytes, static_cast<qsizetype>(content.file.size));
    content.error = content.readable ? 0 : errno;
    keepBuffer(content.bytes);
    content.steady =
        content.whole() && settledBefore(content.file, started) && heldStillSince(fd, content.file);
    return content;
}

// Pages of nothing but zeros (a last part of one counts), given as their starts.
std::vector<qsizetype> zeroPagesOf(const ByteBuffer& bytes, qsizetype page) {
    std::vector<qsizetype> starts;
    for (qsizetype start = 0; start < bytes.size(); start += page) {
        const char* first = bytes.constData() + start;
        const char* last = first + std::min(page, bytes.size() - start);
        if (std::all_of(first, last, [](char byte) { return byte == 0; })) {
            starts.push_back(start);
        }
    }
    return starts;
}

// Reads each of those pages again past the cache; false where the file system refuses such
// reads, or a read does not line up for them (ext4), or the file is no longer as it was read.
bool rereadPastTheCache(int fd, const FileIdentity& file, ByteBuffer& bytes,
                        const std::vector<qsizetype>& starts, qsizetype page) {
    const FileDescriptor direct = openPastTheCache(fd);
    if (!direct.valid()) {
        return false;
    }
    ByteBuffer again = bytes;
    for (const qsizetype start : starts) {
        const auto length = static_cast<std::size_t>(std::min(page, again.size() - start));
        const ssize_t got = retryInterrupted(
            [&] { return pread(direct.get(), again.data() + start, length, start); });
        if (got != static_cast<ssize_t>(length)) {
            return false;
        }
    }
    if (!identityOfDescriptor(direct.get()).untouchedSince(file)) {
        return false;
    }
    bytes.swap(again);
    return true;
}

} // namespace

FileDescriptor openForReading(const PathText& path) {
    struct stat status {};
    return openRegularFile(path, status);
}

// Under fusefat the kernel's cache now and then holds a page of a file as zeros, and later opens
// find it there for over a second, while a read past the cache (O_DIRECT) gets the file's bytes.
// Pages of zeros are read again that way; no compressed picture has one, so this costs a look at
// one byte a page, and a second read of the black parts of an uncompressed one.
FileContent readFileContent(const FileDescriptor& file) {
    FileContent content = readOpenedFile(file);
    static const auto page = static_cast<qsizetype>(sysconf(_SC_PAGESIZE));
    const std::vector<qsizetype> zeroPages =
        content.readable ? zeroPagesOf(content.bytes, page) : std::vector<qsizetype>{};
    if (!zeroPages.empty()) {
        rereadPastTheCache(file.get(), content.file, content.bytes, zeroPages, page);
    }
    return content;
}

// Also the file that stood under the name before the open: fusefat serves a reader that opened
// the file just before an in-place rewrite from what the file held then, while the descriptor's
// status already tells of the new file, so a read that began before the change would pass as
// steady.
FileContent readFileContent(const PathText& path) {
    const FileIdentity before = identityBehind(path);
    FileContent content = readFileContent(openForReading(path));
    content.steady = content.steady && content.file.untouchedSince(before);
    if (!content.readable && content.error != 0) {
        noteFailure(content.error, path);
    }
    return content;
}

ByteBuffer readWholeFile(const PathText& path) {
    return readFileContent(path).bytes;
}

std::size_t digestOf(const ByteBuffer& bytes) {
    return qHash(bytes, 0);
}
