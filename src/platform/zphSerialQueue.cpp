#include "zphSerialQueue.h"

#include <pthread.h>

zphSerialQueue::zphSerialQueue(std::string label) : label_(std::move(label)) {
    thread = std::thread(&zphSerialQueue::loop, state, label_);
    threadId = thread.get_id();
}

zphSerialQueue::~zphSerialQueue() {
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->stopping = true;
    }
    state->wake.notify_all();
    if (!thread.joinable()) return;
    if (isCurrent()) thread.detach();  // it cannot wait for itself
    else thread.join();
}

void zphSerialQueue::async(std::function<void()> block) {
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->blocks.push_back(std::move(block));
    }
    state->wake.notify_one();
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
    std::lock_guard<std::mutex> guard(state->lock);
    return state->blocks.size();
}

void zphSerialQueue::loop(std::shared_ptr<State> state, std::string label) {
    // Thread names are limited to 15 characters.
    pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
    std::unique_lock<std::mutex> guard(state->lock);
    for (;;) {
        state->wake.wait(guard, [&] { return state->stopping || !state->blocks.empty(); });
        if (state->blocks.empty()) return;  // stopping, and everything has run
        std::function<void()> block = std::move(state->blocks.front());
        state->blocks.pop_front();
        guard.unlock();
        block();
        block = nullptr;  // destroy what it captured outside the lock
        guard.lock();
    }
}
