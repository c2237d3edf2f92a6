#include "support/files.h"
#include "ui/decode_ahead.h"
#include "ui/picture_view.h"

#include <QTest>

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

    void atMostTwoPicturesAreKept() {
        const QSize box(64, 48);
        setDecodeAheadBox(box);
        std::vector<QByteArray> pictures;
        for (int seed = 1; seed <= 3; ++seed) {
            pictures.push_back(pictureBytes("PNG", 64, 48, seed));
            decodeAhead(pictures.back());
        }
        QVERIFY(!takeDecodedAhead(pictures[0], box));
        QVERIFY(takeDecodedAhead(pictures[1], box));
        QVERIFY(takeDecodedAhead(pictures[2], box));
    }

    void displayShowsThePictureDecodedAhead() {
        PictureView view;
        view.resize(160, 120);
        setDecodeAheadBox(view.visibleSize());
        const QByteArray bytes = pictureBytes("JPG", 640, 480, 4);
        decodeAhead(bytes);
        view.setPictureBytes(bytes);
        QVERIFY(!takeDecodedAhead(bytes, view.visibleSize()));
        QCOMPARE(view.image().size(), QSize(160, 120));
    }
};

QTEST_MAIN(TestDecodeAhead)
#include "test_decode_ahead.moc"
