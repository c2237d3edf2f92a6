#pragma once

#include "sequence_state.h"

#include <cstdint>

// What other programs do to a sequence's folders, before the program starts and while it runs: a
// camera or a person leaves files, an editor removes, replaces or rewrites them, another folder
// or a link takes a name, a save folder is removed, the trash is emptied. Each change is made on
// the disk and recorded in the model, as the folder's file system keeps it (modes, clock).
class OutsideChanges {
  public:
    explicit OutsideChanges(SequenceState& state) : state_(state) {}

    // A new file, written with the picture's bytes, mode and time.
    void createFile(std::size_t folder, const std::string& name, Picture picture);
    // One change drawn at random, to a queued picture, a save folder, the filed copy or the trash.
    void makeOne();
    // The save folder that holds the picture directory, which no change removes.
    void spare(std::size_t folder) { spared_ = folder; }

  private:
    // Written with its mode and time, as the folder's file system keeps them.
    void writeFile(std::size_t folder, const std::string& name, Picture& picture);
    // The picture's mode and time given to the file just written at the path; the picture
    // then holds what the folder's file system kept of them.
    void settle(std::size_t folder, const PathText& path, Picture& picture);
    // Written to in place, as an editor that saves into the same file does: the same file, with
    // other bytes (and another size, so that even a coarse clock tells). fusefat, on a file cut
    // short and written again, marks the file's cluster free in the FAT while its entry still
    // points there (fsck.vfat: "Contains a free cluster"; plain open(O_TRUNC) and write, nothing
    // of picsort's): another file may take that cluster, and the unlink of such a file looped
    // for good. There the editor writes over the file from its start, which the longer bytes
    // cover.
    void rewriteQueued();
    void emptyTheTrash();
    // Something put where the last action's undo would put the picture back: a new picture of
    // that name, in the same case or (where case does not count) another.
    void takeTheUndoName();
    // A queued picture, the one on show or a later one, with a file standing at its name.
    const std::string* queuedFile();
    void removeQueued();
    // Replaced by a save that renames over it, or (where the file system tells a reused inode
    // number from the old file) by one that deletes and writes anew.
    void replaceFile(std::size_t folder, const std::string& name);
    void replaceQueued();
    void addNamesake(const std::string& shownName, Kind kind);
    void removeSaveFolder();
    void replaceFiledCopy();

    SequenceState& state_;
    std::size_t spared_ = SIZE_MAX;
};
