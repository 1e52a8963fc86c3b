/*
 * Runs a callback periodically on its own thread. The loop ticks, then sleeps on a condition
 * variable until the next due time; stop sets the flag, wakes the sleeper and joins, so it must
 * not be called from the tick itself.
 */
#include "zphDisplayLink.h"

#include <chrono>
#include <pthread.h>

zphDisplayLink::zphDisplayLink(std::function<void()> tick_, double hz)
    : tick(std::move(tick_)), period_(1.0 / (hz >= 1.0 && hz <= 1000.0 ? hz : 60.0)) {}

zphDisplayLink::~zphDisplayLink() { stop(); }

void zphDisplayLink::start() {
    if (thread.joinable()) return;
    stopping_.store(false, std::memory_order_release);
    thread = std::thread([this] { loop(); });
}

void zphDisplayLink::stop() {
    {
        // The flag is set under the sleep's lock; otherwise the wake-up could fall between the
        // loop's check and its wait, and be lost.
        std::lock_guard<std::mutex> lock(sleepLock);
        stopping_.store(true, std::memory_order_release);
    }
    woken.notify_all();
    if (thread.joinable()) thread.join();
}

void zphDisplayLink::loop() {
    pthread_setname_np(pthread_self(), "zphDisplayLink");
    using clock = std::chrono::steady_clock;
    const auto step = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(period_));
    auto next = clock::now();
    while (!stopping()) {
        tick();
        // At 60 Hz a 5 ms tick leaves about 11.7 ms of sleep, a 20 ms tick none.
        next += step;
        const auto now = clock::now();
        // A late tick restarts the schedule rather than running a burst.
        if (next < now) next = now;
        // Asleep until the next tick; a stop wakes it at once.
        std::unique_lock<std::mutex> lock(sleepLock);
        woken.wait_until(lock, next, [this] { return stopping(); });
    }
}
