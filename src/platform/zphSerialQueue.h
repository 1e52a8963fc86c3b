// A serial work queue: one thread of its own running closures one at a time in
// the order they were posted (the machine window's "WarpQueue").
//
//   auto queue = std::make_shared<zphSerialQueue>("WarpQueue");
//   queue->async([] { ...runs on the queue's thread... });
//   queue->sync([] { ...the caller waits until it has run... });
//
// Destruction runs what is still queued, then joins the thread. When the last
// reference goes on the queue's own thread (a closure held it), the thread is
// let go instead and ends by itself once the rest has run.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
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
    bool isCurrent() const { return std::this_thread::get_id() == threadId; }
    const std::string &label() const { return label_; }
    // Closures queued and not yet started.
    size_t pending() const;

private:
    // What the thread works on; shared with it, so that it outlives a queue
    // destroyed by one of its own closures.
    struct State {
        mutable std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> blocks;
        bool stopping = false;
    };
    static void loop(std::shared_ptr<State> state, std::string label);

    std::string label_;
    std::shared_ptr<State> state = std::make_shared<State>();
    std::thread thread;
    std::thread::id threadId;
};
