#include "files/linux_file_shell.h"
#include "files/wide_text.h"
#include "sorting/deleting.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/scene.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString trashFiles;

PathText inTrash(const std::string& name) {
    return trashFiles.toStdString() + "/" + name;
}

struct stat statusOf(const PathText& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status;
}

// Pictures queued from a folder given by the test, in the order given, the first on show.
void showPicturesIn(const PathText& directory, const TextList& folders, const TextList& names) {
    sortState.pictureDirectory = directory;
    sortState.saveFolders = folders;
    for (const PathText& name : names) {
        sortState.imageList.push_back(directory + "/" + name);
    }
    showNextPicture();
}

} // namespace

class TestDeleting : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() {
        fixture.emplace();
        setFileShell(&trash);
    }
    void cleanup() { fixture.reset(); }

    void deleteSendsThePictureToTheTrashAndShowsTheNext() {
        SortingScene scene({"del1.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        deletePicture();
        QVERIFY(!fileExists(scene.pictures[0]));
        QCOMPARE(bytesOf(inTrash("del1.png")), bytes);
        QCOMPARE(sortState.lastAction, LastAction::Deleted);
        QCOMPARE(sortState.lastPath, scene.pictures[0]);
        QCOMPARE(sortState.deletedBytes, bytes);
        QCOMPARE(sortState.processedCount, 1);
        QCOMPARE(sortState.currentIndex, 2);
        QCOMPARE(fixture->window.captions, std::vector<std::string>{"[1\\2]"});
        QCOMPARE(fixture->window.pictures.back(), bytesOf(scene.pictures[1]));
    }

    void deletingLeavesTheMarkerAlone() {
        SortingScene scene({"marker.png", "b.png"});
        fixture->window.markerTicked = true;
        deletePicture();
        QVERIFY(fixture->window.markerTicked);
    }

    void undoRightAfterStartDoesNothing() {
        SortingScene scene({"a.png"});
        undoLastAction();
        QCOMPARE(namesIn(scene.directory), std::vector<std::string>{"a.png"});
        QVERIFY(fixture->window.statuses.empty());
    }

    void deleteAndUndoTwiceRestoresBytesAndTime() {
        SortingScene scene({"twice.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        const timespec before = modificationTime(scene.pictures[0]);
        deletePicture();
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), bytes);
        QCOMPARE(modificationTime(scene.pictures[0]).tv_sec, before.tv_sec);
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), bytes);
        QCOMPARE(sortState.processedCount, 1);
        QCOMPARE(sortState.currentIndex, 2);
        QCOMPARE(fixture->window.captions.size(), std::size_t{1});
    }

    void zeroLengthPictureIsRestoredEmpty() {
        SortingScene scene({"zero.png", "b.png"});
        scene.giveContent(0, QByteArray());
        deletePicture();
        QVERIFY(!fileExists(scene.pictures[0]));
        undoLastAction();
        QVERIFY(fileExists(scene.pictures[0]));
        QCOMPARE(bytesOf(scene.pictures[0]), QByteArray());
    }

    void undoNeverOverwritesAFileStandingAtThePath() {
        SortingScene scene({"kept.png", "b.png"});
        setFileShell(&fixture->shell); // the trash "fails": the picture stays
        fixture->shell.answer.code = 1;
        deletePicture();
        QCOMPARE(sortState.currentIndex, 2);
        writeBytes(scene.pictures[0], "changed since");
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), QByteArray("changed since"));
    }

    void undoOfAnUnreadableDeletionWritesNothing() {
        SortingScene scene({"gone.png", "b.png"});
        unlink(scene.pictures[0].c_str());
        deletePicture();
        QVERIFY(!sortState.deletedBytesWhole);
        undoLastAction();
        QVERIFY(!fileExists(scene.pictures[0]));
        // The deletion that found nothing, then the undo that has nothing to bring back.
        QCOMPARE(fixture->window.statuses.size(), std::size_t{2});
        QCOMPARE(fixture->dialogs.messages,
                 QStringList{"无法将“gone.png”移到回收站：它已被移走、改写或换成了另一个文件。"});
    }

    void deletingTheLastPictureWritesTheCaptionThenEnds() {
        SortingScene scene({"last1.png"});
        deletePicture();
        QCOMPARE(fixture->window.captions, std::vector<std::string>{"[1\\1]"});
        QVERIFY(programEnded());
        QVERIFY(fileExists(inTrash("last1.png")));
    }

    void deleteThenFileThenUndoUndoesTheFiling() {
        SortingScene scene({"first1.png", "second.png", "third.png"});
        deletePicture();
        filePicture(0);
        finishFilings();
        undoLastAction();
        QVERIFY(fileExists(scene.pictures[1]));
        QVERIFY(namesIn(scene.folders[0]).empty());
        QVERIFY(!fileExists(scene.pictures[0]));
        QVERIFY(fileExists(inTrash("first1.png")));
    }

    void numberedFilingComesBackUnderItsNumberedName() {
        SortingScene scene({"photo.jpg", "b.png"});
        writeBytes(scene.folders[0] + "/photo.jpg", "older");
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        filePicture(0);
        finishFilings();
        QCOMPARE(sortState.lastPath, scene.folders[0] + "/photo(1).jpg");
        undoLastAction();
        QCOMPARE(bytesOf(scene.directory + "/photo(1).jpg"), bytes);
        QCOMPARE(namesIn(scene.folders[0]), std::vector<std::string>{"photo.jpg"});
    }

    void restoreNameTakenByAnotherPicture() {
        SortingScene scene({"same.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        filePicture(0);
        finishFilings();
        writeBytes(scene.pictures[0], "a different picture");
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), QByteArray("a different picture"));
        QCOMPARE(bytesOf(scene.directory + "/same(1).png"), bytes);
        QVERIFY(namesIn(scene.folders[0]).empty());
        QVERIFY(qStringOfWideText(fixture->window.statuses.back()).contains("same(1).png"));
    }

    // A folder holding the first numbered name is passed over like a file.
    void restoreBesideANamesakeSkipsAFolderOfTheNumberedName() {
        SortingScene scene({"beside.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        filePicture(0);
        finishFilings();
        writeBytes(scene.pictures[0], "a different picture");
        makeFolder(scene.directory + "/beside(1).png");
        undoLastAction();
        QCOMPARE(bytesOf(scene.directory + "/beside(2).png"), bytes);
        QVERIFY(namesIn(scene.folders[0]).empty());
    }

    void restoreNameTakenByTheSamePicture() {
        SortingScene scene({"dup.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        // As if the source could not be deleted: the same file stands at its name again.
        const PathText kept = scene.directory + "/.kept";
        QCOMPARE(link(scene.pictures[0].c_str(), kept.c_str()), 0);
        filePicture(0);
        finishFilings();
        QCOMPARE(rename(kept.c_str(), scene.pictures[0].c_str()), 0);
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), bytes);
        QVERIFY(namesIn(scene.folders[0]).empty());
        QCOMPARE(namesIn(scene.directory), (std::vector<std::string>{"b.png", "dup.png"}));
    }

    void undoOfAFailedFilingDoesNothing() {
        SortingScene scene({"fail.png", "b.png"});
        rmdir(scene.folders[0].c_str());
        filePicture(0);
        finishFilings();
        QCOMPARE(fixture->dialogs.messages.size(), 1);
        undoLastAction();
        QCOMPARE(namesIn(scene.directory), (std::vector<std::string>{"b.png", "fail.png"}));
    }

    // The picture directory is a save folder (or a link to one): filing there renames the
    // picture to a numbered name, and undo finds it already standing where it would go.
    void undoOfAFilingWithinThePictureDirectoryKeepsThePicture_data() {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("the save folder itself") << false;
        QTest::newRow("a link to the save folder") << true;
    }
    void undoOfAFilingWithinThePictureDirectoryKeepsThePicture() {
        QFETCH(bool, throughLink);
        QTemporaryDir dir;
        const PathText folder = pathIn(dir.path(), "kept");
        makeFolder(folder);
        writeBytes(folder + "/self.png", pictureBytes("PNG", 16, 16, 3));
        writeBytes(folder + "/b.png", pictureBytes("PNG", 16, 16, 4));
        const QByteArray bytes = bytesOf(folder + "/self.png");
        PathText directory = folder;
        if (throughLink) {
            directory = pathIn(dir.path(), "link");
            QCOMPARE(symlink(folder.c_str(), directory.c_str()), 0);
        }
        showPicturesIn(directory, {folder}, {"self.png", "b.png"});
        filePicture(0);
        finishFilings();
        QCOMPARE(sortState.lastPath, folder + "/self(1).png");
        undoLastAction();
        undoLastAction();
        QCOMPARE(namesIn(folder), (std::vector<std::string>{"b.png", "self(1).png"}));
        QCOMPARE(bytesOf(folder + "/self(1).png"), bytes);
        QVERIFY(!trashHolds("self.png") && !trashHolds("self(1).png"));
    }

    // Two names that read the same, one in code page 936 bytes, one in UTF-8: each action
    // touches the file on show, never its namesake.
    void deleteAndUndoTouchOnlyTheTwinOnShow_data() {
        QTest::addColumn<int>("shown");
        QTest::newRow("code page 936 twin on show") << 0;
        QTest::newRow("UTF-8 twin on show") << 1;
    }
    void deleteAndUndoTouchOnlyTheTwinOnShow() {
        QFETCH(int, shown);
        QTemporaryDir dir;
        const PathText directory = pathIn(dir.path(), "pictures");
        makeFolder(directory);
        const TextList twins{"\xd5\xd5\xc6\xac.jpg", "\xe7\x85\xa7\xe7\x89\x87.jpg"};
        writeBytes(directory + "/" + twins[0], "code page 936 twin");
        writeBytes(directory + "/" + twins[1], "UTF-8 twin");
        const auto onShow = static_cast<std::size_t>(shown);
        const PathText other = directory + "/" + twins[1 - onShow];
        const QByteArray otherBytes = bytesOf(other);
        const QByteArray shownBytes = bytesOf(directory + "/" + twins[onShow]);
        showPicturesIn(directory, {}, {twins[onShow], "next.jpg"});

        deletePicture();
        QCOMPARE(bytesOf(other), otherBytes);
        QCOMPARE(bytesOf(inTrash(twins[onShow])), shownBytes);
        undoLastAction();
        QCOMPARE(bytesOf(other), otherBytes);
        QCOMPARE(bytesOf(directory + "/" + twins[onShow]), shownBytes);
        QCOMPARE(namesIn(directory).size(), std::size_t{2});
        for (const PathText& twin : twins) {
            unlink((directory + "/" + twin).c_str()); // names that Qt cannot remove
        }
    }

    // The trash's record adds ".trashinfo" to the name: up to 245 bytes it still fits. GLib 2.84
    // shortens such names in the trash (2.74 keeps them), so the file is found by its inode.
    void deleteTrashesNamesUpTo245Bytes_data() {
        QTest::addColumn<int>("stemBytes");
        QTest::newRow("242 bytes") << 238;
        QTest::newRow("245 bytes") << 241;
    }
    void deleteTrashesNamesUpTo245Bytes() {
        QFETCH(int, stemBytes);
        const std::string name = std::string(static_cast<std::size_t>(stemBytes), 'k') + ".png";
        SortingScene scene({name, "b.png"});
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        const ino_t inode = statusOf(scene.pictures[0]).st_ino;
        deletePicture();
        QCOMPARE(fixture->dialogs.messages, QStringList());
        const std::vector<std::string> trashed = namesIn(trashFiles.toStdString());
        const auto entry =
            std::find_if(trashed.begin(), trashed.end(), [&](const std::string& candidate) {
                return statusOf(inTrash(candidate)).st_ino == inode;
            });
        QVERIFY(entry != trashed.end());
        QCOMPARE(bytesOf(inTrash(*entry)), bytes);
        QVERIFY(fileExists(trashInfo(*entry)));
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), bytes);
        QVERIFY(!fileExists(inTrash(*entry)));
    }

    // With the trash emptied and another file at the old name, the kept bytes come back beside it.
    void undoAfterTheTrashWasEmptiedWritesBesideANamesake() {
        SortingScene scene({"gone.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        deletePicture();
        QCOMPARE(unlink(inTrash("gone.png").c_str()), 0);
        writeBytes(scene.pictures[0], "another file");
        undoLastAction();
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), QByteArray("another file"));
        QCOMPARE(bytesOf(scene.directory + "/gone(1).png"), bytes);
        QCOMPARE(namesIn(scene.directory),
                 (std::vector<std::string>{"b.png", "gone(1).png", "gone.png"}));
        QVERIFY(qStringOfWideText(fixture->window.statuses.back()).contains("gone(1).png"));
    }

    // The bytes on show are kept for undo: deleting reads the picture no second time, and a
    // write-back from them gives the picture whole.
    void deletingKeepsTheBytesOnShowWithoutReadingAgain() {
        SortingScene scene({"first.png", "settled.png", "c.png"});
        QTest::qSleep(2100);
        deletePicture(); // shows settled.png, read when its last change is long past
        const QByteArray bytes = bytesOf(scene.pictures[1]);
        const ReadWatch watch(scene.pictures[1]);
        QVERIFY(watch.watching());
        deletePicture();
        QVERIFY2(!watch.read(), "the deleted picture was read again");
        QCOMPARE(unlink(inTrash("settled.png").c_str()), 0);
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[1]), bytes);
    }

    // A picture written to after it was shown is not what the person saw: it stays.
    void deleteLeavesAPictureRewrittenSinceItWasShown() {
        SortingScene scene({"inplace.png", "b.png"});
        writeBytes(scene.pictures[0], "never shown"); // the same file, emptied and rewritten
        deletePicture();
        QCOMPARE(bytesOf(scene.pictures[0]), QByteArray("never shown"));
        QVERIFY(!trashHolds("inplace.png"));
        QCOMPARE(fixture->dialogs.messages.size(), 1);
    }

    // A file put in the place of the picture on show is not the picture the person decided on.
    void deleteLeavesAFileThatReplacedThePictureOnShow() {
        SortingScene scene({"replaced.png", "b.png"});
        unlink(scene.pictures[0].c_str());
        writeBytes(scene.pictures[0], "put here after the show");
        deletePicture();
        QCOMPARE(bytesOf(scene.pictures[0]), QByteArray("put here after the show"));
        QVERIFY(!trashHolds("replaced.png"));
        QCOMPARE(fixture->dialogs.messages.size(), 1);
        QCOMPARE(sortState.currentIndex, 2);
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), QByteArray("put here after the show"));
    }

    // Undo takes the picture itself back out of the trash: the same file with its mode, and
    // nothing of it left in the trash.
    void undoTakesTheDeletedPictureBackOutOfTheTrash_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("0600") << 0600;
        QTest::newRow("0644") << 0644;
        QTest::newRow("0444") << 0444;
    }
    void undoTakesTheDeletedPictureBackOutOfTheTrash() {
        QFETCH(int, mode);
        SortingScene scene({"private.png", "b.png"});
        QCOMPARE(chmod(scene.pictures[0].c_str(), static_cast<mode_t>(mode)), 0);
        const struct stat before = statusOf(scene.pictures[0]);
        deletePicture();
        undoLastAction();
        const struct stat after = statusOf(scene.pictures[0]);
        QCOMPARE(after.st_mode & 07777, static_cast<mode_t>(mode));
        QCOMPARE(after.st_ino, before.st_ino);
        QVERIFY(!trashHolds("private.png"));
    }

    // A trashed picture that changed in the trash stays there; undo writes back the bytes that
    // were deleted, with the picture's mode.
    void undoWritesBackWhenTheTrashedPictureChanged() {
        SortingScene scene({"edited.png", "b.png"});
        QCOMPARE(chmod(scene.pictures[0].c_str(), 0600), 0);
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        deletePicture();
        writeBytes(inTrash("edited.png"), "edited in the trash");
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), bytes);
        QCOMPARE(statusOf(scene.pictures[0]).st_mode & 07777, mode_t{0600});
        QCOMPARE(bytesOf(inTrash("edited.png")), QByteArray("edited in the trash"));
    }

  private:
    std::optional<WorkflowFixture> fixture;
    // The trash is shared by the whole run: each test asks about the names it used.
    static PathText trashInfo(const std::string& name) {
        return QFileInfo(trashFiles).path().toStdString() + "/info/" + name + ".trashinfo";
    }
    static bool trashHolds(const std::string& name) {
        return fileExists(inTrash(name)) || fileExists(trashInfo(name));
    }

    LinuxFileShell trash;
};

int main(int argc, char** argv) {
    TestDeleting test;
    return runWithOwnTrash(test, argc, argv, trashFiles);
}

#include "test_deleting.moc"
