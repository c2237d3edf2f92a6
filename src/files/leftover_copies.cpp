#include "leftover_copies.h"

#include "file_descriptor.h"
#include "file_identity.h"
#include "file_removal.h"
#include "path_names.h"

#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>

namespace {

// A copy under way is written to all the time, so its modification time is recent; it gets
// the picture's own time only just before it is named.
bool settledLeftover(const FileIdentity& leftover) {
    constexpr time_t writingSeconds = time_t{10} * 60;
    return time(nullptr) - leftover.modified.tv_sec > writingSeconds;
}

} // namespace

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
