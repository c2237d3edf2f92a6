#pragma once

#include "file_descriptor.h"
#include "types.h"

#include <memory>
#include <sys/stat.h>

// Which file a name stood for when it was looked at, and how that file was then. A device and
// inode name one file, whatever the name reads as; since a freed inode number is soon given to
// a new file, its birth time and, where the file system keeps one, its generation tell the new
// file from the old.
//
// Some file systems (FAT and exFAT through FUSE) number a file afresh each time the kernel looks
// it up after having forgotten it, so its inode number is stable only while the kernel keeps
// it. An identity therefore holds a descriptor of its file (O_PATH: no open reaches the file
// system, and the file can still be renamed and removed), which keeps the kernel's inode and
// with it the number for as long as the identity is kept.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    timespec born{};         // zero where the file system keeps no birth time
    unsigned generation = 0; // valid when hasGeneration
    bool hasGeneration = false;
    off_t size = 0;
    timespec modified{};
    // Moved by every write, and by renames and links too: what tells bytes read earlier from
    // the file's bytes now without reading them again.
    timespec changed{};
    mode_t mode = 0;
    std::shared_ptr<const FileDescriptor> pin;

    bool known() const { return inode != 0; }
    bool sameFile(const FileIdentity& other) const;
    // The same file, of the same size and modification time: nobody wrote to it meanwhile.
    bool unchangedAs(const FileIdentity& other) const;
    // Unchanged, and not even touched since (same change time): it still holds the bytes that
    // were read from it then.
    bool untouchedSince(const FileIdentity& other) const;
};

// The file an open descriptor refers to.
FileIdentity identityOfDescriptor(int fd);
// To the nanosecond, as the file system keeps times.
bool sameTime(const timespec& first, const timespec& second);
// The entry standing at the path itself (a link is not followed); unknown when there is none.
FileIdentity identityAt(const PathText& path);
// The file the path leads to, through links, as opening it would find it.
FileIdentity identityBehind(const PathText& path);
