#pragma once

#include "files/types.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <optional>

// A small file system of a kind that photos live on, made in an image file and mounted through
// the driver a desktop uses for it: "exfat" (exfat-fuse on a loop device), "fat" (fusefat),
// "ntfs" (ntfs-3g with the names Windows allows), "ext4" (a second mount of Linux's own), "tmpfs",
// "sshfs" (a network share, served by an SFTP server of the test's own), and the same disks
// through the kernel's own drivers where it has them: "vfat", "exfat-kernel", "ntfs3". Needs
// root, loop devices and FUSE; where any is missing, `reason()` says why and nothing is mounted.
// Unmounted, and its loop device freed, however the test ends. Options given go to the file
// system's maker, for a disk made otherwise than by default.
class Medium {
  public:
    explicit Medium(const QString& kind, const QStringList& makeOptions = {});
    ~Medium();
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;

    bool mounted() const { return reason_.isEmpty(); }
    // Unmounts as a person takes a card out: not while a file on it is open (EBUSY). Empty, or
    // why it could not; the mount then stays, to go lazily with the medium.
    QString unmount();
    // As a card is pulled out while in use: its driver (a FUSE process) is killed by its process
    // id, and every call on the mount fails (ENOTCONN) until the card is put back. False where
    // no driver process serves the medium, or the mount did not fail.
    bool pullOut();
    // Whether the disk itself, past the driver and the kernel's cache of the loop device, holds
    // a file of this name (of at most 15 UTF-16 units): an exFAT entry set in use, looked for in
    // the written parts of the image. A pulled card keeps only what was written out to it. None
    // where the image cannot be read, or the disk is not exFAT.
    std::optional<bool> namesOnDisk(const QString& name) const;
    // As the desktop mounts a card put back, or mounts it anew: the same disk at the same path,
    // the old mount let go; options (for example "-o", "ro") go to the driver. Empty, or why not.
    QString putBack(const QStringList& options = {});
    QString reason() const { return reason_; }
    QString path() const { return mountPoint_; }
    QString kind() const { return kind_; }

  private:
    bool run(const QString& program, const QStringList& arguments, QString* output = nullptr);
    void mountShare();

    QString kind_;
    QTemporaryDir dir_;
    QString mountPoint_;
    QString loopDevice_;
    QStringList mountCommand_; // the driver and its arguments, as first mounted
    QString reason_;
    bool unmounted_ = false;
    QProcess server_; // the share's SFTP server
    QProcess share_;  // sshfs, its client
};

// Kills the drivers (FUSE file systems, sshfs) serving these mount points: a process waiting
// in the kernel for a driver that never answers cannot end before its driver does. True when
// one was killed.
bool killDriversOf(const QStringList& mountPoints);

// The kinds of file system above, for a test's table.
QStringList mediumKinds();
// What the file system does with a file made under this name in the folder: keeps it under that
// name, refuses it, or takes it but keeps it under another (fusefat 0.3 cuts a name at a line
// break and keeps the rest). Its own answer, asked of it.
enum class NameAnswer { kept, refused, cut };
NameAnswer answerToName(const QString& folder, const QByteArray& name);
// Whether the name is kept as given.
bool acceptsName(const QString& folder, const QByteArray& name);
// Sends the file to the trash through the desktop's own trash, not picsort's: whether a medium
// keeps a trash is then never learnt from the code under test. Where the desktop's trash refuses
// only its own way of writing the record (picsort then moves the file by hand), the file is moved
// into the mount's trash by the test itself. True when the file went.
// With a home given, the trash is the one of that home.
bool trashedByTheDesktop(const PathText& path, const PathText& home = {});
// Whether the folder's file system keeps user extended attributes.
bool keepsExtendedAttributes(const QString& folder);
// Makes the kernel forget the inodes it does not need: FUSE file systems then number files
// afresh. False where this machine does not allow it.
bool forgetUnusedInodes();
