/*
 * Removes a file and flushes its folder, noting why where it fails; deleteFileIf first checks the
 * path still leads to the given file, unchanged.
 */
#include "file_removal.h"

#include "disk_calls.h"
#include "file_failure.h"
#include "path_names.h"

#include <cerrno>
#include <unistd.h>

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
    // noteNotAsExpected returns false, so a changed file is never deleted.
    return (now.unchangedAs(file) || noteNotAsExpected(path)) && deleteFile(path);
}
