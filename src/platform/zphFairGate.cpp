/*
 * Keeps an atomic count of announced waiters; the looping thread sleeps until it reaches zero or
 * time runs out.
 */
#include "zphFairGate.h"

void zphFairGate::enter() { waiters_.fetch_add(1, std::memory_order_acq_rel); }

void zphFairGate::leave() {
    {
        // Holding the lock keeps this change from slipping between the loop's check and its sleep.
        std::lock_guard<std::mutex> guard(lock);
        waiters_.fetch_sub(1, std::memory_order_acq_rel);
    }
    done.notify_all();
}

void zphFairGate::letWaitersIn(std::chrono::milliseconds limit) {
    if (waiters_.load(std::memory_order_acquire) == 0) return;
    handovers_.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock<std::mutex> guard(lock);
    done.wait_for(guard, limit, [this] { return waiters_.load(std::memory_order_acquire) == 0; });
}
