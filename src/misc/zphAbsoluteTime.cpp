#include "zphAbsoluteTime.h"

#include <chrono>

namespace {

// Nanoseconds per tick as a ratio. The clock is read in nanoseconds, so the
// ratio is 1/1 on every host.
struct zphTimebase {
    uint64_t numer, denom;
};

zphTimebase zphTimebaseInfo() { return {1, 1}; }

// Fetched by the first caller and only read afterwards (the initialisation of
// a local static is thread-safe). The ratio is divided in floating point: an
// integer quotient would be off for ratios such as 125/3.
double zphTicksToNs() {
    static const double factor = [] {
        const zphTimebase timebase = zphTimebaseInfo();
        return double(timebase.numer) / double(timebase.denom);
    }();
    return factor;
}

}  // namespace

uint64_t zphGetTime() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

double zphGetTimeDiffNs(uint64_t start, uint64_t end) { return double(end - start) * zphTicksToNs(); }
