/*
 * Table-driven checks of the path helpers on UTF-8 byte paths: fileNameOf with and without its
 * extension, extensionOf, folderTitleOf and joinPath. Each data function fills rows that its
 * paired test reads through QFETCH and QTEST, so the column names in the data function and the
 * test must match.
 */
#include "files/path_names.h"

#include <QTest>

class TestPathNames : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The extension is the part from the last dot of the last path component, kept in its own
    // case. For example, "archive.tar.gz" gives ".gz" with a stem of "archive.tar", while
    // "/pics.old/photo" has no extension because its dot lies in a folder name.
    void namesAndExtensions_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("withExtension");
        QTest::addColumn<QString>("withoutExtension");
        QTest::addColumn<QString>("extension");
        QTest::newRow("plain") << "/pics/cat.jpg"
                               << "cat.jpg"
                               << "cat"
                               << ".jpg";
        QTest::newRow("two dots") << "/pics/archive.tar.gz"
                                  << "archive.tar.gz"
                                  << "archive.tar"
                                  << ".gz";
        QTest::newRow("no extension") << "/pics/README"
                                      << "README"
                                      << "README"
                                      << "";
        // A name that is all extension, such as ".jpg", keeps the dot as its extension and leaves
        // an empty stem.
        QTest::newRow("only extension") << "/pics/.jpg"
                                        << ".jpg"
                                        << ""
                                        << ".jpg";
        QTest::newRow("ends in separator") << "/pics/"
                                           << ""
                                           << ""
                                           << "";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
        QTest::newRow("dot in folder only") << "/pics.old/photo"
                                            << "photo"
                                            << "photo"
                                            << "";
        QTest::newRow("case kept") << "/pics/cat.JPG"
                                   << "cat.JPG"
                                   << "cat"
                                   << ".JPG";
        QTest::newRow("bare name") << "photo.png"
                                   << "photo.png"
                                   << "photo"
                                   << ".png";
        QTest::newRow("chinese") << "/照片/猫.jpeg"
                                 << "猫.jpeg"
                                 << "猫"
                                 << ".jpeg";
    }
    void namesAndExtensions() {
        QFETCH(QString, path);
        // toStdString gives UTF-8, so the Chinese row checks the split on multibyte names against
        // whole characters.
        const PathText bytes = path.toStdString();
        QTEST(QString::fromStdString(fileNameOf(bytes, true)), "withExtension");
        QTEST(QString::fromStdString(fileNameOf(bytes, false)), "withoutExtension");
        QTEST(QString::fromStdString(extensionOf(bytes)), "extension");
    }

    void folderTitles_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/root/misc"
                               << "misc";
        QTest::newRow("dotted") << "/root/a.b"
                                << "a.b";
        QTest::newRow("repeated extension") << "/root/x.y.x.y"
                                            << "x.y.x.y";
        QTest::newRow("hidden") << "/root/.hidden"
                                << ".hidden";
        // A title keeps the whole name, dots included, up to 255 bytes; with one more byte the
        // title is empty.
        QTest::newRow("longest name") << "/root/" + QString(255, 'n') << QString(255, 'n');
        QTest::newRow("too long") << "/root/" + QString(256, 'n') << "";
        QTest::newRow("ends in separator") << "/root/"
                                           << "";
    }
    void folderTitles() {
        QFETCH(QString, path);
        QTEST(QString::fromStdString(folderTitleOf(path.toStdString())), "title");
    }

    // Whether or not the folder ends in a separator, exactly one is put between it and the name,
    // so "/" joined with "a.jpg" gives "/a.jpg".
    void joinAddsOneSeparator() {
        QCOMPARE(joinPath("/pics", "a.jpg"), PathText("/pics/a.jpg"));
        QCOMPARE(joinPath("/pics/", "a.jpg"), PathText("/pics/a.jpg"));
        QCOMPARE(joinPath("/", "a.jpg"), PathText("/a.jpg"));
    }
};

// These helpers need no application object, so the appless main runs them.
QTEST_APPLESS_MAIN(TestPathNames)
#include "test_path_names.moc"
