/*
 * Checks several picture helpers. decodeFitted must turn encoded bytes into a picture no larger
 * than a box, turned upright by its EXIF orientation, or give a null image for bad bytes.
 * reducedImage must scale without changing flat colours and give the same pixels whatever cores it
 * may use. fittedPlace must centre a size in a rectangle. The helpers in the anonymous namespace
 * build the inputs: a red-and-blue picture, an EXIF-tagged copy of it and plain fills.
 */
#include "support/files.h"
#include "ui/picture_decode.h"
#include "ui/picture_reduction.h"
#include "ui/picture_view.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QTest>

namespace {

// Puts an EXIF block with the given orientation right after the JPEG's start marker.
QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation) {
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const char entry[] = {1,
                          0, // one entry
                          0x12,
                          0x01,
                          3,
                          0,
                          1,
                          0,
                          0,
                          0, // orientation, SHORT, 1
                          static_cast<char>(orientation),
                          0,
                          0,
                          0, // value
                          0,
                          0,
                          0,
                          0}; // no next IFD
    tiff.append(entry, sizeof entry);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two bytes, so it is the payload size plus 2, written
    // high byte first.
    const int length = payload.size() + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF));
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// The picture is 200 by 100, with the left half red and the right half blue, so the side that is
// red shows whether the decoder turned it.
QByteArray halvesPicture(const char* format) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            image.setPixel(x, y, qRgb(255, 0, 0));
        }
    }
    return encodedImage(image, format, 95);
}

QImage plain(QSize size, QImage::Format format, QRgb colour) {
    QImage image(size, format);
    image.fill(QColor::fromRgba(colour));
    return image;
}

// The bounds are loose, so JPEG's colour loss still counts as red while the blue half never does.
bool isReddish(QRgb pixel) {
    return qRed(pixel) > 200 && qBlue(pixel) < 60;
}

} // namespace

class TestPictureDecode : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void decodesPicturesFittedToTheBox_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");
        // A picture smaller than the box is kept at its size, not enlarged; a larger one is scaled
        // to fit, so 200x100 in a 100x100 box gives 100x50.
        QTest::newRow("jpeg kept small")
            << halvesPicture("JPG") << QSize(400, 400) << QSize(200, 100);
        QTest::newRow("png scaled down")
            << halvesPicture("PNG") << QSize(100, 100) << QSize(100, 50);
        QTest::newRow("bmp") << halvesPicture("BMP") << QSize(400, 400) << QSize(200, 100);
        // Orientation 6 turns the stored 200x100 a quarter turn to 100x200 before fitting; in a
        // 100x100 box that becomes 50x100.
        QTest::newRow("exif 6 upright")
            << withExifOrientation(halvesPicture("JPG"), 6) << QSize(400, 400) << QSize(100, 200);
        QTest::newRow("exif 6 scaled")
            << withExifOrientation(halvesPicture("JPG"), 6) << QSize(100, 100) << QSize(50, 100);
    }
    void decodesPicturesFittedToTheBox() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, box);
        const QImage image = decodeFitted(bytes, box);
        QTEST(image.size(), "expected");
        // The red half is on the left as stored, on top once turned upright.
        const bool upright = image.height() > image.width();
        QVERIFY(isReddish(image.pixel(upright ? image.width() / 2 : 2, 2)));
        QVERIFY(!isReddish(
            image.pixel(upright ? image.width() / 2 : image.width() - 3, image.height() - 3)));
    }

    void hugeJpegDecodesAtDisplaySize() {
        QImage huge(10000, 8000, QImage::Format_Grayscale8);
        huge.fill(128);
        const QByteArray bytes = encodedImage(huge, "JPG", 50);
        QVERIFY(!bytes.isEmpty());
        // Fitting 10000x8000 into 800x600, the height limits: 600 / 8000 = 0.075, and 10000 ×
        // 0.075 = 750.
        QCOMPARE(decodeFitted(bytes, QSize(800, 600)).size(), QSize(750, 600));
    }

    void badBytesGiveNoPictureQuickly_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero bytes") << QByteArray();
        QTest::newRow("random bytes") << randomBytes(4096);
        QTest::newRow("png claiming 100000 x 100000") << pngClaiming(100000, 100000);
        QTest::newRow("jpeg header only") << halvesPicture("JPG").left(20);
    }
    void badBytesGiveNoPictureQuickly() {
        QFETCH(QByteArray, bytes);
        QElapsedTimer timer;
        timer.start();
        // Each row must fail within five seconds, and a view given the same bytes must show its
        // placeholder.
        QVERIFY(decodeFitted(bytes, QSize(800, 600)).isNull());
        QVERIFY(timer.elapsed() < 5000);
        PictureView view;
        view.resize(300, 200);
        view.setPictureBytes(bytes);
        QVERIFY(view.showsPlaceholder());
    }

    void truncatedJpegNeverCrashes() {
        const QByteArray whole = pictureBytes("JPG", 300, 200, 5);
        const QImage image = decodeFitted(whole.left(whole.size() / 2), QSize(800, 600));
        // Half the bytes may decode to nothing or to a picture at the full 300x200 size; anything
        // else, or a crash, fails.
        QVERIFY(image.isNull() || image.size() == QSize(300, 200));
    }

    void reductionKeepsPlainAreasExact_data() {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QSize>("size");
        QTest::newRow("opaque") << plain({1000, 700}, QImage::Format_RGB32, qRgb(10, 200, 77))
                                << QSize(301, 207);
        QTest::newRow("half transparent")
            << plain({1000, 700}, QImage::Format_ARGB32, qRgba(200, 40, 90, 128))
            << QSize(301, 207);
        QTest::newRow("grey") << plain({999, 333}, QImage::Format_Grayscale8, qRgb(99, 99, 99))
                              << QSize(100, 33);
        // These rows shrink a single line only in width, and turn 640x10 into 64x30, so each axis
        // is scaled on its own, one of them upward.
        QTest::newRow("one line, narrowed")
            << plain({3000, 1}, QImage::Format_RGB32, qRgb(1, 2, 255)) << QSize(100, 1);
        QTest::newRow("taller, narrowed")
            << plain({640, 10}, QImage::Format_RGB32, qRgb(255, 0, 3)) << QSize(64, 30);
    }
    void reductionKeepsPlainAreasExact() {
        QFETCH(QImage, image);
        QFETCH(QSize, size);
        // Converting to ARGB32 lets pixel() be compared to one expected colour whatever format the
        // reduction returns.
        const QImage reduced = reducedImage(image, size).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(reduced.size(), size);
        // The colour as the filter holds it: premultiplied when transparent.
        const QRgb expected = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                  .convertToFormat(QImage::Format_ARGB32)
                                  .pixel(0, 0);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                QCOMPARE(reduced.pixel(x, y), expected);
            }
        }
    }

    void reductionGivesTheSamePixelsOnOneCoreAsOnAll() {
        // Large enough to be shared between two threads when it may take all cores.
        const QImage image = QImage::fromData(pictureBytes("PNG", 1300, 1000, 3));
        const QSize size(700, 539);
        const QImage shared = reducedImage(image, size, Cores::all);
        QCOMPARE(shared.size(), size);
        // QCOMPARE on two QImages compares size, format and pixels, so any difference where the
        // work is divided fails.
        QCOMPARE(reducedImage(image, size, Cores::one), shared);
    }

    void fittedPlaceCentresAndKeepsProportions() {
        // 200x100 in 400x400 scales by 2 to 400x200, centred at y = 100. 100x200 in a 400x100 rect
        // starting at x = 10 scales by 0.5 to 50x100, at x = 10 + (400 − 50) / 2 = 185.
        QCOMPARE(fittedPlace(QSize(200, 100), QRect(0, 0, 400, 400)), QRect(0, 100, 400, 200));
        QCOMPARE(fittedPlace(QSize(100, 200), QRect(10, 0, 400, 100)), QRect(185, 0, 50, 100));
    }
};

// QTEST_MAIN builds an application, which PictureView needs as a widget.
QTEST_MAIN(TestPictureDecode)
#include "test_picture_decode.moc"
