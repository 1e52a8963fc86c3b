// A hand-over between a thread that takes a lock back to back (the warp
// loop, one fast frame after another under the machine's monitor) and the
// threads that need the same lock now and then (keys and clicks on the main
// thread). Linux mutexes are not fair: a loop that unlocks and locks again
// at once wins nearly every time. A waiter announces itself with a Pass
// before it takes the lock; the loop calls letWaitersIn between frames and
// stands still until every announced waiter has had its turn.
//
//   { zphFairGate::Pass pass(gate); std::lock_guard l(machine->monitor); ... }
//   while (warping) { machine->doFrame(true); gate.letWaitersIn(); }
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class zphFairGate {
public:
    class Pass {
    public:
        explicit Pass(zphFairGate *gate) : gate(gate) {
            if (gate) gate->enter();
        }
        ~Pass() {
            if (gate) gate->leave();
        }
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;

    private:
        zphFairGate *gate;
    };

    void enter();
    void leave();
    // Returns at once when nobody waits; otherwise waits until the waiters
    // are through, or `limit` has passed (a waiter that never takes the lock
    // cannot stop the loop).
    void letWaitersIn(std::chrono::milliseconds limit = std::chrono::milliseconds(50));
    int waiters() const { return waiters_.load(std::memory_order_acquire); }
    // Times letWaitersIn stood still for a waiter.
    uint64_t handovers() const { return handovers_.load(); }

private:
    std::atomic<int> waiters_{0};
    std::atomic<uint64_t> handovers_{0};
    std::mutex lock;
    std::condition_variable done;
};
