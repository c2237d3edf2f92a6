/*
 * Tests the Linux file shell's delete, copy, move and rename against real files, and the trash
 * helpers that move a file into the desktop trash by hand and sweep stale trash records. Each test
 * gets a fresh WorkflowFixture, whose dialog record shows whether the shell reported an error. The
 * trash location comes from trashFiles, which main hands to runWithOwnTrash. Tests that need a
 * private tmpfs mount, or files owned by other users, run only where initTestCase entered a
 * private mount namespace, and some only as root; elsewhere they skip.
 */
#include "files/linux_file_shell.h"
#include "files/trash_by_hand.h"
#include "files/trash_folders.h"
#include "files/wide_text.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/private_mounts.h"
#include "support/scene.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Path of the trash's files folder; main passes it to runWithOwnTrash, and every test reads it.
QString trashFiles;

QString trashFolder() {
    // Drops the last six characters without checking them, so trashFiles must end in "/files": a
    // path ending "/Trash/files" gives one ending "/Trash".
    return trashFiles.chopped(QStringLiteral("/files").size());
}

ShellRequest deleteRequest(const PathText& path, int options) {
    // A delete of one path with no destination; options are the shell flag bits, such as
    // noConfirmation and noErrorUi.
    return {FO_DELETE, nameListOf(wideTextOfPath(path)), {}, shellFlagWord(options), {}, {}};
}

ShellRequest transferRequest(int operation, const PathText& from, const PathText& to) {
    // Copy, move or rename of one path onto one destination, always without asking for
    // confirmation.
    return {operation,
            nameListOf(wideTextOfPath(from)),
            nameListOf(wideTextOfPath(to)),
            shellFlagWord(noConfirmation),
            {},
            {}};
}

// User and group id that the unprivileged checks run as; the shared-trash test adds an offset to
// it to get a different user.
constexpr uid_t unprivileged = 65534;

// Where the unprivileged user's deletion of that file goes; empty where they could not say.
QString trashOfAsUnprivileged(const PathText& path) {
    // Runs the PICSORT_TRASH_OF program under setpriv with this id as real user and group and no
    // supplementary groups, so its answer reflects only that user's rights.
    QProcess asker;
    const QString user = QString::number(unprivileged);
    asker.start(QStringLiteral("setpriv"),
                {"--reuid=" + user, "--regid=" + user, "--clear-groups",
                 QStringLiteral(PICSORT_TRASH_OF), QString::fromStdString(path)});
    constexpr int answerLimitMs = 60000;
    // A run that passes the one-minute limit, ends abnormally or exits nonzero gives the empty
    // string; otherwise its output, trimmed of the line end, is the path.
    if (!asker.waitForFinished(answerLimitMs) || asker.exitStatus() != QProcess::NormalExit ||
        asker.exitCode() != 0) {
        return {};
    }
    return QString::fromLocal8Bit(asker.readAllStandardOutput()).trimmed();
}

} // namespace

class TestLinuxFileShell : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Whether the mount-dependent tests can run is decided once, for the whole run.
    void initTestCase() { privateMounts = enterPrivateMountNamespace(); }

    // A new fixture per test, so dialog messages recorded by one test never reach the next.
    void init() { fixture.emplace(); }
    void cleanup() { fixture.reset(); }

    void deleteMovesTheFileIntoTheHomeTrash_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("plain") << QByteArray("photo.jpg");
        QTest::newRow("utf-8") << QByteArray("照片.jpg");
        // Raw bytes, kept as they are, in a name that is not taken as UTF-8 text.
        QTest::newRow("code page 936") << QByteArray("\xd5\xd5\xc6\xac.jpg");
        // A name that could be read as an option or split at the newline.
        QTest::newRow("leading dash and newline") << QByteArray("-a\nb.jpg");
    }
    void deleteMovesTheFileIntoTheHomeTrash() {
        QFETCH(QByteArray, name);
        QTemporaryDir pictures;
        QTemporaryDir workingDirectory;
        // The shell runs in an empty working directory so the check at the end can see it left
        // nothing there.
        QVERIFY(QDir::setCurrent(workingDirectory.path()));
        const PathText path = pathIn(pictures.path(), name.toStdString());
        writeBytes(path, "picture bytes");

        LinuxFileShell shell;
        const ShellResult result = shell.perform(deleteRequest(path, noConfirmation));
        const PathText trashed = trashFolder().toStdString() + "/files/" + name.toStdString();
        const PathText record =
            trashFolder().toStdString() + "/info/" + name.toStdString() + ".trashinfo";
        // Everything is read before the files are removed and compared only afterwards, so a
        // failing check cannot return before the cleanup runs.
        const bool stayed = fileExists(path);
        const QByteArray trashedBytes = bytesOf(trashed);
        const QByteArray info = bytesOf(record);
        // Qt cannot remove a name that is not in the locale's encoding.
        for (const PathText& left : {path, trashed, record}) {
            unlink(left.c_str());
        }

        QCOMPARE(result.code, 0);
        QVERIFY(!stayed);
        QCOMPARE(trashedBytes, QByteArray("picture bytes"));
        QVERIFY(info.startsWith("[Trash Info]\n"));
        // The record must hold an absolute original path.
        QVERIFY(info.contains("\nPath=/"));
        // Only the start of the year is checked, since the date is the moment of the delete.
        QVERIFY(info.contains("\nDeletionDate=20"));
        // The shell must leave no temporary or partial files in the current directory.
        QVERIFY(namesIn(workingDirectory.path().toStdString()).empty());
        QVERIFY(fixture->dialogs.messages.isEmpty());
    }

    void fileThatTheTrashCannotTakeStays_data() {
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("messages");
        // One error message is shown unless noErrorUi is among the options.
        QTest::newRow("error shown") << int(noConfirmation) << 1;
        QTest::newRow("no error ui") << int(noConfirmation | noErrorUi) << 0;
    }
    void fileThatTheTrashCannotTakeStays() {
        if (!privateMounts) {
            QSKIP("needs root for a private mount");
        }
        QFETCH(int, options);
        QTemporaryDir mountPoint;
        // A one-megabyte tmpfs makes a separate mount, so the home trash is not used for files on
        // it.
        QVERIFY(mountTmpfs(mountPoint.path(), "1m"));
        // Unmounts even when a check below fails and returns early.
        const auto unmount = qScopeGuard([&] { unmountLazily(mountPoint.path()); });
        // A file where the mount's trash folder would go leaves it no usable trash.
        writeBytes(pathIn(mountPoint.path(), ".Trash-" + std::to_string(getuid())), "x");
        const PathText picture = pathIn(mountPoint.path(), "stays.jpg");
        writeBytes(picture, "still here");

        LinuxFileShell shell;
        // A nonzero code is the only sign of failure checked; the file must still hold its bytes.
        QCOMPARE(shell.perform(deleteRequest(picture, options)).code == 0, false);
        QCOMPARE(bytesOf(picture), QByteArray("still here"));
        QTEST(static_cast<int>(fixture->dialogs.messages.size()), "messages");
    }

    // The mount's shared trash serves a user only through a folder of their own in it: one made
    // by another user would let that user see every picture deleted. Where they may not make
    // theirs, their own trash at the top serves instead. Seen as an unprivileged user, since
    // root may write anywhere.
    void onAMountTheSharedTrashServesOnlyItsOwner_data() {
        // Modes: 01777 is sticky and writable by all, 0777 lacks the sticky bit, and 01755 lets
        // only root write.
        QTest::addColumn<int>("sharedMode"); // of .Trash, owned by root; 0 for none
        QTest::addColumn<int>("ownOwner");   // uid offset of .Trash/$uid; -1 for none
        QTest::addColumn<bool>("shared");
        QTest::newRow("no shared trash") << 0 << -1 << false;
        // The user may make their own folder in the sticky, world-writable trash, so it is shared.
        QTest::newRow("shared, user's folder not made yet") << 01777 << -1 << true;
        QTest::newRow("shared, user's own folder") << 01777 << 0 << true;
        // Offset 1 makes the folder owned by a different uid, so it must not be used.
        QTest::newRow("shared, the folder another user made") << 01777 << 1 << false;
        QTest::newRow("not sticky") << 0777 << -1 << false;
        QTest::newRow("shared, closed to the user") << 01755 << -1 << false;
        // The user could not make the folder here, but one already owned by them still serves.
        QTest::newRow("shared, closed, user's own folder") << 01755 << 0 << true;
    }
    void onAMountTheSharedTrashServesOnlyItsOwner() {
        if (!privateMounts || getuid() != 0) {
            QSKIP("needs root for a private mount and folders of other users");
        }
        QFETCH(int, sharedMode);
        QFETCH(int, ownOwner);
        QTemporaryDir mountPoint;
        QVERIFY(mountTmpfs(mountPoint.path(), "1m"));
        const auto unmount = qScopeGuard([&] { unmountLazily(mountPoint.path()); });
        const PathText top = mountPoint.path().toStdString();
        const PathText sharedTrash = top + "/.Trash";
        const PathText ownFolder = sharedTrash + "/" + std::to_string(unprivileged);
        if (sharedMode != 0) {
            // Made with 0700 and then chmod, since the process umask could strip bits from mkdir's
            // mode.
            QCOMPARE(mkdir(sharedTrash.c_str(), 0700), 0);
            QCOMPARE(chmod(sharedTrash.c_str(), static_cast<mode_t>(sharedMode)), 0);
        }
        if (ownOwner >= 0) {
            QCOMPARE(mkdir(ownFolder.c_str(), 0700), 0);
            // Owner is unprivileged plus the offset, with group 0.
            QCOMPARE(chown(ownFolder.c_str(), unprivileged + static_cast<uid_t>(ownOwner), 0), 0);
        }
        const PathText picture = pathIn(mountPoint.path(), "p.jpg");
        writeBytes(picture, "picture");

        QFETCH(bool, shared);
        const PathText expected =
            shared ? ownFolder : top + "/.Trash-" + std::to_string(unprivileged);
        QCOMPARE(trashOfAsUnprivileged(picture), QString::fromStdString(expected));
    }

    // Moving by hand, a trash at the top that another user made (before or in between) is not
    // taken for the user's own.
    void byHandATrashOfAnotherUserIsNotUsed() {
        if (!privateMounts || getuid() != 0) {
            QSKIP("needs root for a private mount and a folder of another user");
        }
        QTemporaryDir mountPoint;
        QVERIFY(mountTmpfs(mountPoint.path(), "1m"));
        const auto unmount = qScopeGuard([&] { unmountLazily(mountPoint.path()); });
        const PathText trash = pathIn(mountPoint.path(), ".Trash-" + std::to_string(getuid()));
        // The trash folder bears the running user's name but is given to uid + 1, open to all.
        QCOMPARE(mkdir(trash.c_str(), 0777), 0);
        QCOMPARE(chown(trash.c_str(), getuid() + 1, 0), 0);
        const PathText picture = pathIn(mountPoint.path(), "p.jpg");
        writeBytes(picture, "picture");

        // moveIntoTrash must refuse; the picture keeps its bytes and nothing appears in the
        // foreign folder.
        QVERIFY(!moveIntoTrash(picture, identityAt(picture), timespec{time(nullptr), 0}));
        QCOMPARE(bytesOf(picture), QByteArray("picture"));
        QCOMPARE(namesIn(trash).size(), std::size_t(0));
    }

    // An empty record made a moment ago is the desktop trash's leftover only where it has just
    // tried this file; else it is another program's reservation, which another file is about to
    // take, and the picture goes under the next name.
    void byHandOnlyTheAttemptsOwnLeftoverGoes_data() {
        QTest::addColumn<bool>("attempted");
        QTest::addColumn<int>("nameTaken");
        // With a recent attempt time, the empty record is taken as the leftover of that attempt
        // and its name, the first, is reused.
        QTest::newRow("after the desktop's trash refused") << true << 1;
        // Without one, the empty record is left as someone else's reservation and the picture
        // takes the second name.
        QTest::newRow("the desktop's trash not asked") << false << 2;
    }
    void byHandOnlyTheAttemptsOwnLeftoverGoes() {
        QFETCH(bool, attempted);
        QFETCH(int, nameTaken);
        QTemporaryDir pictures;
        const PathText picture = pathIn(pictures.path(), "p.jpg");
        writeBytes(picture, "picture");
        const PathText info = trashFolder().toStdString() + "/info";
        QVERIFY(QDir().mkpath(QString::fromStdString(info)));
        QVERIFY(QDir().mkpath(trashFiles));
        const std::optional<timespec> since =
            attempted ? std::optional<timespec>(timespec{time(nullptr), 0}) : std::nullopt;
        const PathText reserved = info + "/p.jpg.trashinfo";
        // An empty record under the picture's first trash name.
        writeBytes(reserved, "");
        const FileIdentity identity = identityAt(picture);

        const bool moved = moveIntoTrash(picture, identity, since);
        // Both expected paths are built from trashNameFor with the slot number the row expects.
        const PathText trashed = trashFiles.toStdString() + "/" + trashNameFor("p.jpg", nameTaken);
        const PathText record = info + "/" + trashNameFor("p.jpg", nameTaken) + ".trashinfo";
        // Removes whatever the move made, even when a check below fails.
        const auto removeWhatWasMade = qScopeGuard([&] {
            for (const PathText& left : {trashed, reserved, record}) {
                unlink(left.c_str());
            }
        });
        QVERIFY(moved);
        // Compared by identity, not by bytes, so the very file was moved and not a copy.
        QVERIFY(identityAt(trashed).sameFile(identity));
        QVERIFY(bytesOf(record).startsWith("[Trash Info]\n"));
        if (!attempted) {
            QVERIFY(fileExists(reserved));
            // When not taken over, the reservation must remain empty.
            QCOMPARE(bytesOf(reserved), QByteArray());
        }
    }

    void missingFileIsAFailure() {
        LinuxFileShell shell;
        // Deleting a path that does not exist fails and shows one error message, since noErrorUi
        // is not set.
        QVERIFY(shell.perform(deleteRequest("/nonexistent/gone.jpg", noConfirmation)).code != 0);
        QCOMPARE(fixture->dialogs.messages.size(), 1);
    }

    void copyMoveAndRenameNeverReplace_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("sourceStays");
        // Only copy leaves the source in place.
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

        // With an existing destination every operation fails and neither file changes.
        QVERIFY(shell.perform(transferRequest(operation, source, taken)).code != 0);
        QCOMPARE(bytesOf(taken), QByteArray("other picture"));
        QCOMPARE(bytesOf(source), QByteArray("source"));

        // Onto a free name the same operation succeeds and the destination holds the source's
        // bytes.
        QCOMPARE(shell.perform(transferRequest(operation, source, free)).code, 0);
        QCOMPARE(bytesOf(free), QByteArray("source"));
        QCOMPARE(QFile::exists(QString::fromStdString(source)), sourceStays);
    }

    // A delete cut short between the trash's record and its move, or an undo between its move
    // back and the record's removal, leaves a record without its file; the next start removes
    // those of the picture directory's files, and nothing else.
    void startRemovesOnlyTheFoldersOrphanRecords_data() {
        QTest::addColumn<QByteArray>("entry");  // in the trash's info/
        // Replaced at run time by the test's picture folder, encoded as a file name.
        QTest::addColumn<QByteArray>("record"); // PICTURES stands for the picture directory
        QTest::addColumn<bool>("fileInTrash");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("removed");
        const QByteArray ours =
            "[Trash Info]\nPath=PICTURES/p1.jpg\nDeletionDate=2026-01-01T00:00:00\n";
        const QByteArray others =
            "[Trash Info]\nPath=/elsewhere/p1.jpg\nDeletionDate=2026-01-01T00:00:00\n";
        QTest::newRow("of the folder, without its file")
            << QByteArray("p1.jpg.trashinfo") << ours << false << 3600 << true;
        QTest::newRow("with its file")
            << QByteArray("p1.jpg.trashinfo") << ours << true << 3600 << false;
        // A record five seconds old is treated as still being written and kept.
        QTest::newRow("being written now")
            << QByteArray("p1.jpg.trashinfo") << ours << false << 5 << false;
        QTest::newRow("of another folder")
            << QByteArray("p1.jpg.trashinfo") << others << false << 3600 << false;
        // A folder whose name only starts with the picture folder's name is not the folder.
        QTest::newRow("of a folder whose name begins alike")
            << QByteArray("p1.jpg.trashinfo") << QByteArray(ours).replace("PICTURES", "PICTURES2")
            << false << 3600 << false;
        // Records of files in a sub-folder are not the folder's own.
        QTest::newRow("of a sub-folder")
            << QByteArray("p1.jpg.trashinfo")
            << QByteArray(ours).replace("PICTURES", "PICTURES/sub") << false << 3600 << false;
        QTest::newRow("name and Path percent-encoded")
            << QByteArray("照 片.jpg.trashinfo")
            << QByteArray("[Trash Info]\nPath=PICTURES/%E7%85%A7%20%E7%89%87.jpg\n") << false
            << 3600 << true;
        // An empty record counts only when its name belongs to a picture in the listing.
        QTest::newRow("left empty, a picture's name")
            << QByteArray("p1.jpg.trashinfo") << QByteArray() << false << 3600 << true;
        // The numbered form of a listed picture's name counts too.
        QTest::newRow("left empty, a picture's numbered name")
            << QByteArray("p1.2.jpg.trashinfo") << QByteArray() << false << 3600 << true;
        QTest::newRow("left empty, another name")
            << QByteArray("other.jpg.trashinfo") << QByteArray() << false << 3600 << false;
        // A temporary record, a name ending after ".trashinfo", is removed when its Path is the
        // folder's.
        QTest::newRow("the trash's temporary record")
            << QByteArray("p1.jpg.trashinfo.AB12CD") << ours << false << 3600 << true;
        QTest::newRow("another's temporary record")
            << QByteArray("p1.jpg.trashinfo.AB12CD") << others << false << 3600 << false;
        // Entries without the record suffix are never touched.
        QTest::newRow("no record")
            << QByteArray("p1.jpg.notes") << QByteArray() << false << 3600 << false;
    }
    void startRemovesOnlyTheFoldersOrphanRecords() {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, record);
        QFETCH(bool, fileInTrash);
        QFETCH(int, ageSeconds);
        QTemporaryDir pictures;
        // The pictures the sweep is told about; only records matching these can go.
        const TextList listing{pathIn(pictures.path(), "p1.jpg"),
                               pathIn(pictures.path(), "照 片.jpg")};
        for (const PathText& picture : listing) {
            writeBytes(picture, "picture");
        }
        const PathText info = pathIn(trashFolder() + "/info", entry.toStdString());
        QVERIFY(QDir().mkpath(trashFolder() + "/info") && QDir().mkpath(trashFiles));
        writeBytes(info,
                   QByteArray(record).replace("PICTURES", QFile::encodeName(pictures.path())));
        // Access and modification times are both set back by the row's age, so records can be
        // given any age.
        const timespec written[2] = {{time(nullptr) - ageSeconds, 0},
                                     {time(nullptr) - ageSeconds, 0}};
        QCOMPARE(utimensat(AT_FDCWD, info.c_str(), written, 0), 0);
        const PathText trashed = pathIn(trashFiles, "p1.jpg");
        if (fileInTrash) {
            // Only the first name, p1.jpg, is ever placed in the trash's files folder.
            writeBytes(trashed, "picture");
        }

        QFETCH(bool, removed);
        // The sweep returns how many records it removed: one or none in every row.
        QCOMPARE(LinuxFileShell().removeOrphanTrashRecords(pictures.path().toStdString(), listing),
                 removed ? 1 : 0);
        QCOMPARE(fileExists(info), !removed);
        // The sweep must never remove a file from the trash itself.
        QCOMPARE(fileExists(trashed), fileInTrash);
        unlink(info.c_str());
        unlink(trashed.c_str());
    }

  private:
    // Engaged only between init and cleanup.
    std::optional<WorkflowFixture> fixture;
    bool privateMounts = false;
};

int main(int argc, char** argv) {
    TestLinuxFileShell test;
    // Runs the tests with their own trash, whose files folder is stored into trashFiles.
    return runWithOwnTrash(test, argc, argv, trashFiles);
}

#include "test_linux_file_shell.moc"
