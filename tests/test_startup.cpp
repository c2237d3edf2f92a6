/*
 * Runs choosePictureDirectory against fake dialogs, a fake window and a fake shell. It checks what
 * gets queued from the chosen folder, what is cleared and shown first, the warning for a read-only
 * card, and how the program ends when there is nothing to sort. The chooser's answer comes from
 * fixture->dialogs.chosenFolder, which is set before each call; an empty path acts as a cancelled
 * chooser.
 */
#include "files/disk_calls.h"
#include "files/wide_text.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "sorting/startup.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/private_mounts.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

class TestStartup : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { fixture.emplace(); }
    void cleanup() { fixture.reset(); }

    void queuesExactlyThePictureExtensionsInListingOrder() {
        QTemporaryDir dir;
        for (const char* name :
             {"one.jpg", "two.JPG", "three.Jpg", "four.gif", "five.jpeg", "six", "seven.png.txt",
              "a.BMP", "b.bmp", "c.png", "d.PNG", "e.JPEG", "f.Jpeg", ".jpg"}) {
            writeBytes(pathIn(dir.path(), name), name);
        }
        // A folder named like a picture, and the file inside it, must not be queued: only regular
        // files directly in the chosen folder count.
        makeFolder(pathIn(dir.path(), "eight.jpg"));
        // A copy that picsort was writing when it last ended without warning.
        writeBytes(pathIn(dir.path(), ".picsort-Xy12Zq"), "half a copy");
        // Aged by an hour so that it counts as abandoned and is removed.
        QVERIFY(
            setModificationTime(pathIn(dir.path(), ".picsort-Xy12Zq"), {time(nullptr) - 3600, 0}));
        writeBytes(pathIn(dir.path(), "eight.jpg/nine.jpg"), "inside");
        fixture->dialogs.chosenFolder = dir.path().toStdString();

        choosePictureDirectory();

        // The files whose extension is spelt one of the eight accepted ways, in name order with
        // case ignored (the dot sorts before the letters).
        TextList expected;
        // three.Jpg and f.Jpeg are left out because mixed-case extensions are not accepted.
        // four.gif, six and seven.png.txt are left out as well.
        for (const char* name : {".jpg", "a.BMP", "b.bmp", "c.png", "d.PNG", "e.JPEG", "five.jpeg",
                                 "one.jpg", "two.JPG"}) {
            expected.push_back(pathIn(dir.path(), name));
        }
        QCOMPARE(sortState.imageList, expected);
        QVERIFY(!fileExists(pathIn(dir.path(), ".picsort-Xy12Zq")));
        // The fake shell must record exactly one clearing, for the chosen folder.
        QCOMPARE(fixture->shell.recordClearings, TextList{dir.path().toStdString()});
        QCOMPARE(fixture->dialogs.chooserTitles, std::vector<std::string>{"被筛选的图片目录"});
        QCOMPARE(sortState.pictureDirectory, dir.path().toStdString());
        // Startup already shows the first queued picture, so currentIndex is 1 and the window
        // holds exactly that file's bytes.
        QCOMPARE(sortState.currentIndex, 1);
        QCOMPARE(fixture->window.pictures, std::vector<ByteBuffer>{bytesOf(expected.front())});
    }

    void nameThatIsNotUtf8IsQueuedAndShown() {
        QTemporaryDir dir;
        // A name whose bytes are not valid UTF-8 must be queued with those bytes unchanged and
        // read under them.
        const PathText picture = pathIn(dir.path(), "\xd5\xd5\xc6\xac.jpg");
        writeBytes(picture, "gbk named picture");
        fixture->dialogs.chosenFolder = dir.path().toStdString();
        choosePictureDirectory();
        QCOMPARE(sortState.imageList, TextList{picture});
        QCOMPARE(fixture->window.pictures.front(), QByteArray("gbk named picture"));
    }

    // A card whose write-protect switch is on is said before the first key, and only then: a
    // writable one says nothing.
    void writeProtectedCardIsSaidAtTheStart_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("write-protected") << true;
        QTest::newRow("writable") << false;
    }
    void writeProtectedCardIsSaidAtTheStart() {
        QFETCH(bool, readOnly);
        // Mounting needs a private mount namespace, and that needs root; without it the row is
        // skipped rather than failed.
        if (!enterPrivateMountNamespace()) {
            QSKIP("needs root for a private tmpfs");
        }
        QTemporaryDir card;
        // A 1m tmpfs serves as the card. Only the write-protected row remounts it read-only.
        QVERIFY(mountTmpfs(card.path(), "1m"));
        writeBytes(pathIn(card.path(), "IMG_0001.JPG"), "a picture");
        QVERIFY(!readOnly || remountReadOnly(card.path()));
        fixture->dialogs.chosenFolder = card.path().toStdString();
        choosePictureDirectory();
        // The expected status text names only the folder's last path component.
        const QString told =
            QStringLiteral("图片目录“%1”所在的磁盘有写保护或以只读方式挂载：图片可以存入保存文件夹"
                           "（复制），但原图不能从这里移走，也不能删除。")
                .arg(QFileInfo(card.path()).fileName());
        QCOMPARE(fixture->window.statusTexts(), readOnly ? told : QString());
        QVERIFY(unmountLazily(card.path()));
    }

    void endsWithAMessage_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled chooser") << true << "请选择目录";
        QTest::newRow("no pictures")
            << false << "所选目录中没有可以筛选的图片（.jpg、.png、.bmp）。";
    }
    void endsWithAMessage() {
        QFETCH(bool, cancel);
        QTemporaryDir dir;
        writeBytes(pathIn(dir.path(), "notes.txt"), "x");
        // An empty path makes the fake chooser act as cancelled. Otherwise the chooser offers a
        // folder holding only notes.txt, which is not a picture.
        fixture->dialogs.chosenFolder = cancel ? PathText() : dir.path().toStdString();
        // Starts true, so the check below fails unless the message hook ran and saw the program
        // still running.
        bool endedBeforeMessage = true;
        fixture->dialogs.onMessage = [&] { endedBeforeMessage = programEnded(); };

        choosePictureDirectory();

        QFETCH(QString, message);
        QCOMPARE(fixture->dialogs.messages, QStringList{message});
        QVERIFY(!endedBeforeMessage);
        QVERIFY(programEnded());
        QVERIFY(fixture->window.pictures.empty());
        // Neither way shows a picture, so currentIndex stays 0.
        QCOMPARE(sortState.currentIndex, 0);
    }

  private:
    std::optional<WorkflowFixture> fixture;
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
