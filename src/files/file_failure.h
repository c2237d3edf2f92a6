#pragma once

#include "types.h"

#include <QString>
#include <initializer_list>

// Why the last file procedure on this thread failed. Kept as errno is, per thread, but apart
// from it: a failure is followed by clean-up calls (removing a temporary copy, closing) that
// change errno, and the person must learn the first cause, not the last call's.
enum class FailureCause {
    none,
    noSpace,       // the disk, or the user's share of it, is full
    readOnly,      // write-protected, or mounted read-only
    unreachable,   // the card, stick or share is gone, or its folder no longer exists
    nameTooLong,   // the disk cannot hold a name that long
    notAsExpected, // the file is gone or is another one: nothing wrong with the disk
    denied         // no permission, or a cause nobody can name
};

struct FileFailure {
    FailureCause cause = FailureCause::none;
    PathText where; // the file or folder that the failing call was about
};

// Whether the errno is one of those given.
bool isOneOf(int error, std::initializer_list<int> errors);
FailureCause causeOfError(int error);

// Notes the cause of a call that failed with `error` on `where`. A file missing from a folder
// that is there is "not as expected"; where the folder is not there either (a card pulled out,
// a save folder removed), the disk is unreachable. Returns false, for a caller's failure path.
bool noteFailure(int error, const PathText& where);
// A call that writes into the folder (a file made in it) or makes it: a folder not there is
// unreachable, and a refusal by a disk with no room left is a full disk.
bool noteFolderFailure(int error, const PathText& folder);
// A file found changed or replaced before anything was done to it.
bool noteNotAsExpected(const PathText& where);
// Each public file procedure starts afresh, so that a failure is never told by an older cause.
void forgetFailure();
// Puts back a cause noted before a step that undoes a failed one (moving a file back).
void restoreFailure(const FileFailure& earlier);
FileFailure lastFailure();

// Whether the folder lies on a disk mounted read-only (a card's write-protect switch).
bool onReadOnlyDisk(const PathText& folder);
// Whether the folder's disk reports its size and no block left that this user may write.
bool diskIsFull(const PathText& folder);

// The cause as one sentence in the person's language, saying what to do, about the disk named
// (for example "保存文件夹“keep”所在的磁盘"); a denied or unknown cause is
// "修改文件失败，请提升权限后重试。".
QString causeText(FailureCause cause, const QString& disk);
