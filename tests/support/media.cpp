#include "media.h"

#include "files.h"
#include "files/file_descriptor.h"
#include "files/path_names.h"
#include "files/wide_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Sparse, so only what is written takes room; large enough for a long random run, which leaves
// every sequence's folders on the medium to its end (48 MB filled after some 5,000 sequences).
constexpr int imageMegabytes = 1024;

// What makes and mounts each kind: the file system maker, then the mounter, each with its
// arguments; IMAGE, DEVICE and MOUNT stand for the image, its loop device and the mount point.
struct Recipe {
    QString kind;
    QStringList make;
    QStringList mount;
    bool needsLoopDevice;
    bool needsFuse;
};

const QList<Recipe>& recipes() {
    static const QList<Recipe> all{
        {"exfat", {"mkfs.exfat", "IMAGE"}, {"mount.exfat-fuse", "DEVICE", "MOUNT"}, true, true},
        // One request at a time: fusefat's own threads were seen deadlocked when a read-ahead
        // read while a file was removed.
        {"fat",
         {"mkfs.vfat", "IMAGE"},
         {"fusefat", "-s", "-o", "rw+", "IMAGE", "MOUNT"},
         false,
         true},
        // Mounted as the desktop mounts a Windows disk: with the names Windows can read only.
        {"ntfs",
         {"mkfs.ntfs", "-F", "-Q", "IMAGE"},
         {"ntfs-3g", "-o", "windows_names", "IMAGE", "MOUNT"},
         false,
         true},
        {"ext4", {"mkfs.ext4", "-q", "IMAGE"}, {"mount", "DEVICE", "MOUNT"}, true, false},
        {"tmpfs", {}, {"mount", "-t", "tmpfs", "picsort-test", "MOUNT"}, false, false},
        // The kernel's own drivers for the same disks, where the kernel has them.
        {"vfat", {"mkfs.vfat", "IMAGE"}, {"mount", "-t", "vfat", "DEVICE", "MOUNT"}, true, false},
        {"exfat-kernel",
         {"mkfs.exfat", "IMAGE"},
         {"mount", "-t", "exfat", "DEVICE", "MOUNT"},
         true,
         false},
        {"ntfs3",
         {"mkfs.ntfs", "-F", "-Q", "IMAGE"},
         {"mount", "-t", "ntfs3", "DEVICE", "MOUNT"},
         true,
         false},
    };
    return all;
}

QStringList filledIn(QStringList words, const QString& image, const QString& device,
                     const QString& mountPoint) {
    for (QString& word : words) {
        word = word == "IMAGE"    ? image
               : word == "DEVICE" ? device
               : word == "MOUNT"  ? mountPoint
                                  : word;
    }
    return words;
}

// The type of file system a kernel driver mounts the kind as ("mount -t TYPE"); empty for the
// others.
QString kernelType(const Recipe& recipe) {
    const qsizetype option = recipe.mount.indexOf("-t");
    return option < 0 ? QString() : recipe.mount.value(option + 1);
}

// Asked once a mount failed: the attempt has loaded the driver's module by then, where there is
// one.
bool kernelHasDriverFor(const QString& type) {
    QFile known("/proc/filesystems");
    if (!known.open(QIODevice::ReadOnly)) {
        return true;
    }
    for (const QByteArray& line : known.readAll().split('\n')) {
        if (line.split('\t').last() == type.toLatin1()) {
            return true;
        }
    }
    return false;
}

const QString sftpServerProgram = QStringLiteral("/usr/lib/openssh/sftp-server");

// Gives the process these ends of pipes as its standard input and output.
void joinTo(QProcess& process, int input, int output) {
    process.setChildProcessModifier([input, output] {
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
    });
}

bool isMountPoint(const QString& path) {
    struct stat here {};
    struct stat above {};
    return stat(QFile::encodeName(path).constData(), &here) == 0 &&
           stat(QFile::encodeName(path + "/..").constData(), &above) == 0 &&
           here.st_dev != above.st_dev;
}

} // namespace

QStringList mediumKinds() {
    QStringList kinds;
    for (const Recipe& recipe : recipes()) {
        kinds << recipe.kind;
    }
    return kinds << "sshfs";
}

Medium::Medium(const QString& kind, const QStringList& makeOptions) : kind_(kind) {
    const auto recipe = std::find_if(recipes().begin(), recipes().end(),
                                     [&](const Recipe& each) { return each.kind == kind; });
    if (recipe == recipes().end() && kind != "sshfs") {
        reason_ = "no such kind of file system: " + kind;
        return;
    }
    if (geteuid() != 0) {
        reason_ = "mounting file systems needs root";
        return;
    }
    if ((kind == "sshfs" || recipe->needsFuse) && !QFile::exists("/dev/fuse")) {
        reason_ = "this machine has no FUSE (/dev/fuse)";
        return;
    }
    mountPoint_ = dir_.filePath("mount");
    QDir().mkpath(mountPoint_);
    if (kind == "sshfs") {
        mountShare();
        return;
    }
    const QString image = dir_.filePath("image");
    if (!recipe->make.isEmpty()) {
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64{imageMegabytes} << 20)) {
            reason_ = "no room for an image";
            return;
        }
        file.close();
        const QStringList make = filledIn(recipe->make, image, {}, mountPoint_);
        if (!run(make.front(), makeOptions + make.mid(1))) {
            return;
        }
    }
    if (recipe->needsLoopDevice) {
        QString device;
        if (!run("losetup", {"--find", "--show", image}, &device)) {
            reason_ = "no loop device: " + reason_;
            return;
        }
        loopDevice_ = device.trimmed();
    }
    const QStringList mount = filledIn(recipe->mount, image, loopDevice_, mountPoint_);
    mountCommand_ = mount;
    if (!run(mount.front(), mount.mid(1))) {
        const QString type = kernelType(*recipe);
        if (!type.isEmpty() && !kernelHasDriverFor(type)) {
            reason_ = "this machine's kernel has no " + type + " driver";
        }
        mountPoint_.clear();
    }
}

// A network share: a folder of this machine served by OpenSSH's SFTP server and mounted
// through sshfs, the two joined by a pair of pipes. No address is listened on, so nobody else
// on the machine reaches the share, and no SSH service has to run.
void Medium::mountShare() {
    const QString served = dir_.filePath("served");
    QDir().mkpath(served);
    if (!QFileInfo(sftpServerProgram).isExecutable()) {
        reason_ = "no SFTP server (openssh-sftp-server) is installed";
        return;
    }
    if (QStandardPaths::findExecutable("sshfs").isEmpty()) {
        reason_ = "sshfs is not installed";
        return;
    }
    int toServer[2];
    int toShare[2];
    if (pipe2(toServer, O_CLOEXEC) != 0 || pipe2(toShare, O_CLOEXEC) != 0) {
        reason_ = "no pipes for the share";
        return;
    }
    joinTo(server_, toServer[0], toShare[1]);
    joinTo(share_, toShare[0], toServer[1]);
    // Into a file rather than a pipe that nobody may read for a long time, which would hold up
    // the one that writes to it.
    const QString log = dir_.filePath("share.log");
    server_.setStandardErrorFile(log, QIODevice::Append);
    share_.setStandardErrorFile(log, QIODevice::Append);
    server_.start(sftpServerProgram, {});
    share_.start("sshfs", {"-o", "passive", ":" + served, mountPoint_});
    // Each end now belongs to the process it was given to alone, so that either sees the other
    // end when it goes.
    for (const int end : {toServer[0], toServer[1], toShare[0], toShare[1]}) {
        close(end);
    }
    eventually([&] { return isMountPoint(mountPoint_) || share_.state() == QProcess::NotRunning; });
    if (!isMountPoint(mountPoint_)) {
        reason_ =
            "sshfs did not mount the share: " + QString::fromLocal8Bit(bytesOf(log.toStdString()));
        mountPoint_.clear();
    }
}

bool killDriversOf(const QStringList& mountPoints) {
    bool killed = false;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file("/proc/" + pid + "/cmdline");
        if (pid.toInt() <= 0 || !file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QStringList arguments = QString::fromLocal8Bit(file.readAll()).split(QChar(0));
        for (const QString& point : mountPoints) {
            if (!point.isEmpty() && arguments.contains(point)) {
                killed = kill(pid.toInt(), SIGKILL) == 0 || killed;
            }
        }
    }
    return killed;
}

QString Medium::unmount() {
    if (!mounted() || unmounted_) {
        return {};
    }
    if (umount2(QFile::encodeName(mountPoint_).constData(), 0) != 0) {
        return QString::fromLocal8Bit(strerror(errno));
    }
    unmounted_ = true;
    return {};
}

bool Medium::pullOut() {
    if (!mounted() || mountCommand_.isEmpty() || !killDriversOf({mountPoint_})) {
        return false;
    }
    const QByteArray point = QFile::encodeName(mountPoint_);
    return eventually([&] {
        struct stat status {};
        return stat(point.constData(), &status) != 0 && errno == ENOTCONN;
    });
}

namespace {

constexpr qsizetype entrySize = 32;

// The name entry of a set whose stream entry, just before it, is in use (0xC0) and gives the
// name's length: the whole name, not the last part of a longer one. Where that stream entry
// lies in an earlier extent, it is read from the image.
bool wholeNameAt(int image, const QByteArray& chunk, qsizetype at, off_t chunkStart,
                 qsizetype length) {
    QByteArray stream = chunk.mid(at - entrySize, entrySize);
    if (at < entrySize) {
        stream.resize(entrySize);
        if (pread(image, stream.data(), entrySize, chunkStart + at - entrySize) != entrySize) {
            return false;
        }
    }
    return stream[0] == char(0xC0) && quint8(stream[3]) == length;
}

// Whether the chunk, which starts at an entry's boundary, holds the name entry.
bool chunkNames(int image, const QByteArray& chunk, off_t chunkStart, const QByteArray& entry,
                qsizetype length) {
    for (qsizetype at = chunk.indexOf(entry); at >= 0; at = chunk.indexOf(entry, at + 1)) {
        if (at % entrySize == 0 && wholeNameAt(image, chunk, at, chunkStart, length)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<bool> Medium::namesOnDisk(const QString& name) const {
    if (!kind_.startsWith("exfat") || name.size() > 15) {
        return std::nullopt;
    }
    // A file name entry in use, no flags, the name in UTF-16 and its end where it is shorter
    // than the entry.
    const QByteArray entry = QByteArray("\xC1\x00", 2) + wideTextOfQString(name).left(30);
    const QByteArray path = QFile::encodeName(dir_.filePath("image"));
    const FileDescriptor image(open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!image.valid()) {
        return std::nullopt;
    }
    constexpr off_t chunkSize = 1 << 20;
    QByteArray chunk;
    off_t start = 0;
    while ((start = lseek(image.get(), start, SEEK_DATA)) >= 0) {
        const off_t end = lseek(image.get(), start, SEEK_HOLE);
        if (end <= start) {
            return std::nullopt;
        }
        for (; start < end; start += chunk.size()) {
            chunk.resize(std::min(chunkSize, end - start));
            if (pread(image.get(), chunk.data(), chunk.size(), start) != chunk.size()) {
                return std::nullopt;
            }
            if (chunkNames(image.get(), chunk, start, entry, name.size())) {
                return true;
            }
        }
    }
    return errno == ENXIO ? std::optional<bool>(false) : std::nullopt;
}

// A card put back is another device to the kernel: mounted through the device it had, the
// mount would find the superblock of the pulled card still held open, and with it the driver
// that is gone. So the image gets a loop device of its own again, as a card plugged in anew.
QString Medium::putBack(const QStringList& options) {
    if (!mounted() || mountCommand_.isEmpty()) {
        return "this medium cannot be mounted again";
    }
    umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
    QStringList mount = mountCommand_;
    if (!loopDevice_.isEmpty()) {
        QString device;
        if (!run("losetup", {"--find", "--show", dir_.filePath("image")}, &device)) {
            return reason_;
        }
        QProcess::execute("losetup", {"-d", loopDevice_}); // freed once the pulled card lets go
        mount.replaceInStrings(loopDevice_, device.trimmed());
        loopDevice_ = device.trimmed();
        mountCommand_ = mount;
    }
    if (!run(mount.front(), options + mount.mid(1))) {
        return reason_;
    }
    unmounted_ = false;
    return {};
}

Medium::~Medium() {
    if (mounted() && !unmounted_ && !mountPoint_.isEmpty()) {
        // A FUSE driver ends once its mount is gone; lazily, so that a file still open in a
        // failed test does not keep the mount for ever.
        umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
    }
    for (QProcess* process : {&share_, &server_}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
    }
    if (!loopDevice_.isEmpty()) {
        QProcess::execute("losetup", {"-d", loopDevice_});
    }
    // The share's files lie on this machine's own disk, under names Qt may not remove.
    removeTree(dir_.filePath("served").toStdString());
}

bool Medium::run(const QString& program, const QStringList& arguments, QString* output) {
    if (QStandardPaths::findExecutable(program).isEmpty() &&
        QStandardPaths::findExecutable(program, {"/sbin", "/usr/sbin"}).isEmpty()) {
        reason_ = program + " is not installed";
        return false;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        reason_ = program + " failed: " + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    if (output != nullptr) {
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    }
    return true;
}

NameAnswer answerToName(const QString& folder, const QByteArray& name) {
    const QByteArray path = QFile::encodeName(folder) + "/" + name;
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return NameAnswer::refused;
    }
    close(fd);
    const std::vector<std::string> names = namesIn(QFile::encodeName(folder).toStdString());
    const bool kept = std::find(names.begin(), names.end(), name.toStdString()) != names.end();
    unlink(path.constData());
    return kept ? NameAnswer::kept : NameAnswer::cut;
}

bool acceptsName(const QString& folder, const QByteArray& name) {
    return answerToName(folder, name) == NameAnswer::kept;
}

namespace {

PathText mountTopOf(const PathText& path) {
    struct stat status {};
    PathText top = path;
    if (stat(path.c_str(), &status) != 0) {
        return top;
    }
    for (PathText parent = folderOf(top); top.size() > 1; top = parent, parent = folderOf(top)) {
        struct stat above {};
        if (stat(parent.c_str(), &above) != 0 || above.st_dev != status.st_dev) {
            break;
        }
    }
    return top;
}

// The trash at the top of the file's mount, written as the freedesktop layout has it: what
// picsort does where the desktop's trash refuses only its own way of writing the record.
bool trashedByHand(const PathText& path) {
    const PathText top = mountTopOf(folderOf(path));
    const PathText trash = top + "/.Trash-" + std::to_string(getuid());
    for (const PathText& folder : {trash, trash + "/files", trash + "/info"}) {
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    const PathText name = fileNameOf(path, true);
    if (fileExists(trash + "/files/" + name)) {
        return false;
    }
    const QByteArray record =
        "[Trash Info]\nPath=" +
        QByteArray::fromStdString(path.substr(top.size() + 1)).toPercentEncoding("/") +
        "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1() +
        "\n";
    writeBytes(trash + "/info/" + name + ".trashinfo", record);
    return rename(path.c_str(), (trash + "/files/" + name).c_str()) == 0;
}

} // namespace

// In a process of its own: GLib 2.84 keeps a descriptor of the record open where fusefat refuses
// its mode, which would keep the medium busy in the test's process.
bool trashedByTheDesktop(const PathText& path, const PathText& home) {
    QProcess gio;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    if (!home.empty()) {
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home + "/data"));
    }
    gio.setProcessEnvironment(environment);
    gio.start(QStringLiteral("gio"), {QStringLiteral("trash"), QString::fromStdString(path)});
    if (!gio.waitForFinished(60000)) {
        return false;
    }
    if (gio.exitStatus() == QProcess::NormalExit && gio.exitCode() == 0) {
        return true;
    }
    // GLib 2.84 sets the record's mode, which fusefat cannot: its own way of writing, not the
    // disk, refused the file.
    return gio.readAllStandardError().trimmed().endsWith("Function not implemented") &&
           trashedByHand(path);
}

bool keepsExtendedAttributes(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder) + "/.attribute-probe";
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool kept = fsetxattr(fd, "user.probe", "1", 1, 0) == 0;
    close(fd);
    unlink(path.constData());
    return kept;
}

bool forgetUnusedInodes() {
    sync();
    QFile caches("/proc/sys/vm/drop_caches");
    return caches.open(QIODevice::WriteOnly) && caches.write("2") == 1;
}
