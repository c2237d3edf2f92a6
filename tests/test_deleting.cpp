#include "files/linux_file_shell.h"
#include "files/wide_text.h"
#include "sorting/deleting.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/scene.h"

#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString trashFiles;

PathText inTrash(const std::string& name) {
    return trashFiles.toStdString() + "/" + name;
}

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
        setFileShell(&trash);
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
        QCOMPARE(fixture.window.captions, std::vector<std::string>{"[1\\2]"});
        QCOMPARE(fixture.window.pictures.back(), bytesOf(scene.pictures[1]));
    }

    void deletingLeavesTheMarkerAlone() {
        WorkflowFixture fixture;
        setFileShell(&trash);
        SortingScene scene({"marker.png", "b.png"});
        fixture.window.markerTicked = true;
        deletePicture();
        QVERIFY(fixture.window.markerTicked);
    }

    void undoRightAfterStartDoesNothing() {
        WorkflowFixture fixture;
        setFileShell(&trash);
        SortingScene scene({"a.png"});
        undoLastAction();
        QCOMPARE(namesIn(scene.directory), std::vector<std::string>{"a.png"});
        QVERIFY(fixture.window.statuses.empty());
    }

    void deleteAndUndoTwiceRestoresBytesAndTime() {
        WorkflowFixture fixture;
        setFileShell(&trash);
        SortingScene scene({"twice.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        const timespec before = modified(scene.pictures[0]);
        deletePicture();
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), bytes);
        QCOMPARE(modified(scene.pictures[0]).tv_sec, before.tv_sec);
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), bytes);
        QCOMPARE(sortState.processedCount, 1);
        QCOMPARE(sortState.currentIndex, 2);
        QCOMPARE(fixture.window.captions.size(), std::size_t{1});
    }

    void zeroLengthPictureIsRestoredEmpty() {
        WorkflowFixture fixture;
        setFileShell(&trash);
        SortingScene scene({"zero.png", "b.png"});
        writeBytes(scene.pictures[0], QByteArray());
        deletePicture();
        QVERIFY(!fileExists(scene.pictures[0]));
        undoLastAction();
        QVERIFY(fileExists(scene.pictures[0]));
        QCOMPARE(bytesOf(scene.pictures[0]), QByteArray());
    }

    void undoNeverOverwritesAFileStandingAtThePath() {
        WorkflowFixture fixture;
        setFileShell(&trash);
        SortingScene scene({"kept.png", "b.png"});
        setFileShell(&fixture.shell); // the trash "fails": the picture stays
        fixture.shell.answer.code = 1;
        deletePicture();
        QCOMPARE(sortState.currentIndex, 2);
        writeBytes(scene.pictures[0], "changed since");
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), QByteArray("changed since"));
    }

    void undoOfAnUnreadableDeletionWritesNothing() {
        WorkflowFixture fixture;
        setFileShell(&trash);
        SortingScene scene({"gone.png", "b.png"});
        unlink(scene.pictures[0].c_str());
        deletePicture();
        QVERIFY(!sortState.deletedBytesWhole);
        undoLastAction();
        QVERIFY(!fileExists(scene.pictures[0]));
        QCOMPARE(fixture.window.statuses.size(), std::size_t{1});
    }

    void deletingTheLastPictureWritesTheCaptionThenEnds() {
        WorkflowFixture fixture;
        setFileShell(&trash);
        SortingScene scene({"last1.png"});
        deletePicture();
        QCOMPARE(fixture.window.captions, std::vector<std::string>{"[1\\1]"});
        QVERIFY(programEnded());
        QVERIFY(fileExists(inTrash("last1.png")));
    }

    void deleteThenFileThenUndoUndoesTheFiling() {
        WorkflowFixture fixture;
        setFileShell(&trash);
        SortingScene scene({"first1.png", "second.png", "third.png"});
        deletePicture();
        filePicture(0);
        undoLastAction();
        QVERIFY(fileExists(scene.pictures[1]));
        QVERIFY(namesIn(scene.folders[0]).empty());
        QVERIFY(!fileExists(scene.pictures[0]));
        QVERIFY(fileExists(inTrash("first1.png")));
    }

    void numberedFilingComesBackUnderItsNumberedName() {
        WorkflowFixture fixture;
        setFileShell(&trash);
        SortingScene scene({"photo.jpg", "b.png"});
        writeBytes(scene.folders[0] + "/photo.jpg", "older");
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        filePicture(0);
        QCOMPARE(sortState.lastPath, scene.folders[0] + "/photo(1).jpg");
        undoLastAction();
        QCOMPARE(bytesOf(scene.directory + "/photo(1).jpg"), bytes);
        QCOMPARE(namesIn(scene.folders[0]), std::vector<std::string>{"photo.jpg"});
    }

    void restoreNameTakenByAnotherPicture() {
        WorkflowFixture fixture;
        setFileShell(&trash);
        SortingScene scene({"same.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        filePicture(0);
        writeBytes(scene.pictures[0], "a different picture");
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), QByteArray("a different picture"));
        QCOMPARE(bytesOf(scene.directory + "/same(1).png"), bytes);
        QVERIFY(namesIn(scene.folders[0]).empty());
        QVERIFY(qStringOfWideText(fixture.window.statuses.back()).contains("same(1).png"));
    }

    void restoreNameTakenByTheSamePicture() {
        WorkflowFixture fixture;
        setFileShell(&trash);
        SortingScene scene({"dup.png", "b.png"});
        const QByteArray bytes = bytesOf(scene.pictures[0]);
        filePicture(0);
        writeBytes(scene.pictures[0], bytes); // as if the source could not be deleted
        undoLastAction();
        QCOMPARE(bytesOf(scene.pictures[0]), bytes);
        QVERIFY(namesIn(scene.folders[0]).empty());
        QCOMPARE(namesIn(scene.directory), (std::vector<std::string>{"b.png", "dup.png"}));
    }

    void undoOfAFailedFilingDoesNothing() {
        WorkflowFixture fixture;
        setFileShell(&trash);
        SortingScene scene({"fail.png", "b.png"});
        rmdir(scene.folders[0].c_str());
        filePicture(0);
        QCOMPARE(fixture.dialogs.messages.size(), 1);
        undoLastAction();
        QCOMPARE(namesIn(scene.directory), (std::vector<std::string>{"b.png", "fail.png"}));
    }

  private:
    LinuxFileShell trash;
};

int main(int argc, char** argv) {
    TestDeleting test;
    return runWithOwnTrash(test, argc, argv, trashFiles);
}

#include "test_deleting.moc"
