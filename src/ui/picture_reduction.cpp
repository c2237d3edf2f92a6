#include "picture_reduction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int lobes = 3;

// The four channels of a pixel, in the order of its bytes, filtered alike.
using Pixel = float __attribute__((vector_size(16)));
using Channels = int __attribute__((vector_size(16)));
// Bytes as they lie in a line: a pixel's, and four pixels' widened to two bytes each.
using PixelBytes = unsigned char __attribute__((vector_size(4)));
using LineBytes = unsigned char __attribute__((vector_size(16)));
using LineWords = unsigned short __attribute__((vector_size(16)));
// Results of fewer pixels are not shared between two threads.
constexpr std::int64_t smallestShared = std::int64_t{256} * 256;
// Lines are worked on in groups of four pixels, and padded to whole groups.
constexpr int group = 4;

int paddedWidth(int width) {
    return (width + group - 1) / group * group;
}

double sinc(double x) {
    if (x == 0) {
        return 1;
    }
    const double angle = std::numbers::pi * x;
    return std::sin(angle) / angle;
}

double lanczos(double x) {
    return std::abs(x) < lobes ? sinc(x) * sinc(x / lobes) : 0;
}

// For each pixel along one direction of the result: the first source pixel it draws on, how
// many it draws on, and their weights (at most span of them, from index * span on).
struct Taps {
    int span = 0;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
};

// The weights of one result pixel, exact; the first source pixel and their count are trimmed
// of the pixels that weigh nothing.
std::vector<double> exactWeights(double centre, double widen, int sourceSize, int& first) {
    const double reach = lobes * widen;
    first = std::max(0, static_cast<int>(std::floor(centre - reach + 0.5)));
    const int end = std::min(sourceSize, static_cast<int>(std::floor(centre + reach + 0.5)));
    std::vector<double> weights;
    for (int source = first; source < end; ++source) {
        weights.push_back(lanczos((source + 0.5 - centre) / widen));
    }
    while (weights.size() > 1 && weights.back() == 0) {
        weights.pop_back();
    }
    while (weights.size() > 1 && weights.front() == 0) {
        weights.erase(weights.begin());
        ++first;
    }
    return weights;
}

Taps tapsFor(int sourceSize, int resultSize) {
    const double ratio = double(sourceSize) / resultSize;
    // A reduction widens the filter to the result's pixel, so that it removes what the result
    // cannot hold; an enlargement only interpolates.
    const double widen = std::max(1.0, ratio);
    Taps taps;
    taps.span = static_cast<int>(std::ceil(lobes * widen)) * 2 + 1;
    taps.first.resize(resultSize);
    taps.count.resize(resultSize);
    taps.weights.assign(std::size_t(resultSize) * taps.span, 0);
    for (int index = 0; index < resultSize; ++index) {
        int first = 0;
        const std::vector<double> exact =
            exactWeights((index + 0.5) * ratio, widen, sourceSize, first);
        double total = 0;
        for (const double weight : exact) {
            total += weight;
        }
        float* weights = &taps.weights[std::size_t(index) * taps.span];
        for (std::size_t k = 0; k < exact.size(); ++k) {
            weights[k] = static_cast<float>(exact[k] / total);
        }
        taps.first[index] = first;
        taps.count[index] = static_cast<int>(exact.size());
    }
    return taps;
}

// A whole pixel at a time: channel by channel, the conversions to and from floats took a
// third of the reduction's time.
void storeTones(Pixel sum, uchar* out) {
    const Channels positive = reinterpret_cast<Channels>(sum) & ~(sum < 0);
    Channels tones = __builtin_convertvector(reinterpret_cast<Pixel>(positive) + 0.5F, Channels);
    const Channels over = tones > 255;
    tones = (tones & ~over) | (over & 255);
    const PixelBytes bytes = __builtin_convertvector(tones, PixelBytes);
    std::memcpy(out, &bytes, sizeof bytes);
}

Pixel widened(LineWords words, bool upper) {
    const LineWords none{};
    const LineWords channels =
        upper ? __builtin_shufflevector(words, none, 4, 12, 5, 13, 6, 14, 7, 15)
              : __builtin_shufflevector(words, none, 0, 8, 1, 9, 2, 10, 3, 11);
    return __builtin_convertvector(reinterpret_cast<Channels>(channels), Pixel);
}

// Four pixels' bytes to floats: the bytes interleaved with zeros twice, then converted.
void widenFour(const uchar* bytes, Pixel* pixels) {
    LineBytes four;
    std::memcpy(&four, bytes, sizeof four);
    const LineBytes none{};
    const auto first = reinterpret_cast<LineWords>(__builtin_shufflevector(
        four, none, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
    const auto second = reinterpret_cast<LineWords>(__builtin_shufflevector(
        four, none, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
    pixels[0] = widened(first, false);
    pixels[1] = widened(first, true);
    pixels[2] = widened(second, false);
    pixels[3] = widened(second, true);
}

// Source lines as floats, each converted once although several result lines draw on it. A
// result line draws on at most as many lines as the cache holds, and on later ones than the
// line before it, so a line's slot is free by the time another needs it.
class LineCache {
  public:
    LineCache(const QImage& source, int lines)
        : source_(source), lines_(lines), stride_(paddedWidth(source.width())), stored_(lines, -1),
          pixels_(std::size_t(lines) * stride_) {}

    const Pixel* line(int y) {
        const int slot = y % lines_;
        Pixel* pixels = &pixels_[std::size_t(slot) * stride_];
        if (stored_[slot] != y) {
            convert(source_.constScanLine(y), pixels);
            stored_[slot] = y;
        }
        return pixels;
    }

  private:
    void convert(const uchar* bytes, Pixel* pixels) const {
        const int width = source_.width();
        int x = 0;
        for (; x + group <= width; x += group) {
            widenFour(bytes + std::ptrdiff_t{x} * 4, pixels + x);
        }
        for (; x < width; ++x) {
            const uchar* pixel = bytes + std::ptrdiff_t{x} * 4;
            pixels[x] =
                __builtin_convertvector((Channels{pixel[0], pixel[1], pixel[2], pixel[3]}), Pixel);
        }
    }

    const QImage& source_;
    int lines_;
    int stride_;
    std::vector<int> stored_;
    std::vector<Pixel> pixels_;
};

// The filters of a whole reduction, and where its result goes.
struct Reduction {
    const QImage& source;
    Taps down;
    Taps across;
    uchar* result;
    qsizetype resultStride;
    int resultWidth;
};

// One line of the result, filtered down the columns into a line of floats (a group of pixels
// at a time, summed in registers: the sums neither wait on each other nor go through memory
// for each source line), then along that line.
void filterLine(const Reduction& reduction, LineCache& cache, std::vector<const Pixel*>& lines,
                std::vector<Pixel>& column, int y) {
    const Taps& down = reduction.down;
    const float* weights = &down.weights[std::size_t(y) * down.span];
    const int count = down.count[y];
    for (int k = 0; k < count; ++k) {
        lines[k] = cache.line(down.first[y] + k);
    }
    for (std::size_t x = 0; x < column.size(); x += group) {
        Pixel first{};
        Pixel second{};
        Pixel third{};
        Pixel fourth{};
        for (int k = 0; k < count; ++k) {
            const Pixel* pixels = lines[k] + x;
            first += weights[k] * pixels[0];
            second += weights[k] * pixels[1];
            third += weights[k] * pixels[2];
            fourth += weights[k] * pixels[3];
        }
        column[x] = first;
        column[x + 1] = second;
        column[x + 2] = third;
        column[x + 3] = fourth;
    }
    const Taps& across = reduction.across;
    uchar* out = reduction.result + y * reduction.resultStride;
    for (int x = 0; x < reduction.resultWidth; ++x) {
        const Pixel* pixels = &column[across.first[x]];
        const float* pixelWeights = &across.weights[std::size_t(x) * across.span];
        Pixel sum{};
        for (int k = 0; k < across.count[x]; ++k) {
            sum += pixelWeights[k] * pixels[k];
        }
        storeTones(sum, out + std::ptrdiff_t{x} * 4);
    }
}

void filterLines(const Reduction& reduction, int from, int to) {
    LineCache cache(reduction.source, reduction.down.span);
    std::vector<const Pixel*> lines(reduction.down.span);
    std::vector<Pixel> column(paddedWidth(reduction.source.width()));
    for (int y = from; y < to; ++y) {
        filterLine(reduction, cache, lines, column, y);
    }
}

QImage filtered(const QImage& source, const QSize& size, Cores cores) {
    QImage result(size, source.format());
    if (result.isNull()) {
        return result;
    }
    const Reduction reduction{source,
                              tapsFor(source.height(), size.height()),
                              tapsFor(source.width(), size.width()),
                              result.bits(),
                              result.bytesPerLine(),
                              size.width()};
    // The upper and the lower half at once: the reduction is a good part of the time before
    // a picture shows, and the other core is mostly idle meanwhile. A small one is done before
    // a thread would have started.
    if (cores == Cores::one || std::int64_t(size.width()) * size.height() < smallestShared) {
        filterLines(reduction, 0, size.height());
        return result;
    }
    const int middle = size.height() / 2;
    std::optional<std::thread> lower;
    try {
        lower.emplace(filterLines, std::cref(reduction), middle, size.height());
    } catch (const std::system_error&) {
        filterLines(reduction, middle, size.height());
    }
    filterLines(reduction, 0, middle);
    if (lower) {
        lower->join();
    }
    return result;
}

// A premultiplied colour never exceeds its opacity, which the filter's ringing can break.
void capColoursAtOpacity(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            line[x] = qRgba(std::min(qRed(line[x]), alpha), std::min(qGreen(line[x]), alpha),
                            std::min(qBlue(line[x]), alpha), alpha);
        }
    }
}

// Four bytes a pixel, whose channels may be mixed independently (transparency premultiplied).
QImage inFilterableFormat(const QImage& image) {
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    return image.format() == format ? image : image.convertToFormat(format);
}

// The filter's work grows with the ratio of a reduction (under the fuzzing's sanitizer, a tall
// picture reduced to a strip took the better part of a second); beyond a ratio of three, averaging
// areas first takes the picture to twice the size cheaply. What averaging lets through near the new
// size's finest detail, the filter removes.
constexpr int largestFilteredRatio = 3;
constexpr int averagedMultiple = 2;

int averagedLength(int source, int result) {
    return source > largestFilteredRatio * result ? averagedMultiple * result : source;
}

QImage averagedTowards(const QImage& image, const QSize& size) {
    const QSize averaged(averagedLength(image.width(), size.width()),
                         averagedLength(image.height(), size.height()));
    if (averaged == image.size()) {
        return image;
    }
    return image.scaled(averaged, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage reducedImage(const QImage& image, const QSize& size, Cores cores) {
    if (image.isNull() || size.isEmpty() || size == image.size()) {
        return image;
    }
    QImage result = filtered(inFilterableFormat(averagedTowards(image, size)), size, cores);
    if (result.format() == QImage::Format_ARGB32_Premultiplied) {
        capColoursAtOpacity(result);
    }
    return result;
}
