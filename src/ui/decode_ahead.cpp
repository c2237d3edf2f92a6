#include "decode_ahead.h"

#include "picture_decode.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace {

constexpr std::size_t keptPictures = 2;

struct DecodedPicture {
    QByteArray bytes;
    QSize box;
    QImage image;
};

struct DecodeAheadStore {
    std::mutex lock;
    // One decode at a time: overlapping read-aheads would only share the cores and hold one
    // picture's decoding buffers each.
    std::mutex decoding;
    QSize box;
    std::deque<DecodedPicture> pictures;
    // The decode under way (its image still null), and a count of finished ones to wait on.
    std::optional<DecodedPicture> inFlight;
    std::uint64_t finished = 0;
    std::condition_variable finishedOne;
};

// Never destroyed: a read-ahead may still finish after main has returned.
DecodeAheadStore& store() {
    static auto* instance = new DecodeAheadStore;
    return *instance;
}

QSize currentBox() {
    std::lock_guard guard(store().lock);
    return store().box;
}

bool isFor(const DecodedPicture& picture, const QByteArray& bytes, const QSize& box) {
    // The same buffer is the same bytes; only another buffer needs comparing.
    return picture.box == box && (picture.bytes.isSharedWith(bytes) || picture.bytes == bytes);
}

// Under the store's lock.
std::deque<DecodedPicture>::iterator keptFor(const QByteArray& bytes, const QSize& box) {
    auto& pictures = store().pictures;
    return std::find_if(pictures.begin(), pictures.end(),
                        [&](const auto& picture) { return isFor(picture, bytes, box); });
}

// Under the store's lock.
std::optional<QImage> takeKept(const QByteArray& bytes, const QSize& box) {
    auto& pictures = store().pictures;
    const auto kept = keptFor(bytes, box);
    if (kept == pictures.end()) {
        return std::nullopt;
    }
    QImage image = std::move(kept->image);
    pictures.erase(kept);
    return image;
}

void keep(DecodedPicture picture) {
    std::lock_guard guard(store().lock);
    auto& pictures = store().pictures;
    pictures.push_back(std::move(picture));
    while (pictures.size() > keptPictures) {
        pictures.pop_front();
    }
    store().inFlight.reset();
    ++store().finished;
    store().finishedOne.notify_all();
}

} // namespace

void setDecodeAheadBox(const QSize& box) {
    std::lock_guard guard(store().lock);
    store().box = box;
}

void decodeAhead(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    std::lock_guard decoding(store().decoding);
    // Taken once the decode before is done: the window may have been resized meanwhile.
    const QSize box = currentBox();
    if (box.isEmpty()) {
        return;
    }
    {
        std::lock_guard guard(store().lock);
        // A read-ahead started again after a resize may find its picture decoded already.
        if (keptFor(bytes, box) != store().pictures.end()) {
            return;
        }
        store().inFlight = DecodedPicture{bytes, box, {}};
    }
    keep({bytes, box, decodeFitted(bytes, box, Cores::one)});
}

std::optional<QImage> takeDecodedAhead(const QByteArray& bytes, const QSize& box) {
    std::unique_lock guard(store().lock);
    if (std::optional<QImage> kept = takeKept(bytes, box)) {
        return kept;
    }
    // The picture being decoded now: waiting for the rest of its decode is shorter than a
    // decode of its own, which would also share the cores with it.
    if (!store().inFlight || !isFor(*store().inFlight, bytes, box)) {
        return std::nullopt;
    }
    const std::uint64_t finished = store().finished;
    store().finishedOne.wait(guard, [finished] { return store().finished != finished; });
    return takeKept(bytes, box);
}
