/*
 * Probes the processor for AVX once at start and keeps the switch between two and four lanes.
 */
#include "zphLanes.h"

#include <atomic>

namespace {

bool processorHasAvx() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

const bool kAvx = processorHasAvx();
std::atomic<bool> wide{kAvx};

}  // namespace

bool zphWideLanes() { return wide.load(std::memory_order_relaxed); }

// Any width but 4 selects two lanes, as does 4 without AVX.
void zphSetLaneWidth(int width) { wide.store(width == 4 && kAvx, std::memory_order_relaxed); }
