#pragma once

#include "file_identity.h"
#include "trash_folders.h"
#include "types.h"

#include <ctime>
#include <optional>

// Where the desktop's trash cannot finish or cannot start its work on a disk, the trash's own
// way done by hand: its record written after it, or the whole move, record first.

// The desktop's trash may move the file although it could not write the record (a full disk;
// a name so long that the record's temporary sibling passes 255 bytes). The record is then
// written here; where that fails too, the file goes back where it was and this is false.
bool completeTrashInfo(const PathText& original, const FileIdentity& before);

// Moves the file into the trash of its disk as the desktop's trash would, record first, then
// the file under the first name free in both folders: for the disks whose answers the desktop's
// trash does not expect (a driver that cannot set a record's mode). What the desktop's trash left
// of its attempt on this file, begun at `attempted`, goes first; without an attempt nothing in
// the trash is taken for its leftovers. Only while the path still leads to that file; on failure
// the file is where it was and the cause is noted.
bool moveIntoTrash(const PathText& path, const FileIdentity& file,
                   const std::optional<timespec>& attempted);
