/*
 * Turns seconds into rounded milliseconds, multiplied by a factor read from the environment once;
 * unset, non-numeric, zero or negative values give 1. At 0.1, 0.25 s becomes 25 ms.
 */
#include "zphUiTime.h"

#include <cmath>
#include <cstdlib>

double zphUiTimeScale() {
    static const double scale = [] {
        const char *text = std::getenv("ZEPHYRINE_UI_TIME_SCALE");
        if (!text || !*text) return 1.0;
        const double value = std::atof(text);
        return value > 0 ? value : 1.0;
    }();
    return scale;
}

int zphUiMs(double seconds) { return int(std::lround(seconds * 1000.0 * zphUiTimeScale())); }
