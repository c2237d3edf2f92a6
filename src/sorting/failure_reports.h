#pragma once

#include "files/file_failure.h"

#include <QString>

// Where the person learns why an action failed: the cause in their language, about the disk
// they know it by (a save folder's, the picture directory's, the trash's).

// Remembers which disk the picture directory and each save folder lie on now, at the start: a
// failure is told once per disk, however many save folders share it, and a folder found on
// another disk later (its card unmounted under it) has lost its disk.
void rememberDisks();

// The disk that the failure was about, as the window names it.
QString diskOf(const FileFailure& failure);
// The cause as a sentence about that disk.
QString reasonOf(const FileFailure& failure);
// A file missing from a folder that was the top of a mount at the start and now lies on its
// parent's disk (a mount point left empty when its card was unmounted) is its disk
// unreachable, not a file moved. Asks the disk for the folder's device, as the show asks for
// the picture's.
FileFailure withDiskChecked(const FileFailure& failure);

// Shows the text as the status text and in a message box. A disk that is full, write-protected
// or cannot be reached is told in a box once for that cause, until an action on it works again;
// further keys that meet it put the text in the status alone, so that a pulled card does not
// stack boxes.
void tellFailure(const QString& text, const FileFailure& failure);
// The same, for a failure that every picture of that disk meets whatever its cause (a picture
// directory whose pictures cannot be removed): a box once for the disk and cause.
void tellOncePerDisk(const QString& text, const FileFailure& failure);
// An action on the file or folder at this path worked: its disk is back, and is told anew.
void noteDiskWorks(const PathText& where);
