#include "zphTripleBuffer.h"

#include <cstring>
#include <utility>

std::shared_ptr<zphTripleBuffer> zphTripleBuffer::tripleBufferWithWidth(uint32_t width, uint32_t height) {
    return std::shared_ptr<zphTripleBuffer>(new zphTripleBuffer(width, height));
}

zphTripleBuffer::zphTripleBuffer(uint32_t width, uint32_t height) : width_(width), height_(height) {
    const size_t pixels = size_t(width) * height;
    for (auto &buffer : buffers) buffer = std::make_unique<uint32_t[]>(pixels);  // zero-filled
    work_ = buffers[0].get();
    finished_ = buffers[1].get();
    selected_ = buffers[2].get();
}

uint32_t *zphTripleBuffer::swap() {
    uint32_t *work;
    {
        std::lock_guard<std::recursive_mutex> lock(monitor);
        std::swap(work_, finished_);
        work = work_;
        // Under the waiters' lock, so that a waiter between its check and
        // its sleep cannot miss the notification.
        std::lock_guard<std::mutex> wake(publishedLock);
        dirty.store(false, std::memory_order_release);
    }
    published.notify_all();
    return work;
}

bool zphTripleBuffer::waitPublished(std::chrono::microseconds patience) {
    std::unique_lock<std::mutex> lock(publishedLock);
    return published.wait_for(lock, patience, [this] { return !dirty.load(std::memory_order_acquire); });
}

uint32_t *zphTripleBuffer::get() {
    // A stale read only delays the hand-over to the next poll.
    if (dirty.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(monitor);
    // Checked again under the lock, so that two consumers racing here can
    // never be handed the same frame.
    if (dirty.load(std::memory_order_relaxed)) return nullptr;
    std::swap(finished_, selected_);
    dirty.store(true, std::memory_order_relaxed);
    return selected_;
}

std::vector<uint8_t> zphTripleBuffer::dataSnapshot() {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    std::vector<uint8_t> data(size_t(width_) * height_ * sizeof(uint32_t));
    if (!data.empty()) std::memcpy(data.data(), selected_, data.size());
    return data;
}

zphImage zphTripleBuffer::snapshot() {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    zphImage image;
    image.width = width_;
    image.height = height_;
    image.pixels.assign(selected_, selected_ + size_t(width_) * height_);
    return image;
}
