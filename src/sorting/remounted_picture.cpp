/*
 * Recognizes the picture on show when its file now stands on another device, by reading it whole
 * and matching the digest of the bytes shown; filing then uses this identity.
 */
#include "remounted_picture.h"

#include "files/whole_file.h"

FileIdentity backAsShown(const PathText& path, const FileIdentity& found, const FileIdentity& shown,
                         const std::optional<std::size_t>& shownDigest) {
    // An unknown shown or found file, no digest, or the same device gives nothing to recognize;
    // the empty identity means not back.
    if (!shown.known() || !shownDigest || !found.known() || found.device == shown.device) {
        return {};
    }
    const FileContent now = readFileContent(path);
    if (!now.whole() || !now.file.unchangedAs(found) || digestOf(now.bytes) != *shownDigest) {
        return {};
    }
    return now.file;
}
