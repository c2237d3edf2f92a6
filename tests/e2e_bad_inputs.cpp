#include "support/files.h"
#include "support/x_session.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

enum class Entry { file, linkToPicture, danglingLink, fifo, socket };
enum class Damage { none, removed, changed };

void makeSocket(const PathText& path) {
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    QVERIFY(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    close(sock);
}

} // namespace

Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Damage)

// Strange names, strange files and bad pictures, each in a picture directory beside a normal
// picture, sorted with the keypad as a person would.
class E2eBadInputs : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(session.ready(), "Xvfb did not start");
        QVERIFY(session.xdotool({"key", "77"})); // NumLock on
    }

    void eachBadInputIsShownOrSkippedAndNothingIsLost_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Damage>("damage");
        // What the program queues, in its order: the pictures by their extension, in name order
        // with case ignored; no FIFO, socket or dangling link.
        QTest::addColumn<QByteArrayList>("queued");
        const QByteArray picture = pictureBytes("JPG", 200, 150, 9);
        QTest::newRow("name not utf-8")
            << QByteArray("\xd5\xd5\xff.jpg") << Entry::file << picture << Damage::none
            << QByteArrayList{"normal.png", "\xd5\xd5\xff.jpg"};
        QTest::newRow("newline in name")
            << QByteArray("a\nb.jpg") << Entry::file << picture << Damage::none
            << QByteArrayList{"a\nb.jpg", "normal.png"};
        QTest::newRow("leading dot") << QByteArray(".hidden.jpg") << Entry::file << picture
                                     << Damage::none << QByteArrayList{".hidden.jpg", "normal.png"};
        QTest::newRow("leading dash") << QByteArray("-n.jpg") << Entry::file << picture
                                      << Damage::none << QByteArrayList{"-n.jpg", "normal.png"};
        QTest::newRow("255 bytes")
            << QByteArray(251, 'x') + ".jpg" << Entry::file << picture << Damage::none
            << QByteArrayList{"normal.png", QByteArray(251, 'x') + ".jpg"};
        QTest::newRow("link to a picture")
            << QByteArray("link.jpg") << Entry::linkToPicture << picture << Damage::none
            << QByteArrayList{"link.jpg", "normal.png"};
        QTest::newRow("dangling link")
            << QByteArray("dangling.jpg") << Entry::danglingLink << QByteArray() << Damage::none
            << QByteArrayList{"normal.png"};
        QTest::newRow("fifo") << QByteArray("fifo.jpg") << Entry::fifo << QByteArray()
                              << Damage::none << QByteArrayList{"normal.png"};
        QTest::newRow("socket") << QByteArray("socket.jpg") << Entry::socket << QByteArray()
                                << Damage::none << QByteArrayList{"normal.png"};
        QTest::newRow("zero bytes") << QByteArray("zero.jpg") << Entry::file << QByteArray()
                                    << Damage::none << QByteArrayList{"normal.png", "zero.jpg"};
        QTest::newRow("random bytes")
            << QByteArray("random.png") << Entry::file << randomBytes(5000) << Damage::none
            << QByteArrayList{"normal.png", "random.png"};
        QTest::newRow("truncated jpeg")
            << QByteArray("cut.jpg") << Entry::file << picture.left(picture.size() / 2)
            << Damage::none << QByteArrayList{"cut.jpg", "normal.png"};
        QTest::newRow("png claiming 100000 x 100000")
            << QByteArray("claims.png") << Entry::file << pngClaiming(100000, 100000)
            << Damage::none << QByteArrayList{"claims.png", "normal.png"};
        QImage huge(20000, 20000, QImage::Format_Mono);
        huge.fill(1);
        QTest::newRow("20000 x 20000 png")
            << QByteArray("huge.png") << Entry::file << encodedImage(huge, "PNG") << Damage::none
            << QByteArrayList{"huge.png", "normal.png"};
        QImage large(10000, 8000, QImage::Format_Grayscale8);
        large.fill(90);
        QTest::newRow("10000 x 8000 jpeg")
            << QByteArray("large.jpg") << Entry::file << encodedImage(large, "JPG", 50)
            << Damage::none << QByteArrayList{"large.jpg", "normal.png"};
        QTest::newRow("removed before the key")
            << QByteArray("gone.jpg") << Entry::file << picture << Damage::removed
            << QByteArrayList{"gone.jpg", "normal.png"};
        QTest::newRow("changed before the key")
            << QByteArray("changed.jpg") << Entry::file << picture << Damage::changed
            << QByteArrayList{"changed.jpg", "normal.png"};
    }
    void eachBadInputIsShownOrSkippedAndNothingIsLost() {
        QFETCH(QByteArray, name);
        QFETCH(Entry, entry);
        QFETCH(QByteArray, bytes);
        QFETCH(Damage, damage);
        PicsortRun run(session, {"kept"});
        const PathText directory = run.pictureDirectory().toStdString();
        const PathText bad = directory + "/" + name.toStdString();
        const PathText outside = run.pictureDirectory().toStdString() + "/../outside.jpg";
        switch (entry) {
        case Entry::file:
            writeBytes(bad, bytes);
            break;
        case Entry::linkToPicture:
            writeBytes(outside, bytes);
            QVERIFY(symlink("../outside.jpg", bad.c_str()) == 0);
            break;
        case Entry::danglingLink:
            QVERIFY(symlink("missing.jpg", bad.c_str()) == 0);
            break;
        case Entry::fifo:
            QVERIFY(mkfifo(bad.c_str(), 0644) == 0);
            break;
        case Entry::socket:
            makeSocket(bad);
            break;
        }
        const QByteArray normal = pictureBytes("PNG", 120, 90, 3);
        writeBytes(directory + "/normal.png", normal);
        QFETCH(QByteArrayList, queued);
        TextList queue;
        for (const QByteArray& queuedName : queued) {
            queue.push_back(directory + "/" + queuedName.toStdString());
        }

        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(run.pictureDirectory()));
        if (damage == Damage::removed) {
            QVERIFY(unlink(queue.front().c_str()) == 0);
        } else if (damage == Damage::changed) {
            writeBytes(queue.front(), "now something else");
        }
        std::vector<QByteArray> before;
        for (const PathText& path : queue) {
            before.push_back(bytesOf(path));
        }

        // A picture that cannot be filed is reported once its filing has ended, while later
        // pictures are already on show; the report takes the keys until Enter closes it, so a
        // key pressed while it was up is pressed again.
        const auto closeReports = [&] {
            while (const unsigned long box = session.waitForWindow(QStringLiteral("信息："), 50)) {
                session.focus(box);
                QVERIFY(session.xdotool({"key", "Return"}));
                QTest::qWait(100);
            }
        };
        for (std::size_t i = 0; i < queue.size() && run.running(); ++i) {
            const QString next = QStringLiteral("[%1\\%2]").arg(i + 1).arg(queue.size());
            for (int attempt = 0; attempt < 5 && run.running() && !session.windowExists(next);
                 ++attempt) {
                closeReports();
                QVERIFY(session.xdotool({"key", "87"})); // keypad 1
                QElapsedTimer timer;
                timer.start();
                while (run.running() && !session.windowExists(next) && timer.elapsed() < 1000) {
                    QTest::qWait(20);
                }
            }
        }
        QElapsedTimer ending;
        ending.start();
        while (run.running() && ending.elapsed() < 5000) {
            closeReports();
        }
        QCOMPARE(run.waitForExit(), 0);
        recordFigure(QStringLiteral("bad input %1: first picture after %2 ms, ended normally")
                         .arg(QString::fromUtf8(QTest::currentDataTag()))
                         .arg(run.msToFirstPicture()));

        const PathText kept = run.saveFolder("kept").toStdString();
        for (std::size_t i = 0; i < queue.size(); ++i) {
            const PathText filed = kept + queue[i].substr(queue[i].rfind('/'));
            const bool handled =
                !QFile::exists(QFile::decodeName(QByteArray::fromStdString(queue[i]))) &&
                bytesOf(filed) == before[i];
            const bool untouched = bytesOf(queue[i]) == before[i];
            const bool vanished =
                damage == Damage::removed && i == 0 &&
                !QFile::exists(QFile::decodeName(QByteArray::fromStdString(filed)));
            QVERIFY2(handled || untouched || vanished, queue[i].c_str());
        }
        if (entry == Entry::fifo || entry == Entry::socket || entry == Entry::danglingLink) {
            struct stat status {};
            QVERIFY(lstat(bad.c_str(), &status) == 0);
        }
        if (entry == Entry::linkToPicture) {
            QCOMPARE(bytesOf(outside), bytes);
        }
    }

    // How fast is bench/run's to say; here, that the first picture comes and nothing is lost.
    void hundredThousandEntriesShowTheFirstPictureAndKeepEveryFile() {
        PicsortRun run(session, {"kept"});
        const PathText directory = run.pictureDirectory().toStdString();
        const QByteArray small = pictureBytes("JPG", 32, 24, 5);
        for (int i = 0; i < 100000; ++i) {
            writeBytes(directory + "/f" + std::to_string(i) + ".jpg", small);
        }
        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(run.pictureDirectory()));
        recordFigure(QStringLiteral("bad input 100,000 entries: first picture after %1 ms")
                         .arg(run.msToFirstPicture()));
        session.requestClose(run.mainWindow());
        QCOMPARE(run.waitForExit(), 0);
        QCOMPARE(namesIn(directory).size(), std::size_t{100000});
    }

  private:
    XSession session;
};

QTEST_GUILESS_MAIN(E2eBadInputs)
#include "e2e_bad_inputs.moc"
