#include "sorting/sort_state.h"
#include "support/files.h"
#include "ui/decode_ahead.h"
#include "ui/picture_view.h"

#include <QRandomGenerator>
#include <QTest>
#include <thread>

namespace {

QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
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
        const QSize box(480, 320);
        setDecodeAheadBox(box);
        // Long enough to decode that it is still under way when it is asked for.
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
