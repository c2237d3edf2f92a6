/*
 * Checks the conversions between byte strings and the wide text used for names, where each unit
 * takes two bytes. It also checks fileExists. Paths and labels convert the same way for non-empty
 * text but differ for empty text. pathsOfWideText must turn any wide path back into a list of byte
 * paths that includes the original name, even when that name is not UTF-8.
 */
#include "files/wide_text.h"
#include "support/files.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

class TestWideText : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void conversions_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("label");
        // The expected wide text for the folder name is shared by the code page 936 row and the
        // UTF-8 row: both spellings must give the same units.
        const QByteArray folder = QByteArray::fromHex("dd4f585b8765f64e39590000");
        // Each ASCII character takes two bytes, character byte first, and the text ends in a
        // two-byte zero unit.
        QTest::newRow("ascii") << QByteArray("ab") << QByteArray::fromHex("610062000000")
                               << QByteArray::fromHex("610062000000");
        QTest::newRow("code page 936")
            << QByteArray::fromHex("b1a3b4e6cec4bcfebcd0") << folder << folder;
        QTest::newRow("utf-8") << QByteArray("保存文件夹") << folder << folder;
        // Empty text gives an empty path, but a label that holds only the closing zero unit.
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray::fromHex("0000");
        // A byte that no decoding accepts still becomes a unit of its own instead of being
        // dropped. In the cut double-byte row, the complete pair before the stray byte still
        // converts normally.
        QTest::newRow("lone high byte")
            << QByteArray("a\xff", 2) << QByteArray::fromHex("6100ffdc0000")
            << QByteArray::fromHex("6100ffdc0000");
        QTest::newRow("cut double byte")
            << QByteArray("\xb1\xa3\xb4", 3) << QByteArray::fromHex("dd4fb4dc0000")
            << QByteArray::fromHex("dd4fb4dc0000");
    }
    void conversions() {
        QFETCH(QByteArray, text);
        QTEST(wideTextOfPath(text.toStdString()), "path");
        QTEST(wideTextOfLabel(text.toStdString()), "label");
    }

    void everyNameComesBackFromItsWideText_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("position");
        QTest::newRow("utf-8") << QByteArray("照片 001.jpg") << 0;
        // This non-UTF-8 name is expected second in the list, after the UTF-8 reading. A position
        // of -1 skips the position check for a name that neither encoding reads.
        QTest::newRow("code page 936") << QByteArray("\xd5\xd5\xc6\xac.jpg") << 1;
        QTest::newRow("neither") << QByteArray("\xff\xfe\x80.jpg") << -1;
        // A leading dash and a newline pass through as ordinary characters.
        QTest::newRow("ascii") << QByteArray("-leading dash\n.jpg") << 0;
    }
    void everyNameComesBackFromItsWideText() {
        QFETCH(QByteArray, name);
        QFETCH(int, position);
        const TextList paths = pathsOfWideText(wideTextOfPath(name.toStdString()));
        const auto found = std::find(paths.begin(), paths.end(), name.toStdString());
        QVERIFY(found != paths.end());
        if (position >= 0) {
            QCOMPARE(found - paths.begin(), position);
        }
    }

    void labelsBecomeQtText() {
        QCOMPARE(qStringOfWideText(wideTextOfLabel("\xb1\xa3\xb4\xe6")), QStringLiteral("保存"));
        // An empty label gives an empty QString.
        QCOMPARE(qStringOfWideText(wideTextOfLabel("")), QString());
        QCOMPARE(wideTextOfQString(QStringLiteral("ab")), QByteArray::fromHex("610062000000"));
    }

    void fileExistsOnlyForFiles_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("exists");
        QTest::newRow("file") << QByteArray("file.jpg") << true;
        QTest::newRow("hidden file") << QByteArray(".hidden.jpg") << true;
        QTest::newRow("read-only file") << QByteArray("readonly.jpg") << true;
        QTest::newRow("not utf-8") << QByteArray("\xd5\xd5.jpg") << true;
        QTest::newRow("link to file") << QByteArray("link.jpg") << true;
        QTest::newRow("folder") << QByteArray("folder") << false;
        QTest::newRow("missing") << QByteArray("missing.jpg") << false;
        QTest::newRow("missing folder on the way") << QByteArray("none/file.jpg") << false;
        // A dangling link counts as existing even though its target is gone, while a folder does
        // not.
        QTest::newRow("dangling link") << QByteArray("dangling.jpg") << true;
    }
    void fileExistsOnlyForFiles() {
        QFETCH(QByteArray, name);
        QTemporaryDir dir;
        for (const char* file : {"file.jpg", ".hidden.jpg", "readonly.jpg", "\xd5\xd5.jpg"}) {
            writeBytes(pathIn(dir.path(), file), "x");
        }
        // Only the mode is read-only; the file must still count as existing.
        chmod(pathIn(dir.path(), "readonly.jpg").c_str(), 0444);
        makeFolder(pathIn(dir.path(), "folder"));
        QVERIFY(symlink("file.jpg", pathIn(dir.path(), "link.jpg").c_str()) == 0);
        QVERIFY(symlink("gone.jpg", pathIn(dir.path(), "dangling.jpg").c_str()) == 0);
        // Each row builds the whole set of entries in a fresh folder and then asks about a single
        // name.
        QTEST(fileExists(pathIn(dir.path(), name.toStdString())), "exists");
    }

    void emptyPathDoesNotExist() { QVERIFY(!fileExists("")); }
};

QTEST_APPLESS_MAIN(TestWideText)
#include "test_wide_text.moc"
