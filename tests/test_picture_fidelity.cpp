// The picture on screen against ImageMagick's reduction of the same file to the same device
// size. Run once at scale 1 and once under QT_SCALE_FACTOR=2 (a second ctest entry).
#include "support/files.h"
#include "ui/picture_view.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// The picture area of the main window at its first size.
const QSize firstSize(712, 522);

QImage stripes() {
    QImage image(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = (x / 4) % 2 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        }
    }
    return image;
}

bool runConvert(const QStringList& arguments) {
    QProcess convert;
    convert.start(QStringLiteral("convert"), arguments);
    return convert.waitForFinished(120000) && convert.exitStatus() == QProcess::NormalExit &&
           convert.exitCode() == 0;
}

double greyDeviation(const QImage& image) {
    double sum = 0;
    double squares = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double grey = qGray(image.pixel(x, y));
            sum += grey;
            squares += grey * grey;
        }
    }
    const double count = double(image.width()) * image.height();
    const double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

double psnr(const QImage& a, const QImage& b) {
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                squares += double(d) * d;
            }
        }
    }
    const double meanSquare = squares / (3.0 * a.width() * a.height());
    return meanSquare == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / meanSquare);
}

} // namespace

class TestPictureFidelity : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        writeBytes(path("stripes.png").toStdString(), encodedImage(stripes(), "PNG"));
        writeBytes(path("stripes.jpg").toStdString(), encodedImage(stripes(), "JPG", 95));
        // Smooth shapes with grain as fine as the pixels: a shift by a pixel, or a picture enlarged
        // from fewer pixels, costs it several decibels.
        QVERIFY2(runConvert({"-size", "3000x2000", "-seed", "7", "plasma:fractal", "-attenuate",
                             "1", "+noise", "Gaussian", path("photo.png")}),
                 "ImageMagick's convert is needed (scripts/setup installs it)");
        QVERIFY(runConvert({path("photo.png"), "-quality", "90", path("photo.jpg")}));
    }

    void pictureOnScreenIsAFaithfulReduction_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("viewSize");
        // Stripes are judged by their contrast, which false patterns raise and a picture
        // enlarged from fewer pixels lowers; a photo by how close it comes. Both must stand
        // where the reference does: stripes out of place by a pixel fall far below 25 dB.
        QTest::addColumn<bool>("finelyDetailed");
        QTest::addColumn<double>("leastPsnr");
        QTest::newRow("stripes png") << "stripes.png" << firstSize << true << 25.0;
        QTest::newRow("stripes jpeg") << "stripes.jpg" << firstSize << true << 25.0;
        // At scale 1 the JPEG decoder's scaling leaves the least room above the fitted size;
        // at scale 1.5 the display's size in device pixels is rounded.
        QTest::newRow("stripes jpeg, decoder's margin least")
            << "stripes.jpg" << QSize(803, 600) << true << 25.0;
        QTest::newRow("photo png") << "photo.png" << firstSize << false << 32.0;
        QTest::newRow("photo jpeg") << "photo.jpg" << firstSize << false << 32.0;
    }
    void pictureOnScreenIsAFaithfulReduction() {
        QFETCH(QString, name);
        QFETCH(QSize, viewSize);
        QFETCH(bool, finelyDetailed);
        QFETCH(double, leastPsnr);
        const QByteArray bytes = bytesOf(path(name).toStdString());
        PictureView view;
        view.resize(viewSize);
        view.setPictureBytes(bytes);
        const QImage screen = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QSize shown = QSize(3000, 2000).scaled(screen.size(), Qt::KeepAspectRatio);
        // Decoded to the screen's own pixels, so that it is copied, not stretched.
        QCOMPARE(view.image().size(), shown);
        const QImage onScreen = screen.copy(QRect(
            QPoint((screen.width() - shown.width()) / 2, (screen.height() - shown.height()) / 2),
            shown));

        const QString reference = path(QStringLiteral("reference-%1x%2-%3.png")
                                           .arg(shown.width())
                                           .arg(shown.height())
                                           .arg(name));
        QVERIFY(runConvert({path(name), "-resize",
                            QStringLiteral("%1x%2!").arg(shown.width()).arg(shown.height()),
                            reference}));
        const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(expected.size(), onScreen.size());

        const double contrast = greyDeviation(onScreen);
        const double expectedContrast = greyDeviation(expected);
        const double signalToNoise = psnr(onScreen, expected);
        qInfo("%s at %dx%d device pixels: contrast %.1f, reference's %.1f, PSNR %.1f dB",
              qPrintable(name), shown.width(), shown.height(), contrast, expectedContrast,
              signalToNoise);
        if (finelyDetailed) {
            QVERIFY2(
                std::abs(contrast - expectedContrast) <= 0.2 * expectedContrast,
                qPrintable(
                    QStringLiteral("contrast %1 against %2").arg(contrast).arg(expectedContrast)));
        }
        QVERIFY2(signalToNoise >= leastPsnr,
                 qPrintable(QStringLiteral("PSNR %1 dB").arg(signalToNoise)));
    }

  private:
    QString path(const QString& name) const { return folder_.filePath(name); }

    QTemporaryDir folder_;
};

QTEST_MAIN(TestPictureFidelity)
#include "test_picture_fidelity.moc"
