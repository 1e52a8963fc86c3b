#include "zphDisplayLink.h"

#include <chrono>
#include <pthread.h>

zphDisplayLink::zphDisplayLink(std::function<void()> tick_, double hz)
    : tick(std::move(tick_)), period(1.0 / (hz >= 1.0 && hz <= 1000.0 ? hz : 60.0)) {}

zphDisplayLink::~zphDisplayLink() { stop(); }

void zphDisplayLink::start() {
    if (thread.joinable()) return;
    stopping_.store(false, std::memory_order_release);
    thread = std::thread([this] { loop(); });
}

void zphDisplayLink::stop() {
    stopping_.store(true, std::memory_order_release);
    if (thread.joinable()) thread.join();
}

void zphDisplayLink::loop() {
    pthread_setname_np(pthread_self(), "zphDisplayLink");
    using clock = std::chrono::steady_clock;
    const auto step = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(period));
    auto next = clock::now();
    while (!stopping()) {
        tick();
        next += step;
        const auto now = clock::now();
        // A late tick restarts the schedule rather than running a burst.
        if (next < now) next = now;
        // Sleep in short pieces so that stop is answered quickly.
        while (!stopping() && clock::now() < next)
            std::this_thread::sleep_until(std::min(next, clock::now() + std::chrono::milliseconds(5)));
    }
}
