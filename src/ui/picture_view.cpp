#include "picture_view.h"

#include "decode_ahead.h"
#include "display_sync.h"
#include "picture_decode.h"
#include "sorting/trace.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <utility>

namespace {

// A resize in steps (a dragged frame) decodes once it rests, not at every step.
constexpr int redecodeDelayMs = 60;

} // namespace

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
    redecodeTimer_.stop();
    decodedFor_ = deviceBox();
    bool waited = false;
    std::optional<QImage> ready = takeDecodedAhead(bytes_, decodedFor_, &waited);
    const bool decodedAhead = ready.has_value() && !waited;
    QImage image = ready ? std::move(*ready) : decodeFitted(bytes_, decodedFor_);
    // A picture whose decode was still under way was not ready: it counts as a miss.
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
    // A show since the resize, or a resize back, left nothing to decode again.
    if (deviceBox() == decodedFor_) {
        return;
    }
    decodedFor_ = deviceBox();
    replaceImage(decodeFitted(bytes_, decodedFor_));
    Q_EMIT refittedToNewSize();
}

void PictureView::replaceImage(QImage image) {
    // Freed once the new picture is on screen, not on the way to it.
    const QImage previous = std::exchange(image_, std::move(image));
    // At once, not at the next update request: that waits a few milliseconds for more events.
    repaint();
    waitForDisplayServer();
}

void PictureView::redecodeAtRestIfBoxChanged() {
    // Shrunk too: a picture the painter reduced would show false patterns again.
    if (!bytes_.isEmpty() && deviceBox() != decodedFor_) {
        redecodeTimer_.start();
    }
}

void PictureView::resizeEvent(QResizeEvent* /*event*/) {
    redecodeAtRestIfBoxChanged();
}

void PictureView::paintEvent(QPaintEvent* /*event*/) {
    // A display that was never given a picture stays see-through.
    if (bytes_.isNull()) {
        return;
    }
    // A window moved to a screen of another scale is painted again without being resized.
    if (!redecodeTimer_.isActive()) {
        redecodeAtRestIfBoxChanged();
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
