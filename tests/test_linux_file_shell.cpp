#include "files/linux_file_shell.h"
#include "files/wide_text.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/private_mounts.h"
#include "support/scene.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <unistd.h>

namespace {

QString trashFiles;

QString trashFolder() {
    return trashFiles.chopped(QStringLiteral("/files").size());
}

ShellRequest deleteRequest(const PathText& path, int options) {
    return {FO_DELETE, nameListOf(wideTextOfPath(path)), {}, shellFlagWord(options), {}, {}};
}

ShellRequest transferRequest(int operation, const PathText& from, const PathText& to) {
    return {operation,
            nameListOf(wideTextOfPath(from)),
            nameListOf(wideTextOfPath(to)),
            shellFlagWord(noConfirmation),
            {},
            {}};
}

} // namespace

class TestLinuxFileShell : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { privateMounts = enterPrivateMountNamespace(); }

    void init() { fixture.emplace(); }
    void cleanup() { fixture.reset(); }

    void deleteMovesTheFileIntoTheHomeTrash_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("plain") << QByteArray("photo.jpg");
        QTest::newRow("utf-8") << QByteArray("照片.jpg");
        QTest::newRow("code page 936") << QByteArray("\xd5\xd5\xc6\xac.jpg");
        QTest::newRow("leading dash and newline") << QByteArray("-a\nb.jpg");
    }
    void deleteMovesTheFileIntoTheHomeTrash() {
        QFETCH(QByteArray, name);
        QTemporaryDir pictures;
        QTemporaryDir workingDirectory;
        QVERIFY(QDir::setCurrent(workingDirectory.path()));
        const PathText path = pathIn(pictures.path(), name.toStdString());
        writeBytes(path, "picture bytes");

        LinuxFileShell shell;
        const ShellResult result = shell.perform(deleteRequest(path, noConfirmation));

        QCOMPARE(result.code, 0);
        QVERIFY(!QFile::exists(QFile::decodeName(QByteArray::fromStdString(path))));
        const PathText trashed = trashFolder().toStdString() + "/files/" + name.toStdString();
        QCOMPARE(bytesOf(trashed), QByteArray("picture bytes"));
        const QByteArray info =
            bytesOf(trashFolder().toStdString() + "/info/" + name.toStdString() + ".trashinfo");
        QVERIFY(info.startsWith("[Trash Info]\n"));
        QVERIFY(info.contains("\nPath=/"));
        QVERIFY(info.contains("\nDeletionDate=20"));
        QVERIFY(namesIn(workingDirectory.path().toStdString()).empty());
        QVERIFY(fixture->dialogs.messages.isEmpty());
    }

    void fileThatTheTrashCannotTakeStays_data() {
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("messages");
        QTest::newRow("error shown") << int(noConfirmation) << 1;
        QTest::newRow("no error ui") << int(noConfirmation | noErrorUi) << 0;
    }
    void fileThatTheTrashCannotTakeStays() {
        if (!privateMounts) {
            QSKIP("needs root for a private mount");
        }
        QFETCH(int, options);
        QTemporaryDir mountPoint;
        QVERIFY(mountTmpfs(mountPoint.path(), "1m"));
        // A file where the mount's trash folder would go leaves it no usable trash.
        writeBytes(pathIn(mountPoint.path(), ".Trash-" + std::to_string(getuid())), "x");
        const PathText picture = pathIn(mountPoint.path(), "stays.jpg");
        writeBytes(picture, "still here");

        LinuxFileShell shell;
        QCOMPARE(shell.perform(deleteRequest(picture, options)).code == 0, false);
        QCOMPARE(bytesOf(picture), QByteArray("still here"));
        QTEST(static_cast<int>(fixture->dialogs.messages.size()), "messages");
    }

    void missingFileIsAFailure() {
        LinuxFileShell shell;
        QVERIFY(shell.perform(deleteRequest("/nonexistent/gone.jpg", noConfirmation)).code != 0);
        QCOMPARE(fixture->dialogs.messages.size(), 1);
    }

    void copyMoveAndRenameNeverReplace_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("sourceStays");
        QTest::newRow("copy") << FO_COPY << true;
        QTest::newRow("move") << FO_MOVE << false;
        QTest::newRow("rename") << FO_RENAME << false;
    }
    void copyMoveAndRenameNeverReplace() {
        QFETCH(int, operation);
        QFETCH(bool, sourceStays);
        QTemporaryDir dir;
        const PathText source = pathIn(dir.path(), "a.jpg");
        const PathText taken = pathIn(dir.path(), "taken.jpg");
        const PathText free = pathIn(dir.path(), "free.jpg");
        writeBytes(source, "source");
        writeBytes(taken, "other picture");
        LinuxFileShell shell;

        QVERIFY(shell.perform(transferRequest(operation, source, taken)).code != 0);
        QCOMPARE(bytesOf(taken), QByteArray("other picture"));
        QCOMPARE(bytesOf(source), QByteArray("source"));

        QCOMPARE(shell.perform(transferRequest(operation, source, free)).code, 0);
        QCOMPARE(bytesOf(free), QByteArray("source"));
        QCOMPARE(QFile::exists(QString::fromStdString(source)), sourceStays);
    }

  private:
    std::optional<WorkflowFixture> fixture;
    bool privateMounts = false;
};

int main(int argc, char** argv) {
    TestLinuxFileShell test;
    return runWithOwnTrash(test, argc, argv, trashFiles);
}

#include "test_linux_file_shell.moc"
