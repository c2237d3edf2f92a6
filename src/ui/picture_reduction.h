#pragma once

#include <QImage>

// The cores a reduction may take. A picture that a person waits for takes them all; one
// reduced ahead takes one, and leaves the rest to the window system and the picture on show.
enum class Cores { all, one };

// The image reduced to the given size with a three-lobe Lanczos filter: detail finer than the
// new size can show becomes an even tone instead of false patterns, and what it can show stays
// sharp. Made for reductions; along a direction that grows, the same filter interpolates.
QImage reducedImage(const QImage& image, const QSize& size, Cores cores = Cores::all);
