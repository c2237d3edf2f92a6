#include "picture_view.h"

#include "decode_ahead.h"
#include "display_sync.h"
#include "picture_reduction.h"
#include "sorting/trace.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <utility>

namespace {

// A resize in steps (a dragged frame) decodes once it rests, not at every step.
constexpr int redecodeDelayMs = 60;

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

QImage decodeFitted(const QByteArray& bytes, const QSize& box) {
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
    return reducedImage(reader.read(), sideways ? fitted.transposed() : fitted);
}

QRect fittedPlace(const QSize& image, const QRect& area) {
    const QSize size = image.scaled(area.size(), Qt::KeepAspectRatio);
    return {area.x() + (area.width() - size.width()) / 2,
            area.y() + (area.height() - size.height()) / 2, size.width(), size.height()};
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    redecodeTimer_.setSingleShot(true);
    redecodeTimer_.setInterval(redecodeDelayMs);
    connect(&redecodeTimer_, &QTimer::timeout, this, &PictureView::decode);
}

void PictureView::setPictureBytes(const QByteArray& bytes) {
    bytes_ = bytes.isNull() ? QByteArray("") : bytes;
    // From now on every pixel is painted here: nothing beneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const double start = traceClockMs();
    decodedFor_ = deviceBox();
    std::optional<QImage> ready = takeDecodedAhead(bytes_, decodedFor_);
    const bool decodedAhead = ready.has_value();
    QImage image = decodedAhead ? std::move(*ready) : decodeFitted(bytes_, decodedFor_);
    traceLine(std::string("show decoded-ahead=") + (decodedAhead ? "yes" : "no") +
              " decode-ms=" + std::to_string(traceClockMs() - start));
    tracePaint_ = true;
    replaceImage(std::move(image));
}

void PictureView::setCoveredRight(int width) {
    coveredRight_ = std::max(0, width);
}

QSize PictureView::visibleSize() const {
    return {std::max(1, width() - coveredRight_), std::max(1, height())};
}

QSize PictureView::deviceBox() const {
    // Rounded as the window system rounds a window's size.
    return (QSizeF(visibleSize()) * devicePixelRatioF()).toSize().expandedTo({1, 1});
}

void PictureView::decode() {
    decodedFor_ = deviceBox();
    replaceImage(decodeFitted(bytes_, decodedFor_));
}

void PictureView::replaceImage(QImage image) {
    // Freed once the new picture is on screen, not on the way to it.
    const QImage previous = std::exchange(image_, std::move(image));
    // At once, not at the next update request: that waits a few milliseconds for more events.
    repaint();
    waitForDisplayServer();
}

void PictureView::resizeEvent(QResizeEvent* /*event*/) {
    // Shrunk too: a picture the painter reduced would show false patterns again.
    if (!bytes_.isEmpty() && deviceBox() != decodedFor_) {
        redecodeTimer_.start();
    }
}

void PictureView::paintEvent(QPaintEvent* /*event*/) {
    // A display that was never given a picture stays see-through.
    if (bytes_.isNull()) {
        return;
    }
    paintPicture();
    if (tracePaint_) {
        tracePaint_ = false;
        static bool firstPaint = true;
        traceLine(firstPaint ? "first-paint" : "paint-end");
        firstPaint = false;
    }
}

void PictureView::paintPicture() {
    QPainter painter(this);
    const QColor background = palette().color(QPalette::Window).darker(250);
    if (!image_.isNull()) {
        // Placed in device pixels, so that a picture decoded to fit is copied pixel for pixel:
        // any scaling by the painter would blur it or bring back false patterns.
        const qreal ratio = devicePixelRatioF();
        const QRect place = fittedPlace(image_.size(), QRect(QPoint(0, 0), deviceBox()));
        const QRectF shown(QPointF(place.topLeft()) / ratio, QSizeF(place.size()) / ratio);
        // Only the margins are filled: every pixel drawn twice is time before the picture.
        const QRect inside(QPoint(qCeil(shown.left()), qCeil(shown.top())),
                           QPoint(qFloor(shown.right()) - 1, qFloor(shown.bottom()) - 1));
        const QRegion margins = QRegion(rect()).subtracted(inside);
        for (const QRect& margin : margins) {
            painter.fillRect(margin, background);
        }
        // A picture smaller than the display is enlarged.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, place.size() != image_.size());
        painter.drawImage(shown, image_);
        return;
    }
    const QRect area = rect().adjusted(0, 0, -coveredRight_, 0);
    painter.fillRect(rect(), background);
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("无法显示这张图片（文件为空、已损坏或不是图片）"));
}
