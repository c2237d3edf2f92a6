#include "files/directory_listing.h"
#include "support/files.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The names of listed paths, in the listing's order.
QByteArrayList namesOf(const TextList& paths, const PathText& prefix) {
    QByteArrayList names;
    for (const PathText& path : paths) {
        names.append(QByteArray::fromStdString(path.substr(prefix.size())));
    }
    return names;
}

// QTemporaryDir cannot remove a name that is not UTF-8: such entries go by their bytes.
void removeListed(const TextList& paths) {
    for (const PathText& path : paths) {
        std::remove(path.c_str());
    }
}

// Names made in a scrambled order (neither the expected one nor its reverse, which is what
// some file systems hand back) and the order in which a listing must give them.
void nameOrderTable() {
    QTest::addColumn<QByteArrayList>("made");
    QTest::addColumn<QByteArrayList>("listed");
    QTest::newRow("digits compare as text")
        << QByteArrayList{"2.jpg", "10.jpg", "01.jpg", "9.jpg", "1.jpg"}
        << QByteArrayList{"01.jpg", "1.jpg", "10.jpg", "2.jpg", "9.jpg"};
    QTest::newRow("underscore after the upper-cased letters")
        << QByteArrayList{"z.jpg", "_x.jpg", "~.jpg", "0.jpg", "B.jpg"}
        << QByteArrayList{"0.jpg", "B.jpg", "z.jpg", "_x.jpg", "~.jpg"};
    QTest::newRow("case ignored, bytes break a tie")
        << QByteArrayList{"b.jpg", "c.jpg", "A.jpg", "B.JPG", "a.jpg"}
        << QByteArrayList{"A.jpg", "a.jpg", "B.JPG", "b.jpg", "c.jpg"};
    QTest::newRow("Chinese by UTF-16 unit")
        << QByteArrayList{"风景", "2.people", "人物", "1.风景", "保存"}
        << QByteArrayList{"1.风景", "2.people", "人物", "保存", "风景"};
    // é is upper-cased to É (C9) and so comes before ß (DF), which has no one-letter upper
    // case; by their bytes ß (C3 9F) would come first.
    QTest::newRow("other letters upper-cased one unit at a time")
        << QByteArrayList{"β", "ß", "st", "Α", "é"} << QByteArrayList{"st", "é", "ß", "Α", "β"};
    // 😀 is the unit pair D83D DE00, below the full-width Ａ (FF21).
    QTest::newRow("beyond 16 bits by code unit")
        << QByteArrayList{"ｚ", "😀", "Ａ"} << QByteArrayList{"😀", "Ａ", "ｚ"};
    // Code page 936: 人物 is C8 CB CE EF, 保存 is B1 A3 B4 E6 (and E4 BF 9D E5 AD 98 in
    // UTF-8: the same wide text, so the bytes decide); FF is no character in either.
    QTest::newRow("code page 936 names")
        << QByteArrayList{"保存", "\xff.jpg", "\xb1\xa3\xb4\xe6", "风景", "\xc8\xcb\xce\xef"}
        << QByteArrayList{"\xc8\xcb\xce\xef", "\xb1\xa3\xb4\xe6", "保存", "风景", "\xff.jpg"};
}

} // namespace

class TestDirectoryListing : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void findFilesListsOnlyFilesDirectlyInTheFolder() {
        QTemporaryDir dir;
        const PathText root = dir.path().toStdString();
        for (const char* name : {"one.jpg", ".hidden.png", "six", "seven.png.txt"}) {
            writeBytes(pathIn(dir.path(), name), "x");
        }
        makeFolder(pathIn(dir.path(), "eight.jpg"));
        writeBytes(pathIn(dir.path(), "eight.jpg/inner.jpg"), "x");
        QVERIFY(symlink("one.jpg", pathIn(dir.path(), "link.jpg").c_str()) == 0);
        QVERIFY(symlink("missing.jpg", pathIn(dir.path(), "dangling.jpg").c_str()) == 0);
        QVERIFY(symlink("eight.jpg", pathIn(dir.path(), "folderlink.jpg").c_str()) == 0);

        TextList list{"left over from before"};
        findFiles(root, "*.*", list);
        const QByteArrayList expected{".hidden.png", "link.jpg", "one.jpg", "seven.png.txt", "six"};
        QCOMPARE(namesOf(list, root + "/"), expected);
    }

    void findFilesListsInNameOrder_data() { nameOrderTable(); }
    void findFilesListsInNameOrder() {
        QFETCH(QByteArrayList, made);
        QFETCH(QByteArrayList, listed);
        QTemporaryDir dir;
        for (const QByteArray& name : made) {
            writeBytes(pathIn(dir.path(), name.toStdString()), "x");
        }
        TextList list;
        findFiles(dir.path().toStdString(), "*.*", list);
        QCOMPARE(namesOf(list, dir.path().toStdString() + "/"), listed);
        removeListed(list);
    }

    void listSubfoldersListsInNameOrder_data() { nameOrderTable(); }
    void listSubfoldersListsInNameOrder() {
        QFETCH(QByteArrayList, made);
        QFETCH(QByteArrayList, listed);
        QTemporaryDir dir;
        for (const QByteArray& name : made) {
            makeFolder(pathIn(dir.path(), name.toStdString()));
        }
        TextList list;
        listSubfolders(dir.path().toStdString(), list);
        QCOMPARE(namesOf(list, dir.path().toStdString() + "/"), listed);
        removeListed(list);
    }

    void findFilesSkipsFifosAndSocketsWithoutBlocking() {
        QTemporaryDir dir;
        QVERIFY(mkfifo(pathIn(dir.path(), "x.jpg").c_str(), 0644) == 0);
        const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const PathText socketPath = pathIn(dir.path(), "s.jpg");
        std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
        QVERIFY(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        writeBytes(pathIn(dir.path(), "real.jpg"), "x");

        QElapsedTimer timer;
        timer.start();
        TextList list;
        findFiles(dir.path().toStdString(), "*.*", list);
        close(sock);
        QCOMPARE(list, TextList{pathIn(dir.path(), "real.jpg")});
        QVERIFY(timer.elapsed() < 5000);
    }

    void namesThatAreNotUtf8AreListedByTheirBytes() {
        QTemporaryDir dir;
        const PathText gbkName = "\xb1\xa3\xb4\xe6.jpg"; // "保存" in code page 936
        writeBytes(pathIn(dir.path(), gbkName), "bytes");
        TextList list;
        findFiles(dir.path().toStdString(), "*.*", list);
        QCOMPARE(list, TextList{pathIn(dir.path(), gbkName)});
        removeListed(list);
    }

    void findFilesHonoursPatternsAndMissingFolders() {
        QTemporaryDir dir;
        for (const char* name : {"d.jpg", "c.png", "a.jpg", "b.png"}) {
            writeBytes(pathIn(dir.path(), name), "x");
        }
        TextList list;
        findFiles(dir.path().toStdString(), "*.png|*.jpg", list);
        // Each pattern's files in name order, the patterns' groups in the patterns' order.
        const QByteArrayList expected{"b.png", "c.png", "a.jpg", "d.jpg"};
        QCOMPARE(namesOf(list, dir.path().toStdString() + "/"), expected);
        findFiles(pathIn(dir.path(), "missing"), "*.*", list);
        QVERIFY(list.empty());
    }

    void listSubfoldersAppendsFoldersOnly() {
        QTemporaryDir dir;
        for (const char* name : {"b", "a", ".h"}) {
            makeFolder(pathIn(dir.path(), name));
        }
        writeBytes(pathIn(dir.path(), "file"), "x");
        TextList list{"kept"};
        listSubfolders(dir.path().toStdString() + "/", list);
        QCOMPARE(list.front(), PathText("kept"));
        const QByteArrayList expected{".h", "a", "b"};
        QCOMPARE(namesOf({list.begin() + 1, list.end()}, dir.path().toStdString() + "/"), expected);
        listSubfolders(pathIn(dir.path(), "missing"), list);
        QCOMPARE(list.size(), std::size_t{4});
    }

    void rootFolderGivesSingleSeparator() {
        TextList folders;
        listSubfolders("/", folders);
        QVERIFY(!folders.empty());
        for (const PathText& folder : folders) {
            QVERIFY2(folder.rfind("/", 0) == 0 && folder.find("//") == PathText::npos,
                     folder.c_str());
        }
        QVERIFY(std::find(folders.begin(), folders.end(), "/tmp") != folders.end());
    }
};

QTEST_APPLESS_MAIN(TestDirectoryListing)
#include "test_directory_listing.moc"
