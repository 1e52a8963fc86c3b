// The drawing clock of one picture view: a thread of its own that calls the
// view's tick once per display refresh, like a display link. The tick may
// take longer than a refresh (the emulation view waits in it for the next
// machine frame); the next tick then follows at once, and ticks never pile up.
//
//   zphDisplayLink link([this] { tick(); }, 60.0);
//   link.start();  ...  link.stop();  // stop joins; the tick must watch stopping()
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class zphDisplayLink {
public:
    zphDisplayLink(std::function<void()> tick, double hz);
    ~zphDisplayLink();
    zphDisplayLink(const zphDisplayLink &) = delete;
    zphDisplayLink &operator=(const zphDisplayLink &) = delete;

    void start();
    // Asks the thread to end and joins it; a tick under way finishes first.
    void stop();
    // True once stop was asked: long ticks return early when it is set.
    bool stopping() const { return stopping_.load(std::memory_order_acquire); }
    // The time between two ticks.
    std::chrono::duration<double> period() const { return std::chrono::duration<double>(period_); }

private:
    void loop();

    std::function<void()> tick;
    double period_;  // seconds
    std::atomic<bool> stopping_{false};
    // The sleep between ticks, which a stop ends at once.
    std::mutex sleepLock;
    std::condition_variable woken;
    std::thread thread;
};
