#include "zphSerialQueue.h"

#include <pthread.h>

zphSerialQueue::zphSerialQueue(std::string label) : label_(std::move(label)) {
    thread = std::thread([this] { loop(); });
}

zphSerialQueue::~zphSerialQueue() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void zphSerialQueue::async(std::function<void()> block) {
    {
        std::lock_guard<std::mutex> guard(lock);
        blocks.push_back(std::move(block));
    }
    wake.notify_one();
}

void zphSerialQueue::sync(const std::function<void()> &block) {
    if (isCurrent()) {
        block();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneWake;
    bool done = false;
    async([&] {
        block();
        std::lock_guard<std::mutex> guard(doneLock);
        done = true;
        doneWake.notify_one();
    });
    std::unique_lock<std::mutex> guard(doneLock);
    doneWake.wait(guard, [&] { return done; });
}

size_t zphSerialQueue::pending() const {
    std::lock_guard<std::mutex> guard(lock);
    return blocks.size();
}

void zphSerialQueue::loop() {
    // Thread names are limited to 15 characters.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stopping || !blocks.empty(); });
        if (blocks.empty()) return;  // stopping, and everything has run
        std::function<void()> block = std::move(blocks.front());
        blocks.pop_front();
        guard.unlock();
        block();
        block = nullptr;  // destroy what it captured outside the lock
        guard.lock();
    }
}
