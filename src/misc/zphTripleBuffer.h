// Hands finished video frames from the machine (the producer, drawing one
// frame T-state by T-state) to the display (the consumer) without either side
// waiting for the other to finish a frame.
//
// Three buffers of width x height 32-bit pixels (bytes red, green, blue, alpha
// in memory) rotate between three roles, always distinct:
//   work      the producer draws into it, without a lock;
//   finished  the last complete frame, not yet taken unless `dirty` is set;
//   selected  the frame the consumer last took (and may still be showing).
//
// Producer, once per frame:   uint32_t *px = tb->swap();  ...draw into px...
// Consumer, polling:          if (uint32_t *px = tb->get()) show(px);
//
// swap publishes the frame just drawn and gives the producer the previous
// `finished` to draw the next one; get takes the published frame once and
// returns nullptr until the next swap, so frames are dropped, never queued.
// Anyone else reading `selected` (snapshots, overlays) holds `monitor`.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A copy of a frame: width x height pixels, row by row, as stored in the
// buffers. The host layer wraps it as an RGBA8888 picture.
struct zphImage {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

class zphTripleBuffer {
public:
    // Three zero-filled buffers: work is the first, finished the second,
    // selected the third; nothing is published yet (dirty).
    static std::shared_ptr<zphTripleBuffer> tripleBufferWithWidth(uint32_t width, uint32_t height);

    zphTripleBuffer(const zphTripleBuffer &) = delete;
    zphTripleBuffer &operator=(const zphTripleBuffer &) = delete;

    // Producer: publishes the work buffer as the finished frame and returns
    // the new work buffer.
    uint32_t *swap();
    // Consumer: the newly published frame, or nullptr when nothing new has
    // been published since the last get.
    uint32_t *get();
    // Consumer: waits up to `patience` for a frame to be published (true
    // when one is there to get), so that a consumer need not poll.
    bool waitPublished(std::chrono::microseconds patience);

    // Current roles. `work` belongs to the producer and `selected` to the
    // consumer; any other caller holds `monitor` while it uses the buffer.
    uint32_t *work() const { return work_; }
    uint32_t *selected() const { return selected_; }

    // Copies of `selected`, taken under the lock: raw bytes (width x height x
    // 4) and an image.
    std::vector<uint8_t> dataSnapshot();
    zphImage snapshot();

    // The frame size is fixed at creation (the buffers are not reallocated).
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // Guards swap, the exchange in get and the snapshots.
    std::recursive_mutex monitor;
    // Set while `finished` holds nothing new for the consumer.
    std::atomic<bool> dirty{true};

private:
    zphTripleBuffer(uint32_t width, uint32_t height);

    uint32_t width_, height_;
    std::mutex publishedLock;
    std::condition_variable published;
    std::unique_ptr<uint32_t[]> buffers[3];
    uint32_t *work_, *finished_, *selected_;
};
