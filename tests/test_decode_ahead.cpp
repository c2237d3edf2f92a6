#include "sorting/sort_state.h"
#include "support/files.h"
#include "ui/decode_ahead.h"
#include "ui/picture_view.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

namespace {

QImage noise(int width, int height, quint32 seed = 7) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = random.generate();
        }
    }
    return image;
}

} // namespace

class TestDecodeAhead : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void pictureIsHandedOutOnlyForItsOwnBytesAndBox() {
        const QSize box(200, 100);
        setDecodeAheadBox(box);
        const QByteArray bytes = pictureBytes("PNG", 400, 200, 1);
        decodeAhead(bytes);
        QVERIFY(!takeDecodedAhead(bytes, QSize(300, 100)));
        QByteArray changed = bytes;
        changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 1);
        QVERIFY(!takeDecodedAhead(changed, box));
        const std::optional<QImage> image =
            takeDecodedAhead(QByteArray(bytes.constData(), bytes.size()), box);
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(200, 100));
        QVERIFY(!takeDecodedAhead(bytes, box));
    }

    // The pictures read ahead and the one about to be shown, no more.
    void onlyThePicturesAheadAreKept() {
        const QSize box(64, 48);
        setDecodeAheadBox(box);
        std::vector<QByteArray> pictures;
        for (int seed = 1; seed <= picturesAhead + 2; ++seed) {
            pictures.push_back(pictureBytes("PNG", 64, 48, seed));
            decodeAhead(pictures.back());
        }
        QVERIFY(!takeDecodedAhead(pictures[0], box));
        for (std::size_t kept = 1; kept < pictures.size(); ++kept) {
            QVERIFY(takeDecodedAhead(pictures[kept], box));
        }
    }

    void aNewSizeLetsGoOfPicturesForTheOldOne() {
        const QByteArray bytes = pictureBytes("PNG", 64, 48, 7);
        setDecodeAheadBox(QSize(64, 48));
        decodeAhead(bytes);
        setDecodeAheadBox(QSize(32, 24));
        setDecodeAheadBox(QSize(64, 48));
        QVERIFY(!takeDecodedAhead(bytes, QSize(64, 48)));
    }

    void aPictureDecodedAgainForTheSameBoxIsKeptOnce() {
        const QSize box(64, 48);
        setDecodeAheadBox(box);
        const QByteArray first = pictureBytes("PNG", 64, 48, 1);
        const QByteArray second = pictureBytes("PNG", 64, 48, 2);
        decodeAhead(first);
        decodeAhead(second);
        decodeAhead(QByteArray(second.constData(), second.size()));
        QVERIFY(takeDecodedAhead(first, box));
        QVERIFY(takeDecodedAhead(second, box));
        QVERIFY(!takeDecodedAhead(second, box));
    }

    void pictureBeingDecodedIsWaitedFor() {
        // Decoded at full size: a reduced decode of it is over in moments, under ThreadSanitizer
        // before it is asked for, but this one is still under way then.
        const QSize box(4000, 3000);
        setDecodeAheadBox(box);
        const QByteArray bytes = encodedImage(noise(4000, 3000), "JPG", 95);
        std::thread reader([&bytes] { decodeAhead(bytes); });
        QTest::qWait(30);
        bool waited = false;
        const std::optional<QImage> image =
            takeDecodedAhead(QByteArray(bytes.constData(), bytes.size()), box, &waited);
        reader.join();
        QVERIFY(image);
        QVERIFY(waited);
        QCOMPARE(image->size(), QSize(4000, 3000).scaled(box, Qt::KeepAspectRatio));
        QVERIFY(!takeDecodedAhead(pictureBytes("JPG", 64, 48, 5), box));
    }

    // Each key hands over every picture read ahead again, so a burst finds several threads for
    // the same picture waiting for a core. One of them passed by as needless must not take the
    // freed core's wake-up with it: the picture waiting behind it would wait for ever.
    void everyPictureHandedOverInABurstIsDecoded() {
        // Decoded at full size: long enough that the threads handed over meanwhile wait.
        const QSize box(4000, 3000);
        setDecodeAheadBox(box);
        const auto slowPicture = [](quint32 seed) {
            return encodedImage(noise(4000, 3000, seed), "JPG", 95);
        };
        const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
        std::vector<QByteArray> busy;
        for (std::size_t core = 0; core < cores; ++core) {
            busy.push_back(slowPicture(static_cast<quint32>(core) + 1));
        }
        const QByteArray again = slowPicture(0);
        const QByteArray last = pictureBytes("PNG", 64, 48, 9);
        // Shared: a thread left waiting outlives the test.
        const auto unfinished = std::make_shared<std::atomic<int>>(0);
        const auto handOver = [unfinished](const QByteArray& bytes) {
            ++*unfinished;
            std::thread([bytes, unfinished] {
                decodeAhead(bytes);
                --*unfinished;
            }).detach();
            QTest::qWait(5); // the threads wait for a core in the order they came
        };
        for (const QByteArray& bytes : busy) {
            handOver(bytes);
        }
        for (int time = 0; time < 3; ++time) {
            handOver(again);
        }
        handOver(last);
        QTRY_COMPARE_WITH_TIMEOUT(unfinished->load(), 0, 30000);
        QVERIFY(takeDecodedAhead(last, box));
    }

    // A burst hands over pictures faster than the cores decode them: those waiting for a core
    // are the latest handed over, as many as are kept, and the ones passed by give way with
    // their bytes.
    void aBurstWaitsWithNoMorePicturesThanAreKept() {
        const QSize box(4000, 3000);
        setDecodeAheadBox(box);
        const QByteArray slow = encodedImage(noise(4000, 3000, 11), "JPG", 95);
        const auto busy = std::make_shared<std::atomic<int>>(0);
        const auto waiting = std::make_shared<std::atomic<int>>(0);
        const auto handOver = [](const QByteArray& bytes,
                                 const std::shared_ptr<std::atomic<int>>& unfinished) {
            ++*unfinished;
            std::thread([bytes, unfinished] {
                decodeAhead(bytes);
                --*unfinished;
            }).detach();
        };
        const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
        for (int core = 0; core < cores; ++core) {
            handOver(slow + QByteArray::number(core), busy); // a JPEG's trailer is ignored
        }
        QTest::qWait(30);
        std::vector<QByteArray> burst;
        for (int seed = 1; seed <= 3 * (picturesAhead + 1); ++seed) {
            burst.push_back(pictureBytes("PNG", 64, 48, 100 + seed));
            handOver(burst.back(), waiting);
            handOver(burst.back(), waiting);
        }
        // The pictures beyond those kept give way while the cores are busy (here in some 50 ms;
        // under a sanitizer on a loaded machine their threads took longer than 100 ms to end):
        // wait for that, or for the cores to be free again, whichever comes first. Cores busy
        // for 100 ms with the burst still waiting is a burst that did not give way (without the
        // giving way, the cores were free again after 150 to 200 ms, the burst still there).
        QElapsedTimer held;
        held.start();
        QTRY_VERIFY_WITH_TIMEOUT(waiting->load() <= picturesAhead + 1 || busy->load() != cores,
                                 30000);
        if (waiting->load() > picturesAhead + 1 || busy->load() != cores) {
            QVERIFY2(held.elapsed() < 100, "the burst held more pictures than are kept");
            QSKIP("the cores were free again too soon to see the burst wait");
        }
        QTRY_COMPARE_WITH_TIMEOUT(busy->load() + waiting->load(), 0, 30000);
        QVERIFY2(!takeDecodedAhead(burst.front(), box), "a picture passed by was decoded");
    }

    void displayShowsThePictureDecodedAhead() {
        PictureView view;
        view.resize(160, 120);
        setDecodeAheadBox(view.deviceBox());
        const QByteArray bytes = pictureBytes("JPG", 640, 480, 4);
        decodeAhead(bytes);
        view.setPictureBytes(bytes);
        QVERIFY(!takeDecodedAhead(bytes, view.deviceBox()));
        QCOMPARE(view.image().size(), QSize(160, 120));
    }
};

QTEST_MAIN(TestDecodeAhead)
#include "test_decode_ahead.moc"
