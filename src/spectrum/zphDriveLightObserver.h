// What a disk panel implements to show the +3's drive lights: after each
// frame in which a drive's light changed, the machine tells it, on the main
// queue, for how many T-states of that frame the light was on (0: off).
#pragma once

#include <cstdint>

class zphDriveLightObserver {
public:
    virtual ~zphDriveLightObserver() = default;
    // drive 0 is drive A (units 0 and 2), 1 drive B (units 1 and 3).
    virtual void led(uint32_t drive, uint32_t value) = 0;
};
