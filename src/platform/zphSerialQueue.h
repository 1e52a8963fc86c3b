// A serial work queue: one thread of its own running closures one at a time in
// the order they were posted (the machine window's "WarpQueue").
//
//   auto queue = std::make_shared<zphSerialQueue>("WarpQueue");
//   queue->async([] { ...runs on the queue's thread... });
//   queue->sync([] { ...the caller waits until it has run... });
//
// Destruction runs what is still queued, then joins the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class zphSerialQueue {
public:
    explicit zphSerialQueue(std::string label);
    ~zphSerialQueue();
    zphSerialQueue(const zphSerialQueue &) = delete;
    zphSerialQueue &operator=(const zphSerialQueue &) = delete;

    // Queues `block` and returns at once.
    void async(std::function<void()> block);
    // Queues `block` and waits until it has run; run directly when called
    // from the queue's own thread (a serial queue cannot wait for itself).
    void sync(const std::function<void()> &block);

    // True on the queue's own thread.
    bool isCurrent() const { return std::this_thread::get_id() == thread.get_id(); }
    const std::string &label() const { return label_; }
    // Closures queued and not yet started.
    size_t pending() const;

private:
    void loop();

    std::string label_;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> blocks;
    bool stopping = false;
    std::thread thread;
};
