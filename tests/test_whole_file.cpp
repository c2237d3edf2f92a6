#include "files/directory_listing.h"
#include "files/disk_calls.h"
#include "files/leftover_copies.h"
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

} // namespace

class TestWholeFile : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // What a crash left while a copy was written under a temporary name goes; a copy that a
    // living writer still holds, one written to lately (another computer's, on a share, whose
    // lock is not seen here), and every other name, stay.
    void onlyAbandonedCopiesAreRemoved() {
        QTemporaryDir dir;
        const PathText folder = dir.path().toStdString();
        for (const char* name : {".picsort-abc123", ".picsort-held00", ".picsort-toolong",
                                 ".picsort-", "photo.jpg", "picsort-abc123"}) {
            writeBytes(pathIn(dir.path(), name), name);
            QVERIFY(setModificationTime(pathIn(dir.path(), name), {time(nullptr) - 3600, 0}));
        }
        writeBytes(pathIn(dir.path(), ".picsort-under0"), "being written elsewhere");
        const int held = open(pathIn(dir.path(), ".picsort-held00").c_str(), O_RDONLY | O_CLOEXEC);
        QCOMPARE(flock(held, LOCK_EX), 0);

        QCOMPARE(removeLeftoverCopies(regularFilesIn(folder)), 1);
        close(held);

        QCOMPARE(namesIn(folder),
                 (std::vector<std::string>{".picsort-", ".picsort-held00", ".picsort-toolong",
                                           ".picsort-under0", "photo.jpg", "picsort-abc123"}));
    }

    // A read is trusted later, by the file's times alone, only where any later write would move
    // them: the file held still while it was read and was last changed a clock tick before.
    void readIsSteadyOnlyForASettledFile() {
        QTemporaryDir dir;
        const PathText settled = pathIn(dir.path(), "settled.jpg");
        const PathText fresh = pathIn(dir.path(), "fresh.jpg");
        writeBytes(settled, randomBytes(pictureSize));
        QTest::qSleep(2100);
        writeBytes(fresh, randomBytes(pictureSize, 2));
        for (const auto& [path, steady] : {std::pair{settled, true}, std::pair{fresh, false}}) {
            const FileContent content = readFileContent(path);
            QVERIFY(content.readable);
            QCOMPARE(content.bytes, bytesOf(path));
            QCOMPARE(content.steady, steady);
            QVERIFY(content.file.untouchedSince(identityBehind(path)));
        }
        // Rewritten in place with bytes of the same size, in the same second.
        const FileIdentity before = identityBehind(settled);
        writeBytes(settled, randomBytes(pictureSize, 3));
        QVERIFY(identityBehind(settled).sameFile(before));
        QVERIFY(!identityBehind(settled).untouchedSince(before));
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
        QVERIFY(!openForReading(path).valid());
        const FileContent content = readFileContent(path);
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
                    const ByteBuffer bytes = readWholeFile(paths[i]);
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
