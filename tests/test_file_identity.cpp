#include "files/file_identity.h"
#include "support/files.h"
#include "support/media.h"
#include "support/private_mounts.h"

#include <QTest>
#include <string>
#include <unistd.h>

class TestFileIdentity : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        if (!enterPrivateMountNamespace()) {
            QSKIP("mounting test file systems needs root and a mount namespace of the test's own");
        }
    }

    // An identity keeps its file's inode, so no other file takes the number while it is held.
    // Once it is let go of and the file removed, ext4 hands the number to the next file it makes:
    // that file is another one, though device and number match. ext4 with the small inodes of
    // old disks keeps no birth time, and there the generation tells the two apart; where a file
    // system keeps no generation, the birth time must, as the identities with their generations
    // left out show.
    void aNewFileUnderAFreedNumberIsAnotherFile_data() {
        QTest::addColumn<QStringList>("makeOptions");
        QTest::addColumn<bool>("birthTimes");
        QTest::addColumn<bool>("generations");
        QTest::newRow("ext4") << QStringList{} << true << true;
        QTest::newRow("ext4 without birth times") << QStringList{"-I", "128"} << false << true;
        QTest::newRow("generations left out") << QStringList{} << true << false;
    }
    void aNewFileUnderAFreedNumberIsAnotherFile() {
        QFETCH(QStringList, makeOptions);
        QFETCH(bool, birthTimes);
        QFETCH(bool, generations);
        const Medium medium("ext4", makeOptions);
        if (!medium.mounted()) {
            QSKIP(qPrintable(medium.reason()));
        }
        const PathText removed = pathIn(medium.path(), "removed.jpg");
        writeBytes(removed, "the picture removed");
        FileIdentity old = identityAt(removed);
        QVERIFY(old.known() && old.hasGeneration);
        QCOMPARE(old.born.tv_sec != 0, birthTimes);
        old.pin.reset();
        QCOMPARE(unlink(removed.c_str()), 0);

        PathText made;
        FileIdentity reused;
        for (int i = 0; i < 1000 && reused.inode != old.inode; ++i) {
            made = pathIn(medium.path(), "new" + std::to_string(i) + ".jpg");
            writeBytes(made, "a picture made later");
            reused = identityAt(made);
        }
        QVERIFY2(reused.inode == old.inode, "no new file was given the freed number");
        QCOMPARE(reused.device, old.device);
        old.hasGeneration = reused.hasGeneration = generations;
        QVERIFY(!reused.sameFile(old));
        QVERIFY(!old.sameFile(reused));
        QVERIFY(reused.sameFile(identityAt(made)));
    }
};

QTEST_GUILESS_MAIN(TestFileIdentity)
#include "test_file_identity.moc"
