#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// Pictures decoded on the read-ahead's thread at the size the display shows them, so that a
// key brings the next picture on screen without a decode. A picture is only ever handed out
// for the very bytes it was decoded from, so a file that changed since is decoded anew.

// The size the display fills now; read by the read-ahead threads.
void setDecodeAheadBox(const QSize& box);
// The read-ahead listener: decodes the bytes and keeps the picture (as many as are read ahead,
// and the one about to be shown). Decodes run side by side, one per core; of the pictures
// waiting for a core, only as many as are kept and latest handed over wait on.
void decodeAhead(const QByteArray& bytes);
// The picture decoded ahead from these bytes for this box, if there is one; it is taken. One
// that is being decoded right now is waited for, and `waited` says so: such a picture was not
// ready when it was wanted.
std::optional<QImage> takeDecodedAhead(const QByteArray& bytes, const QSize& box,
                                       bool* waited = nullptr);
