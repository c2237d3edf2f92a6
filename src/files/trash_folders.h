#pragma once

#include "copy_outcome.h"
#include "file_identity.h"
#include "types.h"

#include <ctime>
#include <optional>
#include <sys/types.h>
#include <vector>

// The freedesktop trash as folders on the disk: where a file of some mount goes, how the trash
// numbers a second file of one name, what its record says and how it is written, and where a
// trashed file is found again by its identity. The moves themselves are the desktop's trash's
// (GIO) or, where a driver refuses its way, trash_by_hand's.
struct TrashedFile {
    PathText trash; // the trash folder
    PathText name;  // the name in its files/ and, with ".trashinfo", in its info/
    PathText top;   // the top of the mount, for a trash there; empty for the home trash
};

// The trashes that a file at this path, on this device, may be in: the home trash, and those
// at the top of the mount it really lies on.
std::vector<TrashedFile> trashesFor(const PathText& path, dev_t device);
// The trash that the desktop picks for a file on this device: the home trash on the home's
// own disk; elsewhere the shared trash at the mount's top where one was set up safely (a real
// folder with the sticky bit) and holds a folder of the user's own, which is made now where
// there is none yet, as the desktop's trash makes it; else the user's own trash at the top.
TrashedFile trashOf(const PathText& path, dev_t device);
// Where the trash put the file, found by its identity; nothing where it is in no trash.
std::optional<TrashedFile> findTrashed(const PathText& original, const FileIdentity& file);

PathText infoPathOf(const TrashedFile& trashed);
PathText filePathOf(const TrashedFile& trashed);
// The folder the trash's records are in, and the one its files are in.
PathText infoFolderOf(const TrashedFile& trash);
PathText filesFolderOf(const TrashedFile& trash);

// The path a record's Path line names: absolute in the home trash, from the mount's top in a
// trash there; empty where the record holds no Path (the trash stopped before writing it).
PathText recordedPath(const QByteArray& record, const TrashedFile& trash);
// The trash's name for the id-th file of one name: "a.b.jpg", "a.2.b.jpg", "a.3.b.jpg", ...
PathText trashNameFor(const PathText& name, int id);
// The record of a file moved from `original`, written under the trashed file's record name as a
// new file (never over another's).
bool writeTrashInfo(const PathText& original, const TrashedFile& trashed, CopyOutcome& outcome);
// The name the trash numbered ("a.2.b.jpg" for the second "a.b.jpg"), as it was before.
PathText unnumberedName(const PathText& name);
// The name of the trashed file that an entry of info/ (a record, or the trash's temporary copy
// of one) is for; empty for anything else.
PathText recordedName(const PathText& entry);
// Whether an entry of info/ is a record, not the trash's temporary copy of one.
bool isWholeRecordName(const PathText& entry);
// The folder itself, through any link.
PathText realFolder(const PathText& folder);
