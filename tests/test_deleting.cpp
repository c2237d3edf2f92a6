#include "files/linux_file_shell.h"
#include "files/wide_text.h"
#include "sorting/deleting.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "support/fakes.h"
#include "support/files.h"

#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QTemporaryDir* home = nullptr;

PathText inTrash(const std::string& name) {
    return home->path().toStdString() + "/data/Trash/files/" + name;
}

// A picture directory with one save folder, the pictures queued and the first on show,
// deleting through the real trash layer.
struct Scene {
    explicit Scene(const std::vector<std::string>& names) {
        setFileShell(&shell);
        directory = pathIn(dir.path(), "pictures");
        folder = pathIn(dir.path(), "saved");
        makeFolder(directory);
        makeFolder(folder);
        sortState.pictureDirectory = directory;
        sortState.saveFolders = {folder};
        int seed = 1;
        for (const std::string& name : names) {
            paths.push_back(directory + "/" + name);
            writeBytes(paths.back(), pictureBytes("PNG", 16, 16, seed++));
            sortState.imageList.push_back(paths.back());
        }
        showNextPicture();
    }

    LinuxFileShell shell;
    QTemporaryDir dir;
    PathText directory;
    PathText folder;
    TextList paths;
};

timespec modified(const PathText& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mtim;
}

} // namespace

class TestDeleting : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void deleteSendsThePictureToTheTrashAndShowsTheNext() {
        WorkflowFixture fixture;
        Scene scene({"del1.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.paths[0]);
        deletePicture();
        QVERIFY(!fileExists(scene.paths[0]));
        QCOMPARE(bytesOf(inTrash("del1.png")), bytes);
        QCOMPARE(sortState.lastAction, LastAction::Deleted);
        QCOMPARE(sortState.lastPath, scene.paths[0]);
        QCOMPARE(sortState.deletedBytes, bytes);
        QCOMPARE(sortState.processedCount, 1);
        QCOMPARE(sortState.currentIndex, 2);
        QCOMPARE(fixture.window.captions, std::vector<std::string>{"[1\\2]"});
        QCOMPARE(fixture.window.pictures.back(), bytesOf(scene.paths[1]));
    }

    void deletingLeavesTheMarkerAlone() {
        WorkflowFixture fixture;
        Scene scene({"marker.png", "b.png"});
        fixture.window.markerTicked = true;
        deletePicture();
        QVERIFY(fixture.window.markerTicked);
    }

    void undoRightAfterStartDoesNothing() {
        WorkflowFixture fixture;
        Scene scene({"a.png"});
        undoLastAction();
        QCOMPARE(namesIn(scene.directory), std::vector<std::string>{"a.png"});
        QVERIFY(fixture.window.statuses.empty());
    }

    void deleteAndUndoTwiceRestoresBytesAndTime() {
        WorkflowFixture fixture;
        Scene scene({"twice.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.paths[0]);
        const timespec before = modified(scene.paths[0]);
        deletePicture();
        undoLastAction();
        QCOMPARE(bytesOf(scene.paths[0]), bytes);
        QCOMPARE(modified(scene.paths[0]).tv_sec, before.tv_sec);
        undoLastAction();
        QCOMPARE(bytesOf(scene.paths[0]), bytes);
        QCOMPARE(sortState.processedCount, 1);
        QCOMPARE(sortState.currentIndex, 2);
        QCOMPARE(fixture.window.captions.size(), std::size_t{1});
    }

    void zeroLengthPictureIsRestoredEmpty() {
        WorkflowFixture fixture;
        Scene scene({"zero.png", "b.png"});
        writeBytes(scene.paths[0], QByteArray());
        deletePicture();
        QVERIFY(!fileExists(scene.paths[0]));
        undoLastAction();
        QVERIFY(fileExists(scene.paths[0]));
        QCOMPARE(bytesOf(scene.paths[0]), QByteArray());
    }

    void undoNeverOverwritesAFileStandingAtThePath() {
        WorkflowFixture fixture;
        Scene scene({"kept.png", "b.png"});
        setFileShell(&fixture.shell); // the trash "fails": the picture stays
        fixture.shell.answer.code = 1;
        deletePicture();
        QCOMPARE(sortState.currentIndex, 2);
        writeBytes(scene.paths[0], "changed since");
        undoLastAction();
        QCOMPARE(bytesOf(scene.paths[0]), QByteArray("changed since"));
    }

    void undoOfAnUnreadableDeletionWritesNothing() {
        WorkflowFixture fixture;
        Scene scene({"gone.png", "b.png"});
        unlink(scene.paths[0].c_str());
        deletePicture();
        QVERIFY(!sortState.deletedBytesWhole);
        undoLastAction();
        QVERIFY(!fileExists(scene.paths[0]));
        QCOMPARE(fixture.window.statuses.size(), std::size_t{1});
    }

    void deletingTheLastPictureWritesTheCaptionThenEnds() {
        WorkflowFixture fixture;
        Scene scene({"last1.png"});
        deletePicture();
        QCOMPARE(fixture.window.captions, std::vector<std::string>{"[1\\1]"});
        QVERIFY(programEnded());
        QVERIFY(fileExists(inTrash("last1.png")));
    }

    void deleteThenFileThenUndoUndoesTheFiling() {
        WorkflowFixture fixture;
        Scene scene({"first1.png", "second.png", "third.png"});
        deletePicture();
        filePicture(0);
        undoLastAction();
        QVERIFY(fileExists(scene.paths[1]));
        QVERIFY(namesIn(scene.folder).empty());
        QVERIFY(!fileExists(scene.paths[0]));
        QVERIFY(fileExists(inTrash("first1.png")));
    }

    void numberedFilingComesBackUnderItsNumberedName() {
        WorkflowFixture fixture;
        Scene scene({"photo.jpg", "b.png"});
        writeBytes(scene.folder + "/photo.jpg", "older");
        const QByteArray bytes = bytesOf(scene.paths[0]);
        filePicture(0);
        QCOMPARE(sortState.lastPath, scene.folder + "/photo(1).jpg");
        undoLastAction();
        QCOMPARE(bytesOf(scene.directory + "/photo(1).jpg"), bytes);
        QCOMPARE(namesIn(scene.folder), std::vector<std::string>{"photo.jpg"});
    }

    void restoreNameTakenByAnotherPicture() {
        WorkflowFixture fixture;
        Scene scene({"same.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.paths[0]);
        filePicture(0);
        writeBytes(scene.paths[0], "a different picture");
        undoLastAction();
        QCOMPARE(bytesOf(scene.paths[0]), QByteArray("a different picture"));
        QCOMPARE(bytesOf(scene.directory + "/same(1).png"), bytes);
        QVERIFY(namesIn(scene.folder).empty());
        QVERIFY(qStringOfWideText(fixture.window.statuses.back()).contains("same(1).png"));
    }

    void restoreNameTakenByTheSamePicture() {
        WorkflowFixture fixture;
        Scene scene({"dup.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.paths[0]);
        filePicture(0);
        writeBytes(scene.paths[0], bytes); // as if the source could not be deleted
        undoLastAction();
        QCOMPARE(bytesOf(scene.paths[0]), bytes);
        QVERIFY(namesIn(scene.folder).empty());
        QCOMPARE(namesIn(scene.directory), (std::vector<std::string>{"b.png", "dup.png"}));
    }

    void undoOfAFailedFilingDoesNothing() {
        WorkflowFixture fixture;
        Scene scene({"fail.png", "b.png"});
        rmdir(scene.folder.c_str());
        filePicture(0);
        QCOMPARE(fixture.dialogs.messages.size(), 1);
        undoLastAction();
        QCOMPARE(namesIn(scene.directory), (std::vector<std::string>{"b.png", "fail.png"}));
    }
};

int main(int argc, char** argv) {
    QTemporaryDir testHome;
    home = &testHome;
    qputenv("HOME", testHome.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (testHome.path() + "/data").toLocal8Bit());
    TestDeleting test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_deleting.moc"
