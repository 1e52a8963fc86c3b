#include "zphSoundQueue.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kMask = zphSoundQueue::kCapacity - 1;

}  // namespace

std::unique_ptr<zphSoundQueue> zphSoundQueue::queue() {
    auto ring = std::make_unique<zphSoundQueue>();
    ring->setup();
    return ring;
}

void zphSoundQueue::setup() {
    cap_ = kCapacity;
    buffer = std::make_unique<int16_t[]>(cap_);
    r_.store(0, std::memory_order_relaxed);
    w_.store(0, std::memory_order_release);
}

int zphSoundQueue::used() const {
    return int((w_.load(std::memory_order_acquire) - r_.load(std::memory_order_acquire)) & kMask);
}

int zphSoundQueue::write(const int16_t *samples, uint32_t count) {
    if (!samples || !buffer) return 0;
    const uint32_t w = w_.load(std::memory_order_relaxed);
    const uint32_t r = r_.load(std::memory_order_acquire);
    const uint32_t free = cap_ - ((w - r) & kMask) - 1;
    count = std::min(count, free);
    // w may equal the capacity, which is position 0.
    const uint32_t at = w == cap_ ? 0 : w;
    uint32_t next;
    if (at + count > cap_) {
        const uint32_t first = cap_ - at;
        std::memcpy(buffer.get() + at, samples, first * sizeof(int16_t));
        std::memcpy(buffer.get(), samples + first, (count - first) * sizeof(int16_t));
        next = count - first;
    } else {
        std::memcpy(buffer.get() + at, samples, count * sizeof(int16_t));
        next = at + count;
    }
    w_.store(next, std::memory_order_release);
    return int(count);
}

int zphSoundQueue::read(int16_t *destination, uint32_t count) {
    if (!destination || !buffer) return 0;
    const uint32_t r = r_.load(std::memory_order_relaxed);
    const uint32_t w = w_.load(std::memory_order_acquire);
    count = std::min(count, (w - r) & kMask);
    const uint32_t at = r == cap_ ? 0 : r;
    uint32_t next;
    if (at + count > cap_) {
        const uint32_t first = cap_ - at;
        std::memcpy(destination, buffer.get() + at, first * sizeof(int16_t));
        std::memcpy(destination + first, buffer.get(), (count - first) * sizeof(int16_t));
        next = count - first;
    } else {
        std::memcpy(destination, buffer.get() + at, count * sizeof(int16_t));
        next = at + count;
    }
    r_.store(next, std::memory_order_release);
    return int(count);
}
