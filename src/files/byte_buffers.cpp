#include "byte_buffers.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype reusedFromSize = qsizetype{1} << 20;
constexpr std::size_t keptBuffers = 6;

struct SpareBuffers {
    std::mutex lock;
    std::vector<ByteBuffer> buffers;
};

// Never destroyed: a read-ahead may still finish after main has returned.
SpareBuffers& spareBuffers() {
    static auto* spares = new SpareBuffers;
    return *spares;
}

// Whether the pool is the buffer's only holder. The count is read with acquire order: the last
// other holder let go by decrementing it, so that holder's reads of the bytes come before our
// writes to them. (QByteArray's own check reads the count relaxed.)
bool heldOnlyByPool(ByteBuffer& spare) {
    const auto* data = spare.data_ptr().d_ptr();
    return data != nullptr && data->ref_.loadAcquire() == 1;
}

bool isFreeSpare(ByteBuffer& spare, qsizetype size) {
    return spare.capacity() >= size && heldOnlyByPool(spare);
}

} // namespace

ByteBuffer takeBuffer(qsizetype size) {
    ByteBuffer taken;
    if (size >= reusedFromSize) {
        std::lock_guard guard(spareBuffers().lock);
        auto& buffers = spareBuffers().buffers;
        // The most recently kept first: its pages are the likeliest still in the caches.
        const auto spare = std::find_if(buffers.rbegin(), buffers.rend(),
                                        [size](auto& buffer) { return isFreeSpare(buffer, size); });
        if (spare != buffers.rend()) {
            taken = std::move(*spare);
            buffers.erase(std::next(spare).base());
            taken.resize(0);
            return taken;
        }
    }
    // Room to spare, so that a somewhat larger picture later fits the same buffer.
    taken.reserve(size + size / 8);
    return taken;
}

void keepBuffer(const ByteBuffer& bytes) {
    if (bytes.capacity() < reusedFromSize) {
        return;
    }
    std::lock_guard guard(spareBuffers().lock);
    auto& buffers = spareBuffers().buffers;
    if (buffers.size() < keptBuffers) {
        buffers.push_back(bytes);
        return;
    }
    const auto smaller = std::find_if(buffers.begin(), buffers.end(), [&](auto& buffer) {
        return buffer.capacity() < bytes.capacity() && heldOnlyByPool(buffer);
    });
    if (smaller != buffers.end()) {
        *smaller = bytes;
    }
}
