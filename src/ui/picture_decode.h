#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include "picture_reduction.h"

// Decodes a JPEG, PNG or BMP held in memory, upright by its EXIF orientation and reduced with
// a filter to fit the box if larger (the JPEG decoder first scales while it decodes, so
// pictures of any pixel count show). A null image when the bytes are not a picture it can
// decode.
QImage decodeFitted(const QByteArray& bytes, const QSize& box, Cores cores = Cores::all);
