#include "decode_ahead.h"

#include "picture_view.h"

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

} // namespace

void setDecodeAheadBox(const QSize& box) {
    std::lock_guard guard(store().lock);
    store().box = box;
}

void decodeAhead(const QByteArray& bytes) {
    const QSize box = currentBox();
    if (bytes.isEmpty() || box.isEmpty()) {
        return;
    }
    QImage image;
    {
        std::lock_guard decoding(store().decoding);
        image = decodeFitted(bytes, box);
    }
    std::lock_guard guard(store().lock);
    auto& pictures = store().pictures;
    pictures.push_back({bytes, box, std::move(image)});
    while (pictures.size() > keptPictures) {
        pictures.pop_front();
    }
}

std::optional<QImage> takeDecodedAhead(const QByteArray& bytes, const QSize& box) {
    std::lock_guard guard(store().lock);
    auto& pictures = store().pictures;
    for (auto entry = pictures.begin(); entry != pictures.end(); ++entry) {
        // The same buffer is the same bytes; only another buffer needs comparing.
        const bool sameBytes = entry->bytes.isSharedWith(bytes) || entry->bytes == bytes;
        if (entry->box == box && sameBytes) {
            QImage image = std::move(entry->image);
            pictures.erase(entry);
            return image;
        }
    }
    return std::nullopt;
}
