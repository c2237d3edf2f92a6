#include "picture_view.h"

#include "decode_ahead.h"
#include "display_sync.h"
#include "sorting/trace.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace {

// A resize in steps (a dragged frame) decodes once it rests, not at every step.
constexpr int redecodeDelayMs = 60;

bool turnsSideways(QImageIOHandler::Transformations transformation) {
    return (transformation & QImageIOHandler::TransformationRotate90) != 0;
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
    if (stored.isValid()) {
        // The scaled size applies before the rotation, so fit the stored picture to the box
        // turned the same way.
        const QSize target = turnsSideways(reader.transformation()) ? box.transposed() : box;
        if (stored.width() > target.width() || stored.height() > target.height()) {
            reader.setScaledSize(stored.scaled(target, Qt::KeepAspectRatio).expandedTo({1, 1}));
        }
    }
    return reader.read();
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
    std::optional<QImage> ready = takeDecodedAhead(bytes_, visibleSize());
    const bool decodedAhead = ready.has_value();
    decodedFor_ = visibleSize();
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

void PictureView::decode() {
    decodedFor_ = visibleSize();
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
    const QSize visible = visibleSize();
    const bool grew =
        visible.width() > decodedFor_.width() || visible.height() > decodedFor_.height();
    if (!bytes_.isEmpty() && grew) {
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
    const QRect area = rect().adjusted(0, 0, -coveredRight_, 0);
    if (!image_.isNull()) {
        // Only the margins are filled: every pixel drawn twice is time before the picture.
        const QRect place = fittedPlace(image_.size(), area);
        const QRegion margins = QRegion(rect()).subtracted(place);
        for (const QRect& margin : margins) {
            painter.fillRect(margin, background);
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(place, image_);
        return;
    }
    painter.fillRect(rect(), background);
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("无法显示这张图片（文件为空、已损坏或不是图片）"));
}
