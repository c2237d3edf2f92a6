#include "picture_decode.h"

#include <QBuffer>
#include <QImageReader>

namespace {

// How much larger than the fitted size the JPEG decoder leaves a picture for the filter. The
// decoder keeps detail up to the finest its size can hold at full contrast; the filter fades
// out detail over a band reaching about 1.3 times the finest the fitted size can hold, so
// at 1.4 times the decoder's finest detail is gone and the false patterns with it. With less
// they come back; more decodes slower.
constexpr double decoderMargin = 1.4;

bool turnsSideways(QImageIOHandler::Transformations transformation) {
    return (transformation & QImageIOHandler::TransformationRotate90) != 0;
}

// As large as fits in the box, never enlarged.
QSize fittedSize(const QSize& stored, const QSize& box) {
    if (stored.width() <= box.width() && stored.height() <= box.height()) {
        return stored;
    }
    return stored.scaled(box, Qt::KeepAspectRatio).expandedTo({1, 1});
}

// The JPEG decoder reduces by eighths as it decodes, cheaply (it drops the finest frequencies
// of each block); it stops short of the fitted size by the margin above.
QSize jpegDecodeSize(const QSize& stored, const QSize& fitted) {
    for (int eighths = 1; eighths < 8; ++eighths) {
        const QSize decoded(stored.width() * eighths / 8, stored.height() * eighths / 8);
        if (decoded.width() >= decoderMargin * fitted.width() &&
            decoded.height() >= decoderMargin * fitted.height()) {
            // Rounded down: the decoder chooses its eighths from the ratio of the sizes, and
            // a size rounded up would make it choose the next larger.
            return decoded;
        }
    }
    return stored;
}

} // namespace

QImage decodeFitted(const QByteArray& bytes, const QSize& box, Cores cores) {
    if (bytes.isEmpty() || box.isEmpty()) {
        return {};
    }
    QByteArray shared = bytes;
    QBuffer buffer(&shared);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid()) {
        return reader.read();
    }
    // The decoder's scaling applies before the rotation, so fit the stored picture to the box
    // turned the same way.
    const bool sideways = turnsSideways(reader.transformation());
    const QSize fitted = fittedSize(stored, sideways ? box.transposed() : box);
    if (fitted == stored) {
        return reader.read();
    }
    if (reader.format() == "jpeg") {
        reader.setScaledSize(jpegDecodeSize(stored, fitted));
    }
    return reducedImage(reader.read(), sideways ? fitted.transposed() : fitted, cores);
}
