// A monotonic clock for frame-rate measurement and pacing.
#pragma once

#include <cstdint>

// The current reading of the host's monotonic clock, in ticks.
uint64_t zphGetTime();

// Nanoseconds between two readings of zphGetTime (end taken after start).
double zphGetTimeDiffNs(uint64_t start, uint64_t end);
