#pragma once

#include "shell_file_operation.h"

#include <set>
#include <sys/types.h>

// Deletes with undo into the freedesktop trash (through GIO, which places the file and its
// .trashinfo in the home trash or in the trash of the file's own mount; where GIO's way of
// writing meets a driver it does not expect, the same move is made by hand); moves, copies and
// renames on the file system itself, never replacing a file. A file that the trash cannot
// take stays where it is.
class LinuxFileShell : public FileShell {
  public:
    ShellResult perform(const ShellRequest& request) override;
    RestoreOutcome restoreFromTrash(const PathText& original, const FileIdentity& file) override;
    int removeOrphanTrashRecords(const PathText& folder, const TextList& files) override;

  private:
    // The disks on which the desktop's trash refused its way of writing: moved by hand there.
    std::set<dev_t> devicesTrashedByHand_;
};
