#include "decode_ahead.h"

#include "picture_decode.h"
#include "sorting/sort_state.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr std::size_t keptPictures = static_cast<std::size_t>(picturesAhead) + 1;

struct DecodedPicture {
    QByteArray bytes;
    QSize box;
    QImage image;
};

struct DecodeAheadStore {
    std::mutex lock;
    // One decode per core: more would only share the cores and hold decoding buffers each.
    std::size_t decoding = 0;
    std::condition_variable coreFree;
    QSize box;
    std::deque<DecodedPicture> pictures;
    // The decodes under way (their images still null), and a wake-up as each ends.
    std::list<DecodedPicture> inFlight;
    std::condition_variable finishedOne;
    // The pictures waiting for a core, latest handed over last, each with the ticket of the one
    // thread that waits for it.
    std::deque<std::pair<QByteArray, std::uint64_t>> waiting;
    std::uint64_t lastTicket = 0;
};

std::size_t cores() {
    return std::max(1U, std::thread::hardware_concurrency());
}

// Never destroyed: a read-ahead may still finish after main has returned.
DecodeAheadStore& store() {
    static auto* instance = new DecodeAheadStore;
    return *instance;
}

bool sameBytes(const QByteArray& one, const QByteArray& other) {
    // The same buffer is the same bytes; only another buffer needs comparing.
    return one.isSharedWith(other) || one == other;
}

bool isFor(const DecodedPicture& picture, const QByteArray& bytes, const QSize& box) {
    return picture.box == box && sameBytes(picture.bytes, bytes);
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

// Under the store's lock.
bool beingDecoded(const QByteArray& bytes, const QSize& box) {
    return std::any_of(store().inFlight.begin(), store().inFlight.end(),
                       [&](const auto& picture) { return isFor(picture, bytes, box); });
}

// Under the store's lock. A picture handed over again moves to the place of the latest, and
// its earlier thread gives way; beyond as many as are kept, the pictures handed over longest
// ago (those a burst has passed by) give way too, and their bytes go.
std::uint64_t waitForACore(const QByteArray& bytes) {
    auto& waiting = store().waiting;
    waiting.erase(
        std::remove_if(waiting.begin(), waiting.end(),
                       [&](const auto& picture) { return sameBytes(picture.first, bytes); }),
        waiting.end());
    waiting.emplace_back(bytes, ++store().lastTicket);
    while (waiting.size() > keptPictures) {
        waiting.pop_front();
    }
    store().coreFree.notify_all();
    return store().lastTicket;
}

// Under the store's lock.
auto waitingAt(std::uint64_t ticket) {
    return std::find_if(store().waiting.begin(), store().waiting.end(),
                        [&](const auto& picture) { return picture.second == ticket; });
}

// Under the store's lock: whether the picture of this ticket still waits, and if so, ends its
// wait.
bool stillWanted(std::uint64_t ticket) {
    const auto mine = waitingAt(ticket);
    if (mine == store().waiting.end()) {
        return false;
    }
    store().waiting.erase(mine);
    return true;
}

void keep(std::list<DecodedPicture>::iterator decoded, QImage image) {
    std::lock_guard guard(store().lock);
    auto& pictures = store().pictures;
    decoded->image = std::move(image);
    pictures.push_back(std::move(*decoded));
    while (pictures.size() > keptPictures) {
        pictures.pop_front();
    }
    store().inFlight.erase(decoded);
    --store().decoding;
    // All look again: one woken for a picture decoded meanwhile passes by, and a wake-up given
    // to it alone would leave the core idle and the pictures behind it waiting.
    store().coreFree.notify_all();
    store().finishedOne.notify_all();
}

} // namespace

void setDecodeAheadBox(const QSize& box) {
    std::lock_guard guard(store().lock);
    if (box == store().box) {
        return;
    }
    store().box = box;
    // Pictures for another size are not shown any more: their memory goes to the new ones.
    auto& pictures = store().pictures;
    pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                  [&](const auto& picture) { return picture.box != box; }),
                   pictures.end());
}

void decodeAhead(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    std::list<DecodedPicture>::iterator decoded;
    QSize box;
    {
        std::unique_lock guard(store().lock);
        // A picture handed over again (each key hands over all that are read ahead) is most
        // often decoded already; only a new one waits for a core. The box is taken again once
        // one is free: the window may have been resized meanwhile.
        const auto needless = [&] {
            box = store().box;
            return box.isEmpty() || keptFor(bytes, box) != store().pictures.end() ||
                   beingDecoded(bytes, box);
        };
        if (needless()) {
            return;
        }
        const std::uint64_t ticket = waitForACore(bytes);
        store().coreFree.wait(guard, [&] {
            return waitingAt(ticket) == store().waiting.end() || store().decoding < cores();
        });
        if (!stillWanted(ticket) || needless()) {
            return;
        }
        ++store().decoding;
        decoded = store().inFlight.insert(store().inFlight.end(), DecodedPicture{bytes, box, {}});
    }
    keep(decoded, decodeFitted(bytes, box, Cores::one));
}

std::optional<QImage> takeDecodedAhead(const QByteArray& bytes, const QSize& box, bool* waited) {
    std::unique_lock guard(store().lock);
    if (std::optional<QImage> kept = takeKept(bytes, box)) {
        return kept;
    }
    // A picture being decoded now: waiting for the rest of its decode is shorter than a decode
    // of its own, which would also share the cores with it.
    if (!beingDecoded(bytes, box)) {
        return std::nullopt;
    }
    if (waited != nullptr) {
        *waited = true;
    }
    store().finishedOne.wait(guard, [&] { return !beingDecoded(bytes, box); });
    return takeKept(bytes, box);
}
