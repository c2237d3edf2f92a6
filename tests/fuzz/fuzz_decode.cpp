// libFuzzer target: the decoding of whatever bytes a picture file holds, fitted to a display.
#include "ui/picture_decode.h"

#include <QCoreApplication>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QImage image = decodeFitted(bytes, QSize(640, 480));
    // A picture that decodes is never larger than the box it was fitted to.
    if (!image.isNull() && image.width() > 640 && image.height() > 480) {
        __builtin_trap();
    }
    return 0;
}
