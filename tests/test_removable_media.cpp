// Filing, deleting and undo where photos live: camera cards and sticks (exFAT, FAT), Windows
// disks (NTFS), a second Linux disk and memory, each mounted through the driver a desktop uses.

#include "files/exclusive_copy.h"
#include "files/file_failure.h"
#include "files/linux_file_shell.h"
#include "files/path_names.h"
#include "files/trash_by_hand.h"
#include "files/trash_folders.h"
#include "files/whole_file.h"
#include "files/wide_text.h"
#include "sorting/deleting.h"
#include "sorting/filing.h"
#include "sorting/sort_state.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/media.h"
#include "support/private_mounts.h"
#include "support/scene.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QString homeTrashFiles;

// FAT keeps modification times to two seconds.
constexpr long timeToleranceSeconds = 2;

bool closeInTime(const timespec& first, const timespec& second) {
    return std::labs(first.tv_sec - second.tv_sec) <= timeToleranceSeconds;
}

// Where each place of a case lies: on the medium, or on the test's own disk.
struct Places {
    PathText directory;
    PathText folder;
};

PathText makeFolderIn(const QString& parent, const char* name) {
    const PathText path = pathIn(parent, name);
    makeFolder(path);
    return path;
}

// Taken long ago, as photos on a card are: a driver that stamps a renamed file with the time of
// the rename (fusefat) then shows a time far from the picture's own.
void writePictureTakenLongAgo(const PathText& path) {
    writeBytes(path, pictureBytes("PNG", 24, 16, 5));
    const timespec longAgo[2] = {{1700000000, 0}, {1700000000, 0}};
    QCOMPARE(utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
}

void queuePictures(const Places& places, const std::vector<std::string>& names) {
    sortState.pictureDirectory = places.directory;
    sortState.saveFolders = {places.folder};
    int seed = 7;
    for (const std::string& name : names) {
        const PathText path = places.directory + "/" + name;
        if (!fileExists(path)) {
            writeBytes(path, pictureBytes("PNG", 24, 16, seed++));
        }
        sortState.imageList.push_back(path);
    }
    showNextPicture();
}

// The first picture, taken long ago, on show with another after it.
PathText showPictureTakenLongAgo(const Places& places, const std::string& name) {
    const PathText picture = places.directory + "/" + name;
    writePictureTakenLongAgo(picture);
    queuePictures(places, {name, "b.png"});
    return picture;
}

// The medium's trash, as the desktop keeps it for root at the top of a mount.
QString trashOn(const Medium& medium) {
    return medium.path() + "/.Trash-0";
}

// Emptied, its folders kept: fusefat refuses to remove a folder in which a file was removed while
// it was open (GLib 2.84's temporary record), even once it is closed.
void clearTrashOf(const Medium& medium) {
    for (const QString part : {"/files", "/info"}) {
        QDir folder(trashOn(medium) + part);
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            QVERIFY2(folder.remove(name), qPrintable(name));
        }
    }
}

// Fills the disk of the folder; false where it is larger than a test's image (filling it would
// fill this machine's disk: the share's folder lies on it).
bool fillDiskOf(const QString& folder) {
    struct statvfs disk {};
    constexpr unsigned long long largestImage = 1ULL << 30;
    if (statvfs(QFile::encodeName(folder).constData(), &disk) != 0 ||
        static_cast<unsigned long long>(disk.f_blocks) * disk.f_frsize > largestImage) {
        return false;
    }
    const int filler = open(pathIn(folder, "filler").c_str(), O_CREAT | O_WRONLY, 0600);
    // Down to the last byte: what a larger write leaves may still hold a small file.
    const QByteArray zeros(1 << 16, '\0');
    for (auto chunk = static_cast<std::size_t>(zeros.size()); chunk > 0; chunk /= 2) {
        while (write(filler, zeros.constData(), chunk) > 0) {
        }
    }
    return close(filler) == 0 || errno == ENOSPC;
}

// Whether a file can be made under the name, as an empty one left there.
bool takesTheName(const PathText& path) {
    const int made = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    return made >= 0 && close(made) == 0;
}

} // namespace

// A machine that cannot mount the row's file system skips the row and says why.
#define MOUNT_MEDIUM_OR_SKIP()                                                                     \
    do {                                                                                           \
        if (const QString why = mountMedium(); !why.isEmpty()) {                                   \
            QSKIP(qPrintable(why));                                                                \
        }                                                                                          \
    } while (false)

#define FILL_OR_SKIP(folder)                                                                       \
    do {                                                                                           \
        if (!fillDiskOf(folder)) {                                                                 \
            QSKIP("filling this medium would fill this machine's disk");                           \
        }                                                                                          \
    } while (false)

// The desktop keeps no trash on some mounts (memory file systems): its own trash says so, and
// the row is skipped for it.
#define TRASH_OR_SKIP(path)                                                                        \
    do {                                                                                           \
        if (!trashedByTheDesktop(path)) {                                                          \
            QSKIP("the desktop keeps no trash on this file system");                               \
        }                                                                                          \
    } while (false)

class TestRemovableMedia : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        if (!enterPrivateMountNamespace()) {
            QSKIP("mounting test file systems needs root and a mount namespace of the test's own");
        }
    }

    void init() {
        local.emplace();
        fixture.emplace();
        setFileShell(&trash);
    }
    void cleanup() {
        fixture.reset();
        medium.reset();
        local.reset();
    }

    void filingOntoTheMediumAndUndo_data() { kinds(); }
    void filingOntoTheMediumAndUndo() {
        MOUNT_MEDIUM_OR_SKIP();
        const Places places{makeFolderIn(local->path(), "pictures"),
                            makeFolderIn(medium->path(), "keep")};
        const PathText picture = showPictureTakenLongAgo(places, "IMG_0001.JPG");
        const QByteArray bytes = bytesOf(picture);
        const timespec modified = modificationTime(picture);
        QCOMPARE(setxattr(picture.c_str(), "user.xdg.origin.url", "http://a/", 9, 0), 0);
        // The folder holds the name in other case: cards and Windows disks take the two as one.
        writeBytes(places.folder + "/img_0001.jpg", "namesake");
        const bool caseBlind = fileExists(places.folder + "/IMG_0001.JPG");

        filePicture(0);

        finishFilings();

        const PathText copy = places.folder + (caseBlind ? "/IMG_0001(1).JPG" : "/IMG_0001.JPG");
        QCOMPARE(bytesOf(copy), bytes);
        QVERIFY(closeInTime(modificationTime(copy), modified));
        QVERIFY(!fileExists(picture));
        QCOMPARE(bytesOf(places.folder + "/img_0001.jpg"), QByteArray("namesake"));
        QCOMPARE(namesIn(places.folder).size(), std::size_t{2}); // nothing half-written left
        if (keepsExtendedAttributes(medium->path())) {
            char url[16] = {};
            QCOMPARE(getxattr(copy.c_str(), "user.xdg.origin.url", url, sizeof url), 9L);
        }
        QVERIFY(fixture->dialogs.messages.isEmpty());

        undoLastAction();
        // Back under the name it was filed as.
        QCOMPARE(bytesOf(places.directory + "/" + fileNameOf(copy, true)), bytes);
        QVERIFY(!fileExists(copy));
        QVERIFY(fixture->window.statuses.empty());
    }

    void undoOfAFilingBackOntoTheMedium_data() { kinds(); }
    void undoOfAFilingBackOntoTheMedium() {
        MOUNT_MEDIUM_OR_SKIP();
        const Places places{makeFolderIn(medium->path(), "DCIM"),
                            makeFolderIn(local->path(), "keep")};
        queuePictures(places, {"a.png", "b.png"});
        const PathText picture = sortState.imageList[0];
        const QByteArray bytes = bytesOf(picture);

        filePicture(0);

        finishFilings();
        QCOMPARE(bytesOf(places.folder + "/a.png"), bytes);
        QVERIFY(!fileExists(picture));
        undoLastAction();

        QCOMPARE(bytesOf(picture), bytes);
        QVERIFY(namesIn(places.folder).empty());
        QCOMPARE(namesIn(places.directory), (std::vector<std::string>{"a.png", "b.png"}));
        QVERIFY(fixture->window.statuses.empty());
    }

    // Cameras number from IMG_0001 on every card: the trash may hold the name already.
    void deleteAndUndoOnTheMedium_data() { kinds(); }
    void deleteAndUndoOnTheMedium() {
        MOUNT_MEDIUM_OR_SKIP();
        const Places places{makeFolderIn(medium->path(), "DCIM"),
                            makeFolderIn(local->path(), "keep")};
        writeBytes(places.directory + "/IMG_0001.JPG", "an earlier card's picture");
        TRASH_OR_SKIP(places.directory + "/IMG_0001.JPG");
        const QString trash = trashOn(*medium);
        QCOMPARE(QDir(trash + "/files").entryList(QDir::Files | QDir::Hidden).size(), 1);
        const PathText picture = showPictureTakenLongAgo(places, "IMG_0001.JPG");
        const QByteArray bytes = bytesOf(picture);
        const timespec modified = modificationTime(picture);

        deletePicture();
        QVERIFY(!fileExists(picture));
        const QStringList records = QDir(trash + "/info").entryList(QDir::Files);
        QCOMPARE(records.size(), 2);
        for (const QString& record : records) {
            const QByteArray info = bytesOf((trash + "/info/" + record).toStdString());
            QVERIFY2(info.contains("\nPath=DCIM/IMG_0001.JPG\n"), info.constData());
            QVERIFY2(info.contains("\nDeletionDate=20"), info.constData());
        }
        undoLastAction();

        QCOMPARE(bytesOf(picture), bytes);
        QVERIFY(closeInTime(modificationTime(picture), modified));
        QCOMPARE(QDir(trash + "/files").entryList(QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(QDir(trash + "/info").entryList(QDir::Files).size(), 1);
        const QString left = QDir(trash + "/files").entryList(QDir::Files).value(0);
        QCOMPARE(bytesOf((trash + "/files/" + left).toStdString()),
                 QByteArray("an earlier card's picture"));
        QVERIFY2(fixture->window.statuses.empty(), qPrintable(fixture->window.statusTexts()));
    }

    // A second undo finds the picture back in its place, also where the file system numbers the
    // name that the restore made afresh (sshfs, which restores through a hard link).
    void secondUndoOfADeletionLeavesThePictureAlone_data() { kinds(); }
    void secondUndoOfADeletionLeavesThePictureAlone() {
        MOUNT_MEDIUM_OR_SKIP();
        writeBytes(pathIn(medium->path(), "probe"), "probe");
        TRASH_OR_SKIP(pathIn(medium->path(), "probe"));
        clearTrashOf(*medium);
        const Places places{makeFolderIn(medium->path(), "DCIM"),
                            makeFolderIn(local->path(), "keep")};
        queuePictures(places, {"a.png", "b.png"});
        const QByteArray bytes = bytesOf(sortState.imageList[0]);

        deletePicture();
        undoLastAction();
        undoLastAction();

        QCOMPARE(namesIn(places.directory), (std::vector<std::string>{"a.png", "b.png"}));
        QCOMPARE(bytesOf(places.directory + "/a.png"), bytes);
        QVERIFY2(fixture->window.statuses.empty(), qPrintable(fixture->window.statusTexts()));
    }

    // The trash emptied before the undo: the kept bytes are written back, with the picture's
    // own time, also where the trash's rename stamped the file with the time of the rename
    // (fusefat).
    void writeBackAfterTheTrashWasEmptied_data() { kinds(); }
    void writeBackAfterTheTrashWasEmptied() {
        MOUNT_MEDIUM_OR_SKIP();
        writeBytes(pathIn(medium->path(), "probe"), "probe");
        TRASH_OR_SKIP(pathIn(medium->path(), "probe"));
        const Places places{makeFolderIn(medium->path(), "DCIM"),
                            makeFolderIn(local->path(), "keep")};
        const PathText picture = showPictureTakenLongAgo(places, "a.png");
        const QByteArray bytes = bytesOf(picture);
        const timespec modified = modificationTime(picture);

        deletePicture();
        clearTrashOf(*medium);
        undoLastAction();

        QCOMPARE(bytesOf(picture), bytes);
        QVERIFY(closeInTime(modificationTime(picture), modified));
        QCOMPARE(namesIn(places.directory), (std::vector<std::string>{"a.png", "b.png"}));
        QVERIFY2(fixture->window.statuses.empty(), qPrintable(fixture->window.statusTexts()));
    }

    void pictureDirectoryThroughALinkOntoTheMedium_data() { kinds(); }
    void pictureDirectoryThroughALinkOntoTheMedium() {
        MOUNT_MEDIUM_OR_SKIP();
        writeBytes(pathIn(medium->path(), "probe"), "probe");
        TRASH_OR_SKIP(pathIn(medium->path(), "probe"));
        clearTrashOf(*medium);
        const PathText real = makeFolderIn(medium->path(), "DCIM");
        const PathText linked = pathIn(local->path(), "card");
        QCOMPARE(symlink(real.c_str(), linked.c_str()), 0);
        const Places places{linked, makeFolderIn(local->path(), "keep")};
        queuePictures(places, {"a.png", "b.png"});
        const QByteArray bytes = bytesOf(sortState.imageList[0]);

        deletePicture();
        QVERIFY(!fileExists(real + "/a.png"));
        undoLastAction();

        QCOMPARE(bytesOf(real + "/a.png"), bytes);
        QVERIFY(QDir(trashOn(*medium) + "/files").entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(QDir(trashOn(*medium) + "/info").entryList(QDir::Files).isEmpty());
        QVERIFY(QDir(homeTrashFiles).entryList(QDir::Files).isEmpty());
        QVERIFY2(fixture->window.statuses.empty(), qPrintable(fixture->window.statusTexts()));
    }

    // The trash takes the link, not the picture it leads to; undo puts the link back.
    void linkedPictureComesBackAsTheLink_data() { kinds(); }
    void linkedPictureComesBackAsTheLink() {
        MOUNT_MEDIUM_OR_SKIP();
        writeBytes(pathIn(medium->path(), "probe"), "probe");
        TRASH_OR_SKIP(pathIn(medium->path(), "probe"));
        clearTrashOf(*medium);
        const Places places{makeFolderIn(local->path(), "pictures"),
                            makeFolderIn(local->path(), "keep")};
        const PathText target = pathIn(medium->path(), "target.png");
        writeBytes(target, pictureBytes("PNG", 8, 8, 3));
        QCOMPARE(symlink(target.c_str(), (places.directory + "/a.png").c_str()), 0);
        queuePictures(places, {"a.png", "b.png"});

        deletePicture();
        QVERIFY(!fileExists(places.directory + "/a.png"));
        undoLastAction();

        char read[PATH_MAX] = {};
        QCOMPARE(readlink((places.directory + "/a.png").c_str(), read, sizeof read),
                 static_cast<ssize_t>(target.size()));
        QCOMPARE(PathText(read), target);
        QVERIFY(QDir(homeTrashFiles).entryList(QDir::Files | QDir::System).isEmpty());
        QVERIFY2(fixture->window.statuses.empty(), qPrintable(fixture->window.statusTexts()));
    }

    // Names that cards and Windows disks cannot hold: the picture is not filed under another
    // name, the person is told why, and it stays.
    void nameTheMediumRefusesIsNotFiled_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("name");
        for (const char* kind : {"exfat", "fat", "ntfs"}) {
            for (const char* name : {"a:b.png", "what?.png", "a\\b.png", "q\"x.png"}) {
                QTest::addRow("%s %s", kind, name) << QString(kind) << QByteArray(name);
            }
        }
    }
    void nameTheMediumRefusesIsNotFiled() {
        QFETCH(QByteArray, name);
        MOUNT_MEDIUM_OR_SKIP();
        const Places places{makeFolderIn(local->path(), "pictures"),
                            makeFolderIn(medium->path(), "keep")};
        if (acceptsName(medium->path(), name)) {
            QSKIP("this file system takes the name");
        }
        queuePictures(places, {name.toStdString(), "b.png"});
        const QByteArray bytes = bytesOf(sortState.imageList[0]);

        filePicture(0);

        finishFilings();

        QCOMPARE(bytesOf(places.directory + "/" + name.toStdString()), bytes);
        QVERIFY(namesIn(places.folder).empty());
        QCOMPARE(fixture->dialogs.messages.size(), 1);
        QVERIFY(fixture->dialogs.messages.front().contains(QStringLiteral("不接受")));
        QCOMPARE(sortState.currentIndex, 2);
    }

    // FUSE numbers a file afresh once the kernel has forgotten it; the picture on show is still
    // known as itself.
    void pictureOnShowIsKnownAfterTheKernelForgetsIt_data() { kinds(); }
    void pictureOnShowIsKnownAfterTheKernelForgetsIt() {
        MOUNT_MEDIUM_OR_SKIP();
        writeBytes(pathIn(medium->path(), "probe"), "probe");
        TRASH_OR_SKIP(pathIn(medium->path(), "probe"));
        clearTrashOf(*medium);
        const Places places{makeFolderIn(medium->path(), "DCIM"),
                            makeFolderIn(medium->path(), "keep")};
        queuePictures(places, {"a.png", "b.png", "c.png"});
        const QByteArray first = bytesOf(sortState.imageList[0]);
        const QByteArray second = bytesOf(sortState.imageList[1]);
        if (!forgetUnusedInodes()) {
            QSKIP("this machine does not let the kernel be told to forget inodes");
        }
        filePicture(0);
        finishFilings();
        QVERIFY(forgetUnusedInodes());
        deletePicture();
        QVERIFY(forgetUnusedInodes());
        undoLastAction();

        QVERIFY2(fixture->dialogs.messages.isEmpty(),
                 qPrintable(fixture->dialogs.messages.join('\n')));
        QCOMPARE(bytesOf(places.folder + "/a.png"), first);
        QCOMPARE(bytesOf(places.directory + "/b.png"), second);
        QVERIFY2(fixture->window.statuses.empty(), qPrintable(fixture->window.statusTexts()));
    }

    // A write-protected card: filing copies and keeps the source; undo removes only the copy.
    void undoOfAFilingFromAWriteProtectedCard() {
        medium.emplace("tmpfs");
        QVERIFY2(medium->mounted(), qPrintable(medium->reason()));
        const Places places{makeFolderIn(medium->path(), "DCIM"),
                            makeFolderIn(local->path(), "keep")};
        for (const char* name : {"a.png", "b.png"}) {
            writeBytes(places.directory + "/" + name, pictureBytes("PNG", 8, 8, name[0]));
        }
        QVERIFY(remountReadOnly(medium->path()));
        queuePictures(places, {"a.png", "b.png"});
        const QByteArray bytes = bytesOf(sortState.imageList[0]);

        filePicture(0);

        finishFilings();
        QCOMPARE(bytesOf(places.folder + "/a.png"), bytes);
        QCOMPARE(bytesOf(places.directory + "/a.png"), bytes);
        QVERIFY(fixture->window.statusTexts().contains(QStringLiteral("无法删除")));
        undoLastAction();

        QVERIFY(namesIn(places.folder).empty());
        QCOMPARE(bytesOf(places.directory + "/a.png"), bytes);
        QVERIFY(!fixture->window.statusTexts().contains(QStringLiteral("撤销失败")));
    }

    // The card or stick pulled out before an undo: the undo says the disk cannot be reached,
    // and the picture stays where the action put it.
    void undoMeetingAPulledMedium_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("deletion");
        for (const char* kind : {"exfat", "fat"}) {
            QTest::addRow("a filing onto %s", kind) << QString(kind) << false;
            QTest::addRow("a deletion on %s", kind) << QString(kind) << true;
        }
    }
    void undoMeetingAPulledMedium() {
        QFETCH(bool, deletion);
        MOUNT_MEDIUM_OR_SKIP();
        const Places places = deletion ? Places{makeFolderIn(medium->path(), "DCIM"),
                                                makeFolderIn(local->path(), "keep")}
                                       : Places{makeFolderIn(local->path(), "pictures"),
                                                makeFolderIn(medium->path(), "keep")};
        for (const char* name : {"a.png", "b.png"}) {
            writeBytes(places.directory + "/" + name, pictureBytes("PNG", 8, 8, name[0]));
        }
        // On the disk itself before the pull, as what a camera wrote is.
        QCOMPARE(medium->unmount(), QString());
        QCOMPARE(medium->putBack(), QString());
        queuePictures(places, {"a.png", "b.png"});
        const QByteArray bytes = bytesOf(places.directory + "/a.png");
        if (deletion) {
            deletePicture();
        } else {
            filePicture(0);
            finishFilings();
        }
        QVERIFY(fixture->dialogs.messages.isEmpty());
        QVERIFY(medium->pullOut());

        undoLastAction();

        const QString status = fixture->window.statusTexts();
        QVERIFY2(status.contains(QStringLiteral("所在的磁盘无法访问，可能已被拔出或断开")),
                 qPrintable(status));
        // Nothing is lost: the picture is whole where the action put it. A driver killed loses
        // what it had not written yet, so a deletion's move into the card's trash, which the
        // desktop's trash does not flush, may be undone by the pull itself.
        QCOMPARE(medium->putBack(), QString());
        const PathText putThere =
            deletion ? trashOn(*medium).toStdString() + "/files/a.png" : places.folder + "/a.png";
        const PathText left = places.directory + "/a.png";
        QVERIFY(fileExists(putThere) != fileExists(left));
        QCOMPARE(bytesOf(fileExists(putThere) || !deletion ? putThere : left), bytes);
    }

    // Written to in place with the same size and its old time put back: where the change time
    // tells nothing (exfat-fuse, fusefat, sshfs) the file looks untouched, yet its copy is not
    // the picture the person saw, and it is not filed in its place.
    void rewriteKeepingSizeAndTimeIsNotFiled_data() { kinds(); }
    void rewriteKeepingSizeAndTimeIsNotFiled() {
        MOUNT_MEDIUM_OR_SKIP();
        const Places places{makeFolderIn(medium->path(), "DCIM"),
                            makeFolderIn(local->path(), "keep")};
        const PathText picture = showPictureTakenLongAgo(places, "IMG_0001.JPG");
        QByteArray rewritten = bytesOf(picture);
        rewritten[rewritten.size() - 1] = static_cast<char>(rewritten.back() ^ 0x55);
        QFile file(QString::fromStdString(picture));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(rewritten), rewritten.size());
        file.close();
        const timespec longAgo[2] = {{1700000000, 0}, {1700000000, 0}};
        QCOMPARE(utimensat(AT_FDCWD, picture.c_str(), longAgo, 0), 0);

        filePicture(0);
        finishFilings();

        QCOMPARE(bytesOf(picture), rewritten);
        QVERIFY(namesIn(places.folder).empty());
        QCOMPARE(fixture->dialogs.messages.size(), 1);
        QVERIFY2(
            fixture->dialogs.messages[0].contains(QStringLiteral("IMG_0001.JPG")) &&
                fixture->dialogs.messages[0].contains(QStringLiteral("副本与按键时显示的图片不同")),
            qPrintable(fixture->dialogs.messages[0]));
    }

    // Rewritten in place, longer, while a reader held it open: fusefat then gives that reader
    // the old length although the file's size is the new one. Such bytes are no whole picture,
    // and the read-ahead must not offer them as one.
    void readEndingShortOfTheFileSizeIsNotTrusted_data() { kinds(); }
    void readEndingShortOfTheFileSizeIsNotTrusted() {
        MOUNT_MEDIUM_OR_SKIP();
        const PathText path = pathIn(medium->path(), "IMG_0001.JPG");
        const QByteArray before = randomBytes(16);
        const QByteArray after = before + "rewritten";
        const timespec longAgo[2] = {{1700000000, 0}, {1700000000, 0}};
        writeBytes(path, before);
        QCOMPARE(utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
        const FileDescriptor reader = openForReading(path);
        QCOMPARE(readFileContent(reader).bytes, before);

        writeBytes(path, after);
        QCOMPARE(utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);

        const FileContent content = readFileContent(reader);
        QCOMPARE(content.file.size, after.size());
        QVERIFY(!content.whole() || content.bytes == after);
        QVERIFY2(!content.steady || content.bytes == after,
                 qPrintable("steady, yet read " + QString::number(content.bytes.size()) + " of " +
                            QString::number(after.size()) + " bytes"));
    }

    // Pages of zeros are read once more past the kernel's cache, where the medium allows it;
    // either way the bytes read are the file's, and a settled file's read is trusted.
    // Under fusefat the kernel's cache now and then hands a read a page of zeros that the disk
    // does not hold. Here strace hands the first read of the file zeros; the bytes read must be
    // the file's all the same. Its pokes reach 1 KiB, so the file is one last part of a page,
    // which counts as a page.
    void zeroPagesReadFromTheCacheAreReadFromTheDisk_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fat") << "fat";
        QTest::newRow("exfat") << "exfat";
    }
    void zeroPagesReadFromTheCacheAreReadFromTheDisk() {
        MOUNT_MEDIUM_OR_SKIP();
        const PathText path = pathIn(medium->path(), "scan.bmp");
        const QByteArray picture = randomBytes(1000);
        writeBytes(path, picture);
        QTemporaryDir logFolder;
        const QString log = logFolder.filePath("strace.log");
        const QString zeros(picture.size() * 2, QChar('0'));
        QProcess reader;
        reader.setProcessEnvironment(environmentUnderTrace());
        reader.start("strace", {"-q", "-o", log, "-e", "trace=pread64", "-e",
                                "inject=pread64:poke_exit=@arg2=" + zeros + ":when=1", "-P",
                                QString::fromStdString(path), PICSORT_READ_FILE,
                                QString::fromStdString(path)});
        QVERIFY(reader.waitForFinished(30000));
        QVERIFY2(
            bytesOf(log.toStdString()).contains("(INJECTED"),
            qPrintable("strace did not hand the read zeros: " + reader.readAllStandardError()));
        QCOMPARE(reader.exitCode(), 0);
        QCOMPARE(reader.readAllStandardOutput(), picture);
    }

    void filesWithPagesOfZerosAreReadAsTheyAre_data() { kinds(); }
    void filesWithPagesOfZerosAreReadAsTheyAre() {
        MOUNT_MEDIUM_OR_SKIP();
        const auto page = static_cast<int>(sysconf(_SC_PAGESIZE));
        const QByteArray zeros(page, '\0');
        const std::vector<QByteArray> pictures{
            {},
            randomBytes(page + 10),
            randomBytes(page) + zeros + randomBytes(page / 2, 2),
            randomBytes(page) + QByteArray(page / 3, '\0'),
            zeros + zeros + QByteArray(7, '\0'),
        };
        std::vector<PathText> paths;
        for (const QByteArray& bytes : pictures) {
            paths.push_back(pathIn(medium->path(), "IMG_" + std::to_string(paths.size()) + ".BMP"));
            writeBytes(paths.back(), bytes);
        }
        QTest::qSleep(2100);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            for (const FileContent& content :
                 {readFileContent(paths[i]), readFileContent(openForReading(paths[i]))}) {
                QVERIFY(content.whole());
                QVERIFY(content.steady);
                QCOMPARE(content.bytes, pictures[i]);
                QVERIFY(content.file.untouchedSince(identityBehind(paths[i])));
            }
        }
    }

    // Names near the longest a file system holds: the trash's record ("<name>.trashinfo") and
    // the filed copy's free name ("<stem>(1).JPG") are longer than the picture's own. Where the
    // record's name cannot be made, the trash either shortens it (GLib 2.84) or refuses the
    // picture, which then stays, and the person is told why.
    // By hand, as where the desktop's trash is refused: a name whose record the disk takes
    // (counted in characters by some, in bytes by others) goes into the trash, and one it does
    // not stays, told as a name too long; a full disk is told as full, whatever the name.
    void byHandALongNameGoesWhereTheDiskTakesItsRecord_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("full");
        for (const QString& kind : mediumKinds()) {
            QTest::newRow(qPrintable(kind)) << kind << false;
            QTest::addRow("%s, full", qPrintable(kind)) << kind << true;
        }
    }
    void byHandALongNameGoesWhereTheDiskTakesItsRecord() {
        MOUNT_MEDIUM_OR_SKIP();
        std::string name;
        for (int i = 0; i < 82; ++i) {
            name += "图";
        }
        name += ".jpg"; // 250 bytes, 86 characters
        const PathText picture = pathIn(medium->path(), name);
        if (!takesTheName(picture)) {
            QSKIP("the driver takes no name of 86 Chinese characters");
        }
        writeBytes(picture, "picture");
        const PathText recordProbe = picture + ".trashinfo";
        const bool recordFits = takesTheName(recordProbe);
        unlink(recordProbe.c_str());
        const FileIdentity identity = identityAt(picture);
        QFETCH(bool, full);
        if (full) {
            QVERIFY(QDir().mkpath(trashOn(*medium) + "/files") &&
                    QDir().mkpath(trashOn(*medium) + "/info"));
            FILL_OR_SKIP(medium->path());
        }

        forgetFailure();
        const bool moved = recordFits && !full;
        QCOMPARE(moveIntoTrash(picture, identity, timespec{time(nullptr), 0}), moved);
        const PathText trashed = trashOn(*medium).toStdString() + "/files/" + name;
        QCOMPARE(identityAt(trashed).sameFile(identity), moved);
        QCOMPARE(fileExists(picture), !moved);
        if (!moved) {
            const FailureCause cause = full ? FailureCause::noSpace : FailureCause::nameTooLong;
            QCOMPARE(int(lastFailure().cause), int(cause));
        }
    }

    // fusefat answers a write into a full disk with EPERM (0.1) or EIO (0.3), as it would a
    // lacking permission or a card pulled out: such a write into a disk with no room left, or the
    // making of a folder there, is told as full; with room left the answer keeps its own
    // meaning, and a read that fails on a full disk is not told as full.
    void refusedWriteIntoAFullDiskIsToldAsFull_data() {
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("folderGone");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("cause");
        QTest::newRow("full, EIO") << true << false << EIO << int(FailureCause::noSpace);
        QTest::newRow("full, EPERM") << true << false << EPERM << int(FailureCause::noSpace);
        QTest::newRow("room left, EIO") << false << false << EIO << int(FailureCause::unreachable);
        QTest::newRow("room left, EPERM") << false << false << EPERM << int(FailureCause::denied);
        QTest::newRow("full, folder being made")
            << true << true << EIO << int(FailureCause::noSpace);
    }
    void refusedWriteIntoAFullDiskIsToldAsFull() {
        QFETCH(bool, full);
        QFETCH(bool, folderGone);
        QFETCH(int, error);
        QFETCH(int, cause);
        QTemporaryDir disk;
        if (!mountTmpfs(disk.path(), "64k")) {
            QSKIP("needs root for a small tmpfs");
        }
        const auto unmount = qScopeGuard([&] { unmountLazily(disk.path()); });
        if (full) {
            QVERIFY(fillDiskOf(disk.path()));
        }
        const QString folder = disk.path() + (folderGone ? "/gone" : "");
        noteFolderFailure(error, folder.toStdString());
        QCOMPARE(int(lastFailure().cause), cause);
        noteFailure(error, pathIn(folder, "IMG_0001.JPG"));
        QCOMPARE(int(lastFailure().cause), int(causeOfError(error)));
    }

    // A picture filed onto a full card or stick, whatever its driver answers.
    void filingOntoAFullMediumIsToldAsFull_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"exfat", "fat", "ntfs"}) {
            QTest::newRow(kind) << QString(kind);
        }
    }
    void filingOntoAFullMediumIsToldAsFull() {
        MOUNT_MEDIUM_OR_SKIP();
        FILL_OR_SKIP(medium->path());
        const PathText picture = pathIn(local->path(), "IMG_0001.JPG");
        writeBytes(picture, pictureBytes("JPG", 320, 240, 1));
        const PathText target = pathIn(medium->path(), "IMG_0001.JPG");
        QCOMPARE(copyFileExclusively(picture, target, {}, nullptr), CopyOutcome::failed);
        QCOMPARE(int(lastFailure().cause), int(FailureCause::noSpace));
        QVERIFY(!fileExists(target));
    }

    void longNamesOnTheMedium_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("stemLength");
        for (const QString& kind : mediumKinds()) {
            for (const int length : {196, 238, 246}) {
                QTest::addRow("%s, %d", qPrintable(kind), length) << kind << length;
            }
        }
    }
    void longNamesOnTheMedium() {
        MOUNT_MEDIUM_OR_SKIP();
        QFETCH(int, stemLength);
        writeBytes(pathIn(medium->path(), "probe"), "probe");
        TRASH_OR_SKIP(pathIn(medium->path(), "probe"));
        clearTrashOf(*medium);
        const Places places{makeFolderIn(medium->path(), "DCIM"),
                            makeFolderIn(medium->path(), "keep")};
        const std::string stem(static_cast<std::size_t>(stemLength), 'K');
        const std::string deleted = stem + "1.JPG";
        const std::string filed = stem + "2.JPG";
        writeBytes(places.folder + "/" + filed, "namesake");
        queuePictures(places, {deleted, filed, "c.png"});
        const QByteArray deletedBytes = bytesOf(places.directory + "/" + deleted);
        const QByteArray filedBytes = bytesOf(places.directory + "/" + filed);
        const QString records = trashOn(*medium) + "/info";
        const bool recordFits = deleted.size() + std::strlen(".trashinfo") <= 255;

        deletePicture();
        const bool trashed = !fileExists(places.directory + "/" + deleted);
        QVERIFY2(trashed || !recordFits, qPrintable(fixture->dialogs.messages.join('\n')));
        if (trashed) {
            const std::vector<std::string> written = recordEntriesIn(records.toStdString());
            QCOMPARE(written.size(), std::size_t{1});
            const QByteArray info = bytesOf(records.toStdString() + "/" + written[0]);
            QVERIFY2(info.contains(QByteArray::fromStdString("\nPath=DCIM/" + deleted + "\n")),
                     info.constData());
            QVERIFY2(info.contains("\nDeletionDate=20"), info.constData());
            undoLastAction();
        } else {
            // Told, naming the picture and where it is; in the status text too.
            QCOMPARE(fixture->dialogs.messages.size(), 1);
            QVERIFY2(fixture->dialogs.messages[0].contains("移到回收站，文件仍在原处。"),
                     qPrintable(fixture->dialogs.messages[0]));
            QVERIFY2(fixture->dialogs.messages[0].contains("不接受这么长的文件名"),
                     qPrintable(fixture->dialogs.messages[0]));
            QCOMPARE(fixture->window.statusTexts(), fixture->dialogs.messages[0]);
            fixture->dialogs.messages.clear();
            fixture->window.statuses.clear();
        }
        QCOMPARE(bytesOf(places.directory + "/" + deleted), deletedBytes);
        QCOMPARE(recordEntriesIn(records.toStdString()), std::vector<std::string>{});

        filePicture(0);
        finishFilings();
        const PathText copy = places.folder + "/" + stem + "2(1).JPG";
        QCOMPARE(bytesOf(copy), filedBytes);
        QVERIFY(!fileExists(places.directory + "/" + filed));
        undoLastAction();

        // Back under the name it was filed as.
        QCOMPARE(bytesOf(places.directory + "/" + fileNameOf(copy, true)), filedBytes);
        QCOMPARE(namesIn(places.folder), std::vector<std::string>{filed});
        QCOMPARE(bytesOf(places.folder + "/" + filed), QByteArray("namesake"));
        QVERIFY2(fixture->window.statuses.empty(), qPrintable(fixture->window.statusTexts()));
        QVERIFY2(fixture->dialogs.messages.isEmpty(),
                 qPrintable(fixture->dialogs.messages.join('\n')));
    }

  private:
    void kinds() {
        QTest::addColumn<QString>("kind");
        for (const QString& kind : mediumKinds()) {
            QTest::newRow(qPrintable(kind)) << kind;
        }
    }

    // Mounts the row's medium; empty, or why it could not.
    QString mountMedium() {
        QFETCH(QString, kind);
        medium.emplace(kind);
        return medium->mounted() ? QString() : kind + ": " + medium->reason();
    }

    LinuxFileShell trash;
    std::optional<QTemporaryDir> local;
    std::optional<WorkflowFixture> fixture;
    std::optional<Medium> medium;
};

int main(int argc, char** argv) {
    TestRemovableMedia test;
    return runWithOwnTrash(test, argc, argv, homeTrashFiles);
}

#include "test_removable_media.moc"
