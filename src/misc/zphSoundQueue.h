// The ring of sound samples between the machine window's work queue (the one
// writer) and the audio thread (the one reader).
//
//   work queue:   queue->write(frameSamples, 7680);   // drops what does not fit
//   audio thread: int got = queue->read(out, 2 * n);  // short when underrun
//                 if (queue->used() <= 7679) ...schedule the next frame...
//
// A ring of 262144 signed 16-bit samples, at most 262143 held so that a full
// ring and an empty one are told apart. There is no lock: each side owns one
// index (w for the writer, r for the reader) and publishes it with a release
// store after it has moved the samples; the other side loads it with acquire
// before it copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class zphSoundQueue {
public:
    static constexpr uint32_t kCapacity = 0x40000;  // 262144 samples

    // A new ring, set up and empty.
    static std::unique_ptr<zphSoundQueue> queue();

    zphSoundQueue() = default;
    zphSoundQueue(const zphSoundQueue &) = delete;
    zphSoundQueue &operator=(const zphSoundQueue &) = delete;

    // Allocates the buffer (zeroed) and empties the ring.
    void setup();

    // Writer side: copies up to `count` samples in; what does not fit is
    // dropped. Returns the number taken; a null source takes nothing.
    int write(const int16_t *samples, uint32_t count);
    // Reader side: copies out min(count, used) samples; returns that number.
    int read(int16_t *destination, uint32_t count);
    // Samples held, 0..262143 (exact for the reader, a lower bound for the
    // writer).
    int used() const;

    uint32_t cap() const { return cap_; }
    uint32_t r() const { return r_.load(std::memory_order_acquire); }
    uint32_t w() const { return w_.load(std::memory_order_acquire); }

private:
    std::unique_ptr<int16_t[]> buffer;
    uint32_t cap_ = 0;
    // Indices in samples, 0..cap (an index equal to cap behaves as 0).
    std::atomic<uint32_t> r_{0}, w_{0};
};
