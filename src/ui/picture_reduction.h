#pragma once

#include <QImage>

// The image reduced to the given size with a three-lobe Lanczos filter: detail finer than the
// new size can show becomes an even tone instead of false patterns, and what it can show stays
// sharp. Made for reductions; along a direction that grows, the same filter interpolates.
QImage reducedImage(const QImage& image, const QSize& size);
