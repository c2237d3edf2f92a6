#pragma once

#include "copy_outcome.h"
#include "file_descriptor.h"
#include "file_identity.h"
#include "types.h"

#include <ctime>
#include <sys/types.h>

// A file that has no name until it is complete: an unnamed file where the file system has
// them, else a hidden temporary name in the same folder, removed on every failure. A crash
// leaves such a name behind; `removeLeftoverCopies` knows it by its prefix and by the lock
// that a living writer holds on it.
class PendingFile {
  public:
    explicit PendingFile(const PathText& folder);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }
    // The name the file has while it is written: the folder's, for an unnamed file.
    PathText pathWhileWritten() const { return temporaryName_.empty() ? folder_ : temporaryName_; }

    // Mode, times, and flushed. A file system without Unix modes (FAT) refuses them; the copy
    // is whole all the same.
    bool finish(const timespec& modified, mode_t mode);

    // The failing call's cause, about the folder written to; the outcome is passed on.
    bool noteUnless(bool done) const;

    // Gives the file its name, unless that name is taken; the folder is flushed too, so the
    // name survives a power cut before the source is removed.
    CopyOutcome publish(const PathText& target);

  private:
    CopyOutcome linkUnnamed(const PathText& target);

    PathText folder_;
    FileDescriptor fd_;
    PathText temporaryName_;
};

// Names the file and gives the caller its identity (where `made` is given).
CopyOutcome publishRecorded(PendingFile& pending, const PathText& target, FileIdentity* made);
