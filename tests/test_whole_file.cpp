#include "files/directory_listing.h"
#include "files/whole_file.h"
#include "support/files.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Larger than the read's comparison chunk and the size from which buffers are reused.
constexpr int pictureSize = 1536 * 1024 + 123;

QByteArray changedAt(QByteArray bytes, qsizetype offset) {
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);
    return bytes;
}

} // namespace

class TestWholeFile : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // What a crash left while a copy was written under a temporary name goes; a copy that a
    // living writer still holds, and every other name, stay.
    void onlyAbandonedCopiesAreRemoved() {
        QTemporaryDir dir;
        const PathText folder = dir.path().toStdString();
        for (const char* name : {".picsort-abc123", ".picsort-held00", ".picsort-toolong",
                                 ".picsort-", "photo.jpg", "picsort-abc123"}) {
            writeBytes(pathIn(dir.path(), name), name);
        }
        const int held = open(pathIn(dir.path(), ".picsort-held00").c_str(), O_RDONLY | O_CLOEXEC);
        QCOMPARE(flock(held, LOCK_EX), 0);

        QCOMPARE(removeLeftoverCopies(regularFilesIn(folder)), 1);
        close(held);

        QCOMPARE(namesIn(folder),
                 (std::vector<std::string>{".picsort-", ".picsort-held00", ".picsort-toolong",
                                           "photo.jpg", "picsort-abc123"}));
    }

    void readSharesLikelyBytesOnlyWhileTheFileHoldsThem_data() {
        QTest::addColumn<QByteArray>("likely");
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<bool>("shared");
        const QByteArray picture = randomBytes(pictureSize);
        QTest::newRow("unchanged") << picture << picture << true;
        QTest::newRow("first byte changed") << picture << changedAt(picture, 0) << false;
        QTest::newRow("changed in a later chunk") << picture << changedAt(picture, 700000) << false;
        QTest::newRow("last byte changed")
            << picture << changedAt(picture, pictureSize - 1) << false;
        QTest::newRow("file grew") << picture << picture + "more" << false;
        QTest::newRow("file shrank") << picture << picture.left(pictureSize - 9) << false;
        QTest::newRow("no likely bytes") << QByteArray() << picture << false;
        QTest::newRow("empty file") << picture << QByteArray("") << false;
        QTest::newRow("small file unchanged") << QByteArray("tiny") << QByteArray("tiny") << true;
    }

    void readSharesLikelyBytesOnlyWhileTheFileHoldsThem() {
        QFETCH(QByteArray, likely);
        QFETCH(QByteArray, onDisk);
        QFETCH(bool, shared);
        QTemporaryDir dir;
        const PathText path = pathIn(dir.path(), "p.jpg");
        writeBytes(path, onDisk);
        const FileContent content = readFileContent(path, likely);
        QVERIFY(content.readable);
        QCOMPARE(content.bytes, onDisk);
        QCOMPARE(content.bytes.isSharedWith(likely), shared);
    }

    void unreadableFilesGiveNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("folder") << "folder";
        QTest::newRow("fifo") << "fifo";
    }

    void unreadableFilesGiveNothing() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const PathText path = pathIn(dir.path(), "p.jpg");
        makeNonFile(path, kind);
        const QByteArray likely = randomBytes(pictureSize);
        QVERIFY(!openForReading(path).valid());
        const FileContent content = readFileContent(path, likely);
        QVERIFY(!content.readable);
        QVERIFY(content.bytes.isEmpty());
    }

    void fileOpenedBeforeAMoveIsReadAfterIt() {
        QTemporaryDir dir;
        const PathText path = pathIn(dir.path(), "p.jpg");
        const PathText moved = pathIn(dir.path(), "trashed.jpg");
        const QByteArray picture = randomBytes(pictureSize);
        writeBytes(path, picture);
        const FileDescriptor opened = openForReading(path);
        QVERIFY(opened.valid());
        QCOMPARE(std::rename(path.c_str(), moved.c_str()), 0);
        writeBytes(path, "another picture under the old name");
        const FileContent content = readFileContent(opened);
        QVERIFY(content.readable);
        QCOMPARE(content.bytes, picture);
    }

    // Buffers are reused for later reads: one still held anywhere must never be written over.
    void heldBytesStayIntactWhileOtherReadsReuseBuffers() {
        QTemporaryDir dir;
        std::vector<QByteArray> pictures;
        std::vector<PathText> paths;
        for (int i = 0; i < 12; ++i) {
            pictures.push_back(randomBytes(pictureSize + i * 1000, static_cast<quint32>(i)));
            paths.push_back(
                pathIn(dir.path(), ("p" + QByteArray::number(i) + ".jpg").toStdString()));
            writeBytes(paths.back(), pictures.back());
        }
        std::vector<ByteBuffer> held;
        for (int round = 0; round < 3; ++round) {
            for (std::size_t i = 0; i < paths.size(); ++i) {
                held.push_back(readWholeFile(paths[i]));
                if (held.size() > 4) {
                    held.erase(held.begin());
                }
                for (std::size_t h = 0; h < held.size(); ++h) {
                    const std::size_t read =
                        (i + paths.size() - (held.size() - 1 - h)) % paths.size();
                    QCOMPARE(held[h], pictures[read]);
                }
            }
        }
    }

    // A fresh buffer of this size costs more in page faults than the read itself.
    void aReleasedBufferIsReadIntoAgain() {
        QTemporaryDir dir;
        const PathText first = pathIn(dir.path(), "first.jpg");
        const PathText second = pathIn(dir.path(), "second.jpg");
        writeBytes(first, randomBytes(pictureSize, 1));
        writeBytes(second, randomBytes(pictureSize - 5000, 2));
        ByteBuffer bytes = readWholeFile(first);
        const char* buffer = bytes.constData();
        bytes = ByteBuffer();
        bytes = readWholeFile(second);
        QCOMPARE(bytes, bytesOf(second));
        QCOMPARE(bytes.constData(), buffer);
    }

    void concurrentReadsEachGetTheirOwnFile() {
        QTemporaryDir dir;
        std::vector<QByteArray> pictures;
        std::vector<PathText> paths;
        for (int i = 0; i < 4; ++i) {
            pictures.push_back(randomBytes(pictureSize - i * 4096, static_cast<quint32>(i)));
            paths.push_back(
                pathIn(dir.path(), ("p" + QByteArray::number(i) + ".jpg").toStdString()));
            writeBytes(paths.back(), pictures.back());
        }
        std::atomic<int> wrong{0};
        std::vector<std::thread> readers;
        for (std::size_t t = 0; t < paths.size(); ++t) {
            readers.emplace_back([&, t] {
                ByteBuffer previous;
                std::size_t previousIndex = 0;
                for (std::size_t round = 0; round < 40; ++round) {
                    const std::size_t i = (t + round) % paths.size();
                    // Every other read offers the previous bytes as the likely content.
                    const ByteBuffer bytes =
                        readWholeFile(paths[i], round % 2 == 0 ? previous : ByteBuffer());
                    const bool previousIntact = round == 0 || previous == pictures[previousIndex];
                    if (bytes != pictures[i] || !previousIntact) {
                        ++wrong;
                    }
                    // Moved in, not copy-assigned: Qt's copy assignment lets go of the old bytes
                    // inside Qt's library, out of ThreadSanitizer's sight.
                    previous = ByteBuffer(bytes);
                    previousIndex = i;
                }
            });
        }
        for (std::thread& reader : readers) {
            reader.join();
        }
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "test_whole_file.moc"
