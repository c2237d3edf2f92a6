#include "files/directory_listing.h"
#include "support/files.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::vector<std::string> sortedNames(TextList paths, const PathText& prefix) {
    for (auto& path : paths) {
        path = path.substr(prefix.size());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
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
        const std::vector<std::string> expected{".hidden.png", "link.jpg", "one.jpg",
                                                "seven.png.txt", "six"};
        QCOMPARE(sortedNames(list, root + "/"), expected);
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
    }

    void findFilesHonoursPatternsAndMissingFolders() {
        QTemporaryDir dir;
        writeBytes(pathIn(dir.path(), "a.jpg"), "x");
        writeBytes(pathIn(dir.path(), "b.png"), "x");
        TextList list;
        findFiles(dir.path().toStdString(), "*.png|*.jpg", list);
        QCOMPARE(list, (TextList{pathIn(dir.path(), "b.png"), pathIn(dir.path(), "a.jpg")}));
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
        const std::vector<std::string> expected{".h", "a", "b"};
        QCOMPARE(sortedNames({list.begin() + 1, list.end()}, dir.path().toStdString() + "/"),
                 expected);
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
