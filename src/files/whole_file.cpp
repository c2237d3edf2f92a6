#include "whole_file.h"

#include "file_failure.h"
#include "path_names.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <attr/libattr.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
FileDescriptor openRegularFile(const PathText& path, struct stat& status) {
    if (path.empty()) {
        return FileDescriptor{};
    }
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid() || fstat(fd.get(), &status) != 0) {
        noteFailure(errno, path);
        return FileDescriptor{};
    }
    if (!S_ISREG(status.st_mode)) {
        noteNotAsExpected(path);
        return FileDescriptor{};
    }
    return fd;
}

// A call that a signal interrupted before it did anything is made again.
template <typename Call> ssize_t retryInterrupted(Call call) {
    ssize_t result = 0;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// The same file opened again to be read from its disk, past the kernel's cache; invalid where
// the file system allows no such reads.
FileDescriptor openPastTheCache(int fd) {
    return FileDescriptor(open(selfPathOf(fd).c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
}

// Big reads reuse buffers that nobody holds any more. Pictures are read on every key (the
// deleted one, the one read ahead), and the page faults of a fresh 7 MB buffer cost about four
// times the read itself: time taken from the display server's drawing on a machine with few
// cores.
constexpr qsizetype reusedFromSize = qsizetype{1} << 20;
constexpr std::size_t keptBuffers = 6;

struct SpareBuffers {
    std::mutex lock;
    std::vector<ByteBuffer> buffers;
};

// Never destroyed: a read-ahead may still finish after main has returned.
SpareBuffers& spareBuffers() {
    static auto* spares = new SpareBuffers;
    return *spares;
}

// Whether the pool is the buffer's only holder. The count is read with acquire order: the last
// other holder let go by decrementing it, so that holder's reads of the bytes come before our
// writes to them. (QByteArray's own check reads the count relaxed.)
bool heldOnlyByPool(ByteBuffer& spare) {
    const auto* data = spare.data_ptr().d_ptr();
    return data != nullptr && data->ref_.loadAcquire() == 1;
}

bool isFreeSpare(ByteBuffer& spare, qsizetype size) {
    return spare.capacity() >= size && heldOnlyByPool(spare);
}

// An empty buffer with room for size bytes that only the caller holds.
ByteBuffer takeBuffer(qsizetype size) {
    ByteBuffer taken;
    if (size >= reusedFromSize) {
        std::lock_guard guard(spareBuffers().lock);
        auto& buffers = spareBuffers().buffers;
        // The most recently kept first: its pages are the likeliest still in the caches.
        const auto spare = std::find_if(buffers.rbegin(), buffers.rend(),
                                        [size](auto& buffer) { return isFreeSpare(buffer, size); });
        if (spare != buffers.rend()) {
            taken = std::move(*spare);
            buffers.erase(std::next(spare).base());
            taken.resize(0);
            return taken;
        }
    }
    // Room to spare, so that a somewhat larger picture later fits the same buffer.
    taken.reserve(size + size / 8);
    return taken;
}

// Keeps a share of a big buffer: once every other holder lets go, the next read reuses it.
void keepBuffer(const ByteBuffer& bytes) {
    if (bytes.capacity() < reusedFromSize) {
        return;
    }
    std::lock_guard guard(spareBuffers().lock);
    auto& buffers = spareBuffers().buffers;
    if (buffers.size() < keptBuffers) {
        buffers.push_back(bytes);
        return;
    }
    const auto smaller = std::find_if(buffers.begin(), buffers.end(), [&](auto& buffer) {
        return buffer.capacity() < bytes.capacity() && heldOnlyByPool(buffer);
    });
    if (smaller != buffers.end()) {
        *smaller = bytes;
    }
}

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

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = retryInterrupted([&] { return write(fd, data, size); });
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC; // the disk took nothing more: no room left, as gnulib reads it
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copyByReading(int from, int to) {
    char chunk[1 << 16];
    while (true) {
        const ssize_t got = retryInterrupted([&] { return read(from, chunk, sizeof chunk); });
        if (got <= 0) {
            return got == 0;
        }
        if (!writeAll(to, chunk, static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

// Lets the kernel copy (it may share blocks) and falls back to read and write where the
// file systems do not allow it.
bool copyData(int from, int to, off_t size) {
    off_t copied = 0;
    while (copied < size) {
        const ssize_t step = retryInterrupted([&] {
            return copy_file_range(from, nullptr, to, nullptr,
                                   static_cast<std::size_t>(size - copied), 0);
        });
        if (step < 0 && copied == 0 &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            return copyByReading(from, to);
        }
        if (step == 0) {
            errno = 0; // the source ended before its size: nothing failed, the file was cut
            return false;
        }
        if (step < 0) {
            return false;
        }
        copied += step;
    }
    // Whatever grew after the first look still counts; the size check afterwards rejects it.
    return copyByReading(from, to);
}

// The access time is given too: exfat-fuse takes a modification time that comes with the access
// time left alone (UTIME_OMIT) as the time of the call.
std::array<timespec, 2> bothTimes(const timespec& modified) {
    return {modified, modified};
}

// How file systems answer a call whose feature they lack, rather than a call that went wrong:
// an unnamed file, a rename that must not replace (FUSE answers EINVAL), a hard link (FAT
// answers EPERM), Unix modes (fusefat answers ENOSYS).
bool lacksUnnamedFiles(int error) {
    return isOneOf(error, {EOPNOTSUPP, EISDIR, EINVAL, ENOSYS});
}
bool lacksRenameFlags(int error) {
    return isOneOf(error, {EINVAL, ENOSYS, ENOTTY, EOPNOTSUPP});
}
bool lacksHardLinks(int error) {
    return isOneOf(error, {EPERM, EOPNOTSUPP, ENOSYS, EMLINK, EINVAL, ENOENT});
}
bool lacksModes(int error) {
    return isOneOf(error, {EPERM, EOPNOTSUPP, ENOSYS});
}

// A name that FAT, exFAT or Windows cannot hold: one of their refused characters, a control
// character, or a trailing dot or space.
bool nameWindowsRefuses(const PathText& name) {
    const bool refusedCharacter = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || std::strchr(":*?\"<>|\\", c) != nullptr;
    });
    return refusedCharacter || (!name.empty() && (name.back() == '.' || name.back() == ' '));
}

// What a last rename's failure means, the source still standing: file systems refuse a name
// they cannot hold with EINVAL (the kernel's FAT), EPERM (fusefat 0.1), EIO (fusefat 0.3, for a
// colon) or even ENOENT (exfat-fuse).
// The same answers mean other things too (fusefat says EPERM for a full folder), so only a name
// that such a file system cannot hold counts as refused.
CopyOutcome failedNaming(int error, const PathText& source, const PathText& target) {
    struct stat status {};
    const PathText name = fileNameOf(target, true);
    const bool refused =
        error == ENAMETOOLONG ||
        (isOneOf(error, {EINVAL, EILSEQ, EPERM, EIO, ENOENT}) && nameWindowsRefuses(name));
    noteFailure(error, target);
    return refused && lstat(source.c_str(), &status) == 0 ? CopyOutcome::nameRefused
                                                          : CopyOutcome::failed;
}

// The last way to rename without replacing, where neither the kernel's flag nor hard links
// exist (FAT, exFAT): look, then rename. A file that takes the name between the two calls is
// replaced; nothing closes that gap on such file systems, and picsort makes it as short as the
// two calls.
CopyOutcome renameIfFree(const PathText& source, const PathText& target) {
    struct stat status {};
    if (lstat(target.c_str(), &status) == 0) {
        return CopyOutcome::nameTaken;
    }
    if (errno != ENOENT) {
        return failedNaming(errno, source, target);
    }
    struct stat before {};
    if (lstat(source.c_str(), &before) != 0) {
        noteFailure(errno, source);
        return CopyOutcome::failed;
    }
    if (rename(source.c_str(), target.c_str()) != 0) {
        return failedNaming(errno, source, target);
    }
    // fusefat stamps a file with the time it is renamed.
    setModificationTime(target, before.st_mtim);
    return CopyOutcome::copied;
}

// A hard link, then the old name removed, where the kernel cannot rename without replacing
// (FUSE); else the last way.
CopyOutcome renameByLink(const PathText& source, const PathText& target) {
    if (link(source.c_str(), target.c_str()) == 0) {
        unlink(source.c_str());
        return CopyOutcome::copied;
    }
    if (errno == EEXIST) {
        return CopyOutcome::nameTaken;
    }
    return lacksHardLinks(errno) ? renameIfFree(source, target)
                                 : failedNaming(errno, source, target);
}

CopyOutcome renameWithoutReplacing(const PathText& source, const PathText& target) {
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return CopyOutcome::copied;
    }
    if (errno == EEXIST) {
        return CopyOutcome::nameTaken;
    }
    return lacksRenameFlags(errno) ? renameByLink(source, target)
                                   : failedNaming(errno, source, target);
}

// Best effort, as `cp -a`: an attribute that the target's file system cannot hold is left out.
void copyExtendedAttributes(const PathText& source, int from, const PathText& target, int to) {
    attr_copy_fd(source.c_str(), from, target.c_str(), to, nullptr, nullptr);
}

// A file that has no name until it is complete: an unnamed file where the file system has
// them, else a hidden temporary name in the same folder, removed on every failure. A crash
// leaves such a name behind; `removeLeftoverCopies` knows it by its prefix and by the lock
// that a living writer holds on it.
class PendingFile {
  public:
    explicit PendingFile(const PathText& folder) : folder_(folder) {
        fd_ = FileDescriptor(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
        if (fd_.valid() || !lacksUnnamedFiles(errno)) {
            noteUnless(fd_.valid());
            return;
        }
        PathText pattern = joinPath(folder, leftoverPrefix + std::string("XXXXXX"));
        fd_ = FileDescriptor(mkostemp(pattern.data(), O_CLOEXEC));
        if (fd_.valid() && flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
            temporaryName_ = pattern;
            return;
        }
        noteUnless(false);
        if (fd_.valid()) {
            unlink(pattern.c_str());
            fd_.close();
        }
    }
    ~PendingFile() {
        fd_.close();
        if (!temporaryName_.empty()) {
            unlink(temporaryName_.c_str());
        }
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }
    // The name the file has while it is written: the folder's, for an unnamed file.
    PathText pathWhileWritten() const { return temporaryName_.empty() ? folder_ : temporaryName_; }

    // A file system without Unix modes (FAT) refuses them; the copy is whole all the same.
    bool finish(const timespec& modified, mode_t mode) {
        const auto times = bothTimes(modified);
        return noteUnless((fchmod(fd_.get(), mode & 0777) == 0 || lacksModes(errno)) &&
                          futimens(fd_.get(), times.data()) == 0 && fsync(fd_.get()) == 0);
    }

    // The failing call's cause, about the folder written to; the outcome is passed on.
    bool noteUnless(bool done) const { return done || noteFolderFailure(errno, folder_); }

    // Gives the file its name, unless that name is taken; the folder is flushed too, so the
    // name survives a power cut before the source is removed.
    CopyOutcome publish(const PathText& target) {
        const CopyOutcome named = temporaryName_.empty()
                                      ? linkUnnamed(target)
                                      : renameWithoutReplacing(temporaryName_, target);
        if (named != CopyOutcome::copied) {
            return named;
        }
        temporaryName_.clear();
        if (!noteUnless(fd_.close() && syncFolder(folder_))) {
            unlink(target.c_str());
            return CopyOutcome::failed;
        }
        return CopyOutcome::copied;
    }

  private:
    CopyOutcome linkUnnamed(const PathText& target) {
        const std::string self = selfPathOf(fd_.get());
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return CopyOutcome::copied;
        }
        if (errno == EEXIST) {
            return CopyOutcome::nameTaken;
        }
        noteFailure(errno, target);
        return errno == ENAMETOOLONG ? CopyOutcome::nameRefused : CopyOutcome::failed;
    }

    PathText folder_;
    FileDescriptor fd_;
    PathText temporaryName_;
};

// Names the file and gives the caller its identity. A file system that numbers each name on its
// own (sshfs, which names the copy by a hard link) gives the new name another number than the
// file had while it was written; the name just made then stands for the copy, as long as it
// shows the copy's size and time.
CopyOutcome publishRecorded(PendingFile& pending, const PathText& target, FileIdentity* made) {
    const FileIdentity written = identityOfDescriptor(pending.fd());
    const CopyOutcome outcome = pending.publish(target);
    if (made == nullptr || outcome != CopyOutcome::copied) {
        return outcome;
    }
    const FileIdentity named = identityAt(target);
    const bool renumbered = !named.sameFile(written) && named.size == written.size &&
                            named.modified.tv_sec == written.modified.tv_sec &&
                            named.modified.tv_nsec == written.modified.tv_nsec;
    *made = renumbered ? named : written;
    return outcome;
}

// Why the file cannot be read from its disk now, past the kernel's cache; 0 where it can, or
// where the file system allows no such read. A card pulled out of a reader that the kernel
// drives still answers fstat, and reads of what is cached, from memory.
int errorReadingTheDisk(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return errno;
    }
    const FileDescriptor direct = openPastTheCache(fd);
    if (!direct.valid()) {
        return errno == EINVAL ? 0 : errno;
    }
    // The whole file: a bad sector may lie anywhere in it. Only on a failed copy.
    constexpr std::size_t chunk = std::size_t{1} << 20;
    const std::unique_ptr<void, decltype(&std::free)> buffer(std::aligned_alloc(4096, chunk),
                                                             &std::free);
    for (off_t offset = 0; buffer != nullptr && offset < status.st_size;) {
        const ssize_t got =
            retryInterrupted([&] { return pread(direct.get(), buffer.get(), chunk, offset); });
        if (got <= 0) {
            return got < 0 && errno != EINVAL ? errno : 0;
        }
        offset += got;
    }
    return 0;
}

// A copy that stopped: the source's side when its disk can no longer be read, else the
// target's (a full disk, a stick pulled out). A source that ended early (no error) was cut
// short by someone else.
bool noteCopyFailure(int error, int from, const PathText& source, const PathText& targetFolder) {
    if (error == 0) {
        return noteNotAsExpected(source);
    }
    const int sourceError = errorReadingTheDisk(from);
    return sourceError != 0 ? noteFailure(sourceError, source)
                            : noteFolderFailure(error, targetFolder);
}

bool sameFileState(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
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
           status.st_mtim.tv_sec == file.modified.tv_sec &&
           status.st_mtim.tv_nsec == file.modified.tv_nsec &&
           status.st_ctim.tv_sec == file.changed.tv_sec &&
           status.st_ctim.tv_nsec == file.changed.tv_nsec;
}

bool hasSize(int fd, off_t size) {
    struct stat status {};
    return fstat(fd, &status) == 0 && status.st_size == size;
}

} // namespace

bool syncFolder(const PathText& folder) {
    FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && fsync(fd.get()) == 0;
}

FileDescriptor openForReading(const PathText& path) {
    struct stat status {};
    return openRegularFile(path, status);
}

namespace {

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

CopyOutcome copyFileExclusively(const PathText& source, const PathText& target,
                                const FileIdentity& expected, FileIdentity* made) {
    forgetFailure();
    struct stat before {};
    const FileDescriptor from = openRegularFile(source, before);
    if (!from.valid()) {
        return CopyOutcome::failed;
    }
    if (expected.known() && !expected.unchangedAs(identityOfDescriptor(from.get()))) {
        noteNotAsExpected(source);
        return CopyOutcome::failed;
    }
    PendingFile pending(folderOf(target));
    if (!pending.valid()) {
        return CopyOutcome::failed;
    }
    if (!copyData(from.get(), pending.fd(), before.st_size)) {
        noteCopyFailure(errno, from.get(), source, folderOf(target));
        return CopyOutcome::failed;
    }
    copyExtendedAttributes(source, from.get(), pending.pathWhileWritten(), pending.fd());
    if (!pending.finish(before.st_mtim, before.st_mode)) {
        return CopyOutcome::failed;
    }
    // A copy of another size than the picture: the picture grew or shrank while it was read.
    if (!hasSize(pending.fd(), before.st_size)) {
        noteNotAsExpected(source);
        return CopyOutcome::failed;
    }
    struct stat after {};
    if (fstat(from.get(), &after) != 0) {
        noteFailure(errno, source);
        return CopyOutcome::failed;
    }
    if (!sameFileState(before, after)) {
        noteNotAsExpected(source);
        return CopyOutcome::failed;
    }
    return publishRecorded(pending, target, made);
}

CopyOutcome writeNewFile(const PathText& path, const ByteBuffer& bytes, const timespec& modified,
                         mode_t mode, FileIdentity* made) {
    forgetFailure();
    PendingFile pending(folderOf(path));
    const auto size = static_cast<std::size_t>(bytes.size());
    if (!pending.valid() || !pending.noteUnless(writeAll(pending.fd(), bytes.constData(), size)) ||
        !pending.finish(modified, mode)) {
        return CopyOutcome::failed;
    }
    if (!hasSize(pending.fd(), static_cast<off_t>(size))) {
        noteFolderFailure(EIO, folderOf(path)); // the disk kept other than it was given
        return CopyOutcome::failed;
    }
    return publishRecorded(pending, path, made);
}

CopyOutcome moveFileExclusively(const PathText& source, const PathText& target) {
    forgetFailure();
    const CopyOutcome renamed = renameWithoutReplacing(source, target);
    if (renamed == CopyOutcome::copied) {
        syncFolder(folderOf(target));
    }
    if (renamed != CopyOutcome::failed || errno != EXDEV) {
        return renamed;
    }
    const CopyOutcome copy = copyFileExclusively(source, target);
    if (copy == CopyOutcome::copied) {
        deleteFile(source);
    }
    return copy;
}

// A copy under way is written to all the time, so its modification time is recent; it gets
// the picture's own time only just before it is named.
bool settledLeftover(const FileIdentity& leftover) {
    constexpr time_t writingSeconds = time_t{10} * 60;
    return time(nullptr) - leftover.modified.tv_sec > writingSeconds;
}

int removeLeftoverCopies(const TextList& files) {
    int removed = 0;
    const std::string prefix = leftoverPrefix;
    for (const PathText& path : files) {
        const PathText name = fileNameOf(path, true);
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        const bool abandoned = fd.valid() && flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
        const FileIdentity leftover = abandoned ? identityOfDescriptor(fd.get()) : FileIdentity{};
        // Closed before the removal: a FUSE file system hides a file removed while it is open
        // under yet another name instead of removing it.
        fd.close();
        // A writer never reuses a name, so a copy found unlocked stays abandoned. Its lock is
        // seen only on the machine that holds it: a copy that another computer writes on a
        // share looks unlocked here, and only its age tells it from what a crash left.
        if (abandoned && settledLeftover(leftover) && identityAt(path).sameFile(leftover) &&
            deleteFile(path)) {
            ++removed;
        }
    }
    return removed;
}

bool setModificationTime(const PathText& path, const timespec& modified) {
    const auto times = bothTimes(modified);
    return utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) == 0;
}

bool deleteFile(const PathText& path) {
    forgetFailure();
    if (path.empty()) {
        return noteNotAsExpected(path);
    }
    if (unlink(path.c_str()) != 0) {
        return noteFailure(errno, path);
    }
    syncFolder(folderOf(path));
    return true;
}

bool deleteFileIf(const PathText& path, const FileIdentity& file) {
    const FileIdentity now = identityBehind(path);
    if (!now.known()) {
        return noteFailure(errno, path);
    }
    return (now.unchangedAs(file) || noteNotAsExpected(path)) && deleteFile(path);
}
