/*
 * Drives the picture-filing workflow on real files and checks what it leaves on disk, in sortState
 * and in the fixture's recorded dialogs, statuses, captions and pictures. Each test builds a
 * SortingScene of pictures and save folders. It calls filePicture with a save-folder index to file
 * the picture on show, then finishFilings, because the copies run without holding up the keys. The
 * helpers in the anonymous namespace build the exact failure messages and check that the source
 * kept its bytes. Tests that mount, unmount or remount tmpfs disks need the private mount
 * namespace entered in initTestCase, and skip without it.
 */
#include "files/directory_listing.h"
#include "files/path_names.h"
#include "files/wide_text.h"
#include "sorting/deleting.h"
#include "sorting/failure_reports.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/private_mounts.h"
#include "support/scene.h"

#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks that the failure was told exactly once, both as the only dialog message and as the latest
// status. It also checks that the source still holds the bytes read before the key, so a failure
// never damages the picture.
void verifyTold(const WorkflowFixture& fixture, const QByteArray& sourceBytes,
                const PathText& source, const QString& expected) {
    // Comparing the whole list, not just its contents, proves no second box was shown for the same
    // failure.
    QCOMPARE(fixture.dialogs.messages, QStringList{expected});
    QCOMPARE(qStringOfWideText(fixture.window.statuses.back()), expected);
    QCOMPARE(bytesOf(source), sourceBytes);
}

// What the person reads when a filing fails: the picture, then the reason.
QString failureText(const char* picture, const QString& reason) {
    // The picture's name fills the first placeholder and the reason the second. Tests pass the
    // disk reasons through this, so a change to the sentence shape needs changing only here.
    return QStringLiteral("“%1”没有存入，仍在原处：%2").arg(QString::fromUtf8(picture), reason);
}

// The message for a picture that is no longer the one on show, whether removed, rewritten or
// replaced. It carries no reason, unlike failureText.
QString goneText(const char* picture) {
    return QStringLiteral(
               "“%1”已被移走、改写或换成了另一个文件，它不是按键时显示的图片，没有存入。")
        .arg(QString::fromUtf8(picture));
}

// Takes the picture name from the source path itself, so callers give only the reason.
void verifyFailurePath(const WorkflowFixture& fixture, const QByteArray& sourceBytes,
                       const PathText& source, const QString& reason) {
    // The second argument of fileNameOf is passed as the other tests pass it, so the name matches
    // the one the workflow puts in its message.
    verifyTold(fixture, sourceBytes, source, failureText(fileNameOf(source, true).c_str(), reason));
}

// Puts the picture directory's disk back as a card comes back: the same folder, now on another
// device, holding these bytes under the pictures' names.
void putBack(const SortingScene& scene, const std::vector<QByteArray>& contents) {
    // Mounting a fresh 1 MB tmpfs over the picture directory hides the files beneath and gives the
    // folder a new device. The same paths then name other files, even when their bytes match.
    QVERIFY(mountTmpfs(QString::fromStdString(scene.directory), "1m"));
    // Writes contents[i] under the i-th picture's name, so the vector must not be longer than
    // scene.pictures.
    for (std::size_t i = 0; i < contents.size(); ++i) {
        writeBytes(scene.picture(i), contents[i]);
    }
}

} // namespace

// Each test starts from a fresh WorkflowFixture. Tests that alter disks first check privateMounts
// and skip when it is false.
class TestFiling : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Records whether mounts are possible instead of skipping here, so the tests that need no
    // mounts still run without root.
    void initTestCase() { privateMounts = enterPrivateMountNamespace(); }

    // Qt calls init before each data row as well as each test, so every row gets fakes with empty
    // message, status and caption lists.
    void init() { fixture.emplace(); }
    // Destroys the fixture after each test so nothing recorded leaks into the next one.
    void cleanup() { fixture.reset(); }

    // Each row gives what already sits in the second save folder and the name the copy should get.
    // An empty target means the filing must fail, with told as the exact message.
    void targetTakesTheFirstFreeName_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("filesPresent");
        QTest::addColumn<QStringList>("foldersPresent");
        QTest::addColumn<QStringList>("danglingLinksPresent");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("told");
        QTest::newRow("empty folder") << "photo.jpg" << QStringList{} << QStringList{}
                                      << QStringList{} << "photo.jpg" << QString();
        QTest::newRow("name taken") << "photo.jpg" << QStringList{"photo.jpg"} << QStringList{}
                                    << QStringList{} << "photo(1).jpg" << QString();
        QTest::newRow("two taken") << "photo.jpg" << QStringList{"photo.jpg", "photo(1).jpg"}
                                   << QStringList{} << QStringList{} << "photo(2).jpg" << QString();
        // Takes "(1)" although "(2)" is present: the counter takes the lowest free number, not one
        // past the highest.
        QTest::newRow("gap") << "photo.jpg" << QStringList{"photo.jpg", "photo(2).jpg"}
                             << QStringList{} << QStringList{} << "photo(1).jpg" << QString();
        // The counter goes before the last dot only, so "a.b.jpg" becomes "a.b(1).jpg".
        QTest::newRow("two dots") << "a.b.jpg" << QStringList{"a.b.jpg"} << QStringList{}
                                  << QStringList{} << "a.b(1).jpg" << QString();
        QTest::newRow("case kept") << "IMG.JPG" << QStringList{"IMG.JPG"} << QStringList{}
                                   << QStringList{} << "IMG(1).JPG" << QString();
        // A folder already holding the name is not stepped past as a taken name. The filing fails
        // with the permission reason and the picture stays.
        QTest::newRow("folder of that name")
            << "photo.jpg" << QStringList{} << QStringList{"photo.jpg"} << QStringList{} << ""
            << QStringLiteral("“photo.jpg”没有存入，仍在原处：修改文件失败，请提升权限后重试。");
        // 246 letters plus ".jpg" is 250 bytes; with "(1)" the name is 253 bytes, still within the
        // usual 255-byte limit for one name.
        const QString longName = QString(246, 'n') + ".jpg"; // 250 bytes
        QTest::newRow("250 bytes clashing")
            << longName << QStringList{longName} << QStringList{} << QStringList{}
            << QString(246, 'n') + "(1).jpg" << QString();
        // 251 plus 4 is 255 bytes already, so adding "(1)" gives 258. The workflow reports the
        // name as too long for the disk instead of cutting it short.
        const QString longest = QString(251, 'n') + ".jpg"; // 255 bytes
        QTest::newRow("255 bytes clashing")
            << longest << QStringList{longest} << QStringList{} << QStringList{} << ""
            << QStringLiteral(
                   "保存文件夹“second”所在的磁盘不接受“%1”这么长的文件名，图片没有存入，仍在原处。")
                   .arg(longest);
        // A symbolic link that points nowhere still takes its name, so the copy goes to
        // "photo(1).jpg" and the link is left alone.
        QTest::newRow("dangling link of that name")
            << "photo.jpg" << QStringList{} << QStringList{} << QStringList{"photo.jpg"}
            << "photo(1).jpg" << QString();
    }
    void targetTakesTheFirstFreeName() {
        QFETCH(QString, source);
        QFETCH(QStringList, filesPresent);
        QFETCH(QStringList, foldersPresent);
        QFETCH(QStringList, danglingLinksPresent);
        QFETCH(QString, target);
        QFETCH(QString, told);
        // A second picture keeps the queue from ending after this one is filed.
        SortingScene scene({source.toStdString(), "next.jpg"});
        for (const QString& name : filesPresent) {
            writeBytes(scene.inFolder(1, name.toStdString()), "already here");
        }
        for (const QString& name : foldersPresent) {
            makeFolder(scene.inFolder(1, name.toStdString()));
        }
        for (const QString& name : danglingLinksPresent) {
            QCOMPARE(symlink("nowhere", scene.inFolder(1, name.toStdString()).c_str()), 0);
        }
        const PathText sourcePath = scene.picture(0);
        const QByteArray sourceBytes = bytesOf(sourcePath);
        // Read before filing so the copy's modification time can be compared down to the
        // nanosecond.
        const timespec sourceTime = modificationTime(sourcePath);

        // Index 1 is the second save folder, the one the rows fill.
        filePicture(1);

        finishFilings();

        // The files already there must keep their bytes: the copy never writes over a taken name.
        for (const QString& name : filesPresent) {
            QCOMPARE(bytesOf(scene.inFolder(1, name.toStdString())), QByteArray("already here"));
        }
        for (const QString& name : danglingLinksPresent) {
            // readlink returning 7, the length of "nowhere", proves each link survived unchanged.
            // The zeroed 16-byte buffer is large enough for it.
            char link[16] = {};
            QCOMPARE(readlink(scene.inFolder(1, name.toStdString()).c_str(), link, sizeof link), 7);
        }
        if (target.isEmpty()) {
            verifyTold(*fixture, sourceBytes, sourcePath, told);
            // On failure the folder holds only what the row put there, so no partial copy was left
            // behind.
            QCOMPARE(namesIn(scene.folders[1]).size(),
                     static_cast<std::size_t>(filesPresent.size() + foldersPresent.size() +
                                              danglingLinksPresent.size()));
        } else {
            const PathText targetPath = scene.inFolder(1, target.toStdString());
            // lastPath holds the name the copy actually got, which undo uses later.
            QCOMPARE(sortState.lastPath, targetPath);
            QCOMPARE(bytesOf(targetPath), sourceBytes);
            QVERIFY(!fileExists(sourcePath));
            // The copy keeps the source's modification time in both seconds and nanoseconds.
            QCOMPARE(modificationTime(targetPath).tv_sec, sourceTime.tv_sec);
            QCOMPARE(modificationTime(targetPath).tv_nsec, sourceTime.tv_nsec);
            QVERIFY(fixture->dialogs.messages.isEmpty());
        }
        // The first save folder stays empty in every row, so the index chose the folder.
        QVERIFY(namesIn(scene.folders[0]).empty());
    }

    void stateAfterFiling_data() {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("success") << true;
        QTest::newRow("failure") << false;
    }
    void stateAfterFiling() {
        QFETCH(bool, succeeds);
        SortingScene scene({"a.jpg", "b.jpg", "c.jpg"});
        if (!succeeds) {
            // Removing the first save folder makes the filing fail without touching the picture.
            rmdir(sortState.saveFolders[0].c_str());
        }
        // The marker is ticked before the key so the test can see that moving to the next picture
        // clears it.
        fixture->window.markerTicked = true;
        filePicture(0);
        finishFilings();
        // A failed filing still counts as processed and moves the queue on, as the success row
        // does.
        QCOMPARE(sortState.processedCount, 1);
        QCOMPARE(sortState.lastAction, LastAction::Filed);
        // Undo finds the copy by this; a filing that made none leaves it empty.
        QCOMPARE(sortState.lastPath, succeeds ? scene.inFolder(0, "a.jpg") : PathText{});
        // 2 means the second picture is now on show.
        QCOMPARE(sortState.currentIndex, 2);
        QVERIFY(!fixture->window.markerTicked);
        // Exactly one caption was set, for the picture shown after the key.
        QCOMPARE(fixture->window.captions, std::vector<std::string>{"[1\\3]"});
        QCOMPARE(fixture->window.pictures.back(), bytesOf(scene.picture(1)));
        QCOMPARE(fileExists(scene.picture(0)), !succeeds);
        // A removed save folder is never made again.
        QCOMPARE(fileExists(scene.inFolder(0, "a.jpg")), succeeds);
        QCOMPARE(fixture->dialogs.messages.size(), succeeds ? 0 : 1);
    }

    void fillingTheLastPictureEndsWithoutACaption() {
        // With one picture, filing it empties the queue and the program ends instead of showing a
        // next caption.
        SortingScene scene({"only.jpg"});
        const PathText source = scene.picture(0);
        const PathText target = scene.inFolder(0, "only.jpg");
        filePicture(0);
        finishFilings();
        QVERIFY(programEnded());
        QVERIFY(fixture->window.captions.empty());
        QVERIFY(fileExists(target));
        QVERIFY(!fileExists(source));
    }

    // Indices past the last save folder, and negative ones, are ignored. The queue neither moves
    // nor counts, and the first picture stays on show.
    void folderPastTheLastChangesNothing() {
        SortingScene scene({"a.jpg", "b.jpg"});
        // The scene has two save folders, so 2 is already past the last one.
        filePicture(2);
        finishFilings();
        filePicture(8);
        finishFilings();
        filePicture(-1);
        finishFilings();
        QCOMPARE(sortState.processedCount, 0);
        QCOMPARE(sortState.currentIndex, 1);
        QCOMPARE(sortState.lastAction, LastAction::None);
        QVERIFY(fileExists(scene.picture(0)));
        QVERIFY(fixture->window.captions.empty());
    }

    // No scene is built and no picture was shown, so a key must do nothing even though the lists
    // are filled in.
    void nothingHappensBeforeThePictureIsOnShow() {
        sortState.saveFolders = {"/tmp"};
        sortState.imageList = {"/tmp/never.jpg"};
        filePicture(0);
        finishFilings();
        QCOMPARE(sortState.processedCount, 0);
    }

    void sourcesThatCannotBeReadStayAndGetNoCopy_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("removed after the scan") << "remove";
        QTest::newRow("replaced by a folder") << "folder";
        QTest::newRow("replaced by a fifo") << "fifo";
    }
    void sourcesThatCannotBeReadStayAndGetNoCopy() {
        QFETCH(QString, damage);
        SortingScene scene({"a.jpg", "b.jpg"});
        const PathText source = scene.picture(0);
        // Removing the file first lets makeNonFile put a folder or a FIFO under the same name. The
        // "remove" row leaves the name empty.
        unlink(source.c_str());
        makeNonFile(source, damage);
        filePicture(0);
        finishFilings();
        // Each kind of damage is told with the same message naming the picture, and the queue
        // still moves on.
        QCOMPARE(fixture->dialogs.messages, QStringList{goneText("a.jpg")});
        QVERIFY(namesIn(scene.folders[0]).empty());
        QCOMPARE(sortState.currentIndex, 2);
    }

    // Another file at the name of the picture on show, or the same file written to since it was
    // shown: not what the person saw, so it is not filed, and the person is told.
    void pictureChangedSinceItWasShownIsNotFiled_data() {
        QTest::addColumn<bool>("sameFile");
        QTest::newRow("replaced by another file") << false;
        QTest::newRow("written to in place") << true;
    }
    void pictureChangedSinceItWasShownIsNotFiled() {
        QFETCH(bool, sameFile);
        SortingScene scene({"changed.jpg", "b.jpg"});
        if (!sameFile) {
            // Unlinking first makes the next write create a new file under the old name. Without
            // it, the same file is rewritten in place.
            QCOMPARE(unlink(scene.picture(0).c_str()), 0);
        }
        writeBytes(scene.picture(0), "not what was shown");
        filePicture(0);
        finishFilings();
        // The changed picture keeps the bytes written after showing it. Nothing is copied, and one
        // message names it.
        QCOMPARE(bytesOf(scene.picture(0)), QByteArray("not what was shown"));
        QVERIFY(namesIn(scene.folders[0]).empty());
        QCOMPARE(fixture->dialogs.messages.size(), 1);
        QVERIFY(fixture->dialogs.messages.front().contains("changed.jpg"));
        QCOMPARE(sortState.currentIndex, 2);
    }

    void emptyPictureIsFiledAsAnEmptyFile() {
        SortingScene scene({"empty.jpg", "b.jpg"});
        // Zero bytes is a real picture to file: the copy must be created even though there is
        // nothing to copy.
        scene.giveContent(0, QByteArray());
        filePicture(0);
        finishFilings();
        QVERIFY(fixture->dialogs.messages.isEmpty());
        QVERIFY(fileExists(scene.inFolder(0, "empty.jpg")));
        QCOMPARE(bytesOf(scene.inFolder(0, "empty.jpg")), QByteArray());
        QVERIFY(!fileExists(scene.picture(0)));
    }

    void fullDiskKeepsThePictureAndLeavesNoPartialFile() {
        if (!privateMounts) {
            QSKIP("needs root for a private tmpfs");
        }
        QTemporaryDir small;
        // A 64 KB tmpfs, passed below as where the save folders lie, is too small for the picture
        // of about 180 KB.
        QVERIFY(mountTmpfs(small.path(), "64k"));
        SortingScene scene({"big.jpg", "small.jpg"}, small.path());
        const QByteArray big = pictureBytes("BMP", 300, 200, 3); // about 180 kB
        // giveContent writes the large picture at the first picture's name in the picture
        // directory, which is not on the small disk.
        scene.giveContent(0, big);
        filePicture(0);
        finishFilings();
        verifyFailurePath(*fixture, big, scene.picture(0),
                          QStringLiteral("保存文件夹“first”所在的磁盘已满，请腾出空间后重试。"));
        // The copy that failed part way is removed, so the save folder is left empty.
        QVERIFY(namesIn(scene.folders[0]).empty());
        // The next action works: the small picture fits.
        filePicture(0);
        finishFilings();
        QVERIFY(fileExists(scene.inFolder(0, "small.jpg")));
    }

    // A full disk fails every key until room is made: the person is told in a box once, and
    // each picture after it in the status text; once a picture fits, the next failure is told
    // in a box again.
    void aFullDiskIsToldOnceUntilAPictureFits() {
        // Every test below alters real mounts, so each one skips when the namespace could not be
        // entered.
        if (!privateMounts) {
            QSKIP("needs root for a private tmpfs");
        }
        QTemporaryDir small;
        QVERIFY(mountTmpfs(small.path(), "64k"));
        SortingScene scene({"big1.jpg", "big2.jpg", "small.jpg", "big3.jpg"}, small.path());
        // Pictures 0, 1 and 3 are made too big for the 64 KB disk; picture 2 stays small and fits.
        for (const std::size_t big : {0, 1, 3}) {
            // The fourth argument differs per picture so the three big pictures are not the same
            // file content.
            scene.giveContent(big, pictureBytes("BMP", 300, 200, static_cast<int>(big) + 3));
        }
        const QString full = QStringLiteral("保存文件夹“first”所在的磁盘已满，请腾出空间后重试。");
        // Four keys into the first folder: big1 fails, big2 fails, small fits, and big3 fails.
        for (int key = 0; key < 4; ++key) {
            filePicture(0);
            finishFilings();
        }
        // Boxes come only for big1 and for big3, the first failure after small fitted. big2's
        // failure went to the status text only.
        QCOMPARE(fixture->dialogs.messages,
                 QStringList({failureText("big1.jpg", full), failureText("big3.jpg", full)}));
        QVERIFY(fixture->window.statusTexts().contains(failureText("big2.jpg", full)));
        QCOMPARE(namesIn(scene.folders[0]), std::vector<std::string>{"small.jpg"});
        // Every failed picture stays in the picture directory; only small.jpg left it.
        QCOMPARE(namesIn(scene.directory),
                 (std::vector<std::string>{"big1.jpg", "big2.jpg", "big3.jpg"}));
    }

    // One disk is told once for each cause, however many save folders lie on it: a full disk
    // that then turns read-only is told again.
    void aDiskIsToldOncePerCauseWhateverItsSaveFolders() {
        if (!privateMounts) {
            QSKIP("needs root for a private tmpfs");
        }
        QTemporaryDir small;
        QVERIFY(mountTmpfs(small.path(), "64k"));
        SortingScene scene({"big1.jpg", "big2.jpg", "small.jpg", "z.jpg"}, small.path());
        // Called once the small disk is mounted and the scene built, before any key.
        rememberDisks();
        for (const std::size_t big : {0, 1}) {
            scene.giveContent(big, pictureBytes("BMP", 300, 200, static_cast<int>(big) + 3));
        }
        // The two keys come before finishFilings, so both copies are pending at the same time.
        filePicture(0);
        // big2 goes to the second folder, on the same disk as the first. Being full again is the
        // same cause, so it is told only in the status.
        filePicture(1);
        finishFilings();
        // Making the disk read-only gives it a new cause, so the next failure gets a box even
        // though the disk was told about already.
        QVERIFY(remountReadOnly(small.path()));
        filePicture(1);
        finishFilings();
        QCOMPARE(
            fixture->dialogs.messages,
            QStringList(
                {failureText("big1.jpg", QStringLiteral("保存文件夹“first”所在的"
                                                        "磁盘已满，请腾出空间后重试。")),
                 failureText("small.jpg", QStringLiteral("保存文件夹“second”所在的磁盘有写保护或以"
                                                         "只读方式挂载，请解除写保护后重试。"))}));
        // Names the second folder, which proves the full-disk failure there was still told, in the
        // status.
        QVERIFY(fixture->window.statusTexts().contains(failureText(
            "big2.jpg", QStringLiteral("保存文件夹“second”所在的磁盘已满，请腾出空间后重试。"))));
        // Unmounted at the end because the read-only remount stays in the namespace for the rest
        // of the run.
        QVERIFY(unmountLazily(small.path()));
    }

    // A picture directory that is a mount point, its disk unmounted under it while picsort
    // runs: the folder is still there, empty, and the picture is told unreachable, not moved.
    void pictureDirectoryUnmountedUnderItIsUnreachable() {
        if (!privateMounts) {
            QSKIP("needs root for a private tmpfs");
        }
        SortingScene scene({"a.jpg", "b.jpg"});
        std::vector<QByteArray> contents;
        // The originals are removed before the mount, so the directory is empty underneath once
        // the disk is unmounted.
        for (const PathText& picture : scene.pictures) {
            contents.push_back(bytesOf(picture));
            QCOMPARE(unlink(picture.c_str()), 0);
        }
        putBack(scene, contents);
        // Steps back one and shows again, so the picture on show is read from the mounted disk,
        // not from the originals.
        --sortState.currentIndex;
        showNextPicture(); // shown from the mounted disk
        rememberDisks();
        // A lazy unmount takes the disk away while the folder stays, so the picture's path now
        // points into an empty directory.
        QVERIFY(unmountLazily(QString::fromStdString(scene.directory)));
        filePicture(0);
        finishFilings();
        // Told as unreachable, naming the picture directory, rather than as a changed picture.
        QCOMPARE(fixture->dialogs.messages,
                 QStringList{failureText("a.jpg", QStringLiteral("图片目录“pictures”所在的磁盘无法"
                                                                 "访问，可能已被拔出或断开，请重新"
                                                                 "连接后重试。"))});
    }

    // A card that turns write-protected while picsort runs (a driver remounts it read-only after
    // an error): the first picture left in two places is told in a box, the next in the status.
    void pictureDirectoryTurnedReadOnlyIsToldOnce() {
        if (!privateMounts) {
            QSKIP("needs root for a private tmpfs");
        }
        SortingScene scene({"a.jpg", "b.jpg", "c.jpg"});
        std::vector<QByteArray> contents;
        // The originals are kept under the mount. After the read-only remount, only the mounted
        // copies can be seen.
        for (const PathText& picture : scene.pictures) {
            contents.push_back(bytesOf(picture));
        }
        putBack(scene, contents);
        --sortState.currentIndex;
        showNextPicture(); // shown from the mounted disk
        // Read-only after the picture is shown, so copying still works and only removing the
        // source fails.
        QVERIFY(remountReadOnly(QString::fromStdString(scene.directory)));
        // Two keys with nothing in between: a is told in a box, and b, failing for the same reason
        // on the same disk, in the status.
        filePicture(0);
        filePicture(0);
        finishFilings();
        const QString kept = QStringLiteral("已存入保存文件夹，但原文件“%1”无法删除，图片现在在"
                                            "两处：图片目录“pictures”所在的磁盘有写保护或以只读"
                                            "方式挂载，请解除写保护后重试。");
        QCOMPARE(fixture->dialogs.messages, QStringList{kept.arg("a.jpg")});
        QVERIFY(fixture->window.statusTexts().contains(kept.arg("b.jpg")));
        // Both pictures were copied, so each now exists in two places.
        QCOMPARE(namesIn(scene.folders[0]), (std::vector<std::string>{"a.jpg", "b.jpg"}));
        QCOMPARE(namesIn(scene.directory), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    }

    // A card taken out and put back comes back under another device: the picture on show is
    // filed when it still holds the bytes shown, and only then.
    void pictureOnShowIsFiledFromItsDiskPutBack_data() {
        QTest::addColumn<bool>("sameBytes");
        QTest::newRow("the bytes shown") << true;
        QTest::newRow("other bytes") << false;
    }
    void pictureOnShowIsFiledFromItsDiskPutBack() {
        QFETCH(bool, sameBytes);
        if (!privateMounts) {
            QSKIP("needs root for a private tmpfs");
        }
        SortingScene scene({"a.jpg", "b.jpg"});
        const QByteArray shown = bytesOf(scene.picture(0));
        // The bytes shown, or those bytes with more added, are written under the first picture's
        // name on the new disk. The file is another one either way.
        putBack(scene, {shown + (sameBytes ? "" : "changed"), bytesOf(scene.picture(1))});
        filePicture(0);
        finishFilings();
        // Filed only when the bytes match what was shown, though device and inode differ.
        QCOMPARE(fileExists(scene.inFolder(0, "a.jpg")), sameBytes);
        QCOMPARE(fileExists(scene.picture(0)), !sameBytes);
        if (sameBytes) {
            QCOMPARE(bytesOf(scene.inFolder(0, "a.jpg")), shown);
            QVERIFY(fixture->dialogs.messages.isEmpty());
        } else {
            QCOMPARE(fixture->dialogs.messages.size(), 1);
            // Any other bytes are told with the same message as a replaced picture.
            QVERIFY(fixture->dialogs.messages.front().contains("已被移走、改写或换成了另一个文件"));
        }
    }

    // A picture that could not be read when it came on show, its disk being out, was never
    // seen: once the disk is back, a key does not file it; the next picture, read afresh, is.
    void pictureNotShownWhileItsDiskWasOutIsNotFiled() {
        if (!privateMounts) {
            QSKIP("needs root for a private tmpfs");
        }
        SortingScene scene({"a.jpg", "b.jpg", "c.jpg"});
        TextList bytes;
        std::vector<QByteArray> contents;
        for (const PathText& picture : scene.pictures) {
            contents.push_back(bytesOf(picture));
        }
        // An empty tmpfs stands for the card taken out: the pictures' names no longer lead to
        // anything.
        QVERIFY(mountTmpfs(QString::fromStdString(scene.directory), "1m")); // taken out
        // The first key tries to file a, now gone, and then has nothing to read for b.
        filePicture(0);
        finishFilings();
        // b is on show in position but was never read, so no identity is held for it.
        QVERIFY(sortState.currentIndex == 2 && !sortState.shownFile.known());
        // This mount lies over the empty one, bringing all three names back with their first
        // bytes.
        putBack(scene, contents);
        // Cleared so the check below sees only what the next key says.
        fixture->dialogs.messages.clear();
        filePicture(0);
        finishFilings();
        // b is refused because it was never shown, not because its bytes changed.
        QCOMPARE(fixture->dialogs.messages,
                 QStringList{"按键时“b.jpg”没能显示出来（当时读不到它），没有存入，仍在原处。"});
        // c was read afresh when it came up, so it is filed.
        filePicture(0);
        finishFilings();
        QCOMPARE(namesIn(scene.folders[0]), std::vector<std::string>{"c.jpg"});
        // a and b stay on the disk put back; only c left it.
        QCOMPARE(namesIn(scene.directory), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    }

    void readOnlySaveFolderKeepsThePicture() {
        if (!privateMounts) {
            QSKIP("needs root for a private tmpfs");
        }
        QTemporaryDir saves;
        QVERIFY(mountTmpfs(saves.path(), "1m"));
        SortingScene scene({"a.jpg", "b.jpg"}, saves.path());
        // Remounted read-only only after the scene has made its save folders on it.
        QVERIFY(remountReadOnly(saves.path()));
        const QByteArray bytes = bytesOf(scene.picture(0));
        // Files into the second folder, which lies on the read-only disk.
        filePicture(1);
        finishFilings();
        verifyFailurePath(*fixture, bytes, scene.picture(0),
                          QStringLiteral("保存文件夹“second”所在的磁盘有写保护或以只读方式挂载，"
                                         "请解除写保护后重试。"));
        QVERIFY(namesIn(scene.folders[1]).empty());
    }

    void saveFolderUnmountedWhileRunning() {
        if (!privateMounts) {
            QSKIP("needs root for a private tmpfs");
        }
        QTemporaryDir saves;
        SortingScene scene({"a.jpg", "b.jpg"}, saves.path());
        // Mounted over the first save folder and then lazily unmounted, so that path names the
        // plain folder underneath again.
        QVERIFY(mountTmpfs(QString::fromStdString(scene.folders[0]), "1m"));
        const QByteArray bytes = bytesOf(scene.picture(0));
        QVERIFY(unmountLazily(QString::fromStdString(scene.folders[0])));
        filePicture(0);
        finishFilings();
        // The folder the path names now is the one under the mount: the copy lands there whole,
        // or the picture stays.
        const bool filed = bytesOf(scene.inFolder(0, "a.jpg")) == bytes;
        QVERIFY(filed || bytesOf(scene.picture(0)) == bytes);
        QCOMPARE(fileExists(scene.picture(0)), !filed);
    }

    // A link in the save root makes any folder a save folder, on another disk too.
    void linkedFolderIsFiledIntoAndUndoneFrom_data() {
        QTest::addColumn<bool>("otherFileSystem");
        QTest::newRow("same file system") << false;
        QTest::newRow("other file system") << true;
    }
    void linkedFolderIsFiledIntoAndUndoneFrom() {
        QFETCH(bool, otherFileSystem);
        if (otherFileSystem && !privateMounts) {
            QSKIP("needs root for a private tmpfs");
        }
        QTemporaryDir elsewhere;
        if (otherFileSystem) {
            QVERIFY(mountTmpfs(elsewhere.path(), "1m"));
        }
        // The target has a non-ASCII name, so paths through the link are not limited to ASCII.
        const PathText target = pathIn(elsewhere.path(), "假期");
        makeFolder(target);
        QTemporaryDir root;
        const PathText link = pathIn(root.path(), "holiday");
        QVERIFY(symlink(target.c_str(), link.c_str()) == 0);
        SortingScene scene({"beach.png", "b.png"});
        sortState.saveFolders.clear();
        // Listing the root finds the link as the only save folder, and the link path is what it
        // keeps.
        listSubfolders(root.path().toStdString(), sortState.saveFolders);
        QCOMPARE(sortState.saveFolders, TextList{link});
        const QByteArray bytes = bytesOf(scene.picture(0));

        filePicture(0);

        finishFilings();
        // The copy is reached through the real target, which proves it went through the link.
        QCOMPARE(bytesOf(target + "/beach.png"), bytes);
        QVERIFY(!fileExists(scene.picture(0)));
        // Undo must find the copy through the link and move it back with its bytes.
        undoLastAction();
        QCOMPARE(bytesOf(scene.picture(0)), bytes);
        QVERIFY(namesIn(target).empty());
        QVERIFY(fixture->dialogs.messages.isEmpty());
        // Neither boxes nor statuses: filing and undo through the link went through without a
        // failure.
        QVERIFY(fixture->window.statuses.empty());
        struct stat status {};
        // lstat, not stat, so this checks that the link itself is still a link and was not
        // replaced by a folder.
        QVERIFY(lstat(link.c_str(), &status) == 0 && S_ISLNK(status.st_mode));
        if (otherFileSystem) {
            QVERIFY(unmountLazily(elsewhere.path()));
        }
    }

    // The keys do not wait for the copies. Whatever is still under way when the queue ends,
    // the window closes or an undo comes is finished first, in the order of the keys, and a
    // failure among them is told naming the picture; nothing is left half-way.
    void filingsUnderWayAreFinished_data() {
        // then lists, joined by commas, what follows two quick keys. The other columns give the
        // names expected in each folder and in the picture directory.
        QTest::addColumn<QString>("then");
        QTest::addColumn<std::vector<std::string>>("inFirst");
        QTest::addColumn<std::vector<std::string>>("inSecond");
        QTest::addColumn<std::vector<std::string>>("left");
        using Names = std::vector<std::string>;
        QTest::newRow("the end of the queue")
            << "file" << Names{"a.jpg", "c.jpg"} << Names{"b.jpg"} << Names{};
        QTest::newRow("the window closed")
            << "close" << Names{"a.jpg"} << Names{"b.jpg"} << Names{"c.jpg"};
        // Undo waits for b's copy to finish, then moves b back. The program stays open, so c is
        // still on show.
        QTest::newRow("an undo at once")
            << "undo" << Names{"a.jpg"} << Names{} << Names{"b.jpg", "c.jpg"};
        QTest::newRow("an undo, then the next key")
            << "undo,file" << Names{"a.jpg", "c.jpg"} << Names{} << Names{"b.jpg"};
        QTest::newRow("a failure at the end")
            << "fail,file" << Names{"a.jpg", "c.jpg"} << Names{} << Names{"b.jpg"};
        // With the second folder gone, b fails. Closing the window still finishes the pending
        // filings and tells that failure.
        QTest::newRow("a failure as the window closes")
            << "fail,close" << Names{"a.jpg"} << Names{} << Names{"b.jpg", "c.jpg"};
        // The trash here only takes the request: c stays.
        QTest::newRow("an undo, then a deletion")
            << "undo,delete" << Names{"a.jpg"} << Names{} << Names{"b.jpg", "c.jpg"};
    }
    void filingsUnderWayAreFinished() {
        QFETCH(QString, then);
        QFETCH(std::vector<std::string>, inFirst);
        QFETCH(std::vector<std::string>, inSecond);
        QFETCH(std::vector<std::string>, left);
        SortingScene scene({"a.jpg", "b.jpg", "c.jpg"});
        std::map<std::string, QByteArray> bytes;
        for (const PathText& picture : scene.pictures) {
            // Keyed by file name, so the bytes can be checked in whatever folder each picture ends
            // up.
            bytes[fileNameOf(picture, true)] = bytesOf(picture);
        }
        const bool fails = then.startsWith("fail");
        if (fails) {
            // Removing the second save folder makes b's filing fail as an unreachable disk.
            QCOMPARE(rmdir(scene.folders[1].c_str()), 0);
        }

        filePicture(0);
        filePicture(1);
        // Both keys returned before their copies finished, so the third picture is already on
        // show.
        QCOMPARE(sortState.currentIndex, 3); // the next picture came at once
        if (then.contains("close")) {
            // Ending the program finishes the pending filings itself before it returns.
            endProgram();
        }
        if (then.contains("undo")) {
            // Undo finishes the pending filings first, in key order, then reverses the last one,
            // which is b's.
            undoLastAction();
        }
        if (then.endsWith("file")) {
            filePicture(0);
        }
        if (then.endsWith("delete")) {
            deletePicture();
            QCOMPARE(fixture->shell.requests.size(), std::size_t{1});
        }
        // Calling finishFilings after the end is skipped, since ending has already waited for the
        // copies.
        if (!programEnded()) {
            finishFilings(); // the end has done so itself
        }

        // Only the rows that stop at an undo leave the program running.
        QCOMPARE(programEnded(), !then.endsWith("undo"));
        QCOMPARE(namesIn(scene.folders[0]), inFirst);
        if (!fails) {
            QCOMPARE(namesIn(scene.folders[1]), inSecond);
        }
        QCOMPARE(namesIn(scene.directory), left);
        for (const auto& folder : {scene.folders[0], scene.folders[1], scene.directory}) {
            // The removed second folder cannot be listed, so it is skipped in the failing rows.
            for (const std::string& name : fails&& folder == scene.folders[1]
                                               ? std::vector<std::string>{}
                                               : namesIn(folder)) {
                // Each file must hold its picture's original bytes, so nothing was left half
                // copied.
                QCOMPARE(bytesOf(folder + "/" + name), bytes[name]);
            }
        }
        // Only failing rows expect a message, and it names b, the picture whose copy failed.
        QCOMPARE(fixture->dialogs.messages,
                 fails ? QStringList{failureText(
                             "b.jpg", QStringLiteral("保存文件夹“second”所在的磁盘无法访问，"
                                                     "可能已被拔出或断开，请重新连接后重试。"))}
                       : QStringList{});
    }

  private:
    // Optional so init can build a new fixture, and cleanup destroy it, around every test and data
    // row.
    std::optional<WorkflowFixture> fixture;
    // Set once in initTestCase and read by each test that needs mounts.
    bool privateMounts = false;
};

QTEST_GUILESS_MAIN(TestFiling)
#include "test_filing.moc"
