// The chips of a machine (the AY-3-8912 sound chip, the floppy controller)
// share one shape: a plain record whose first member is a head of three
// function entries, through which the cores clock the chip and reach its
// registers, and an optional description of the chip's sound outputs.
#pragma once

#include <cstdint>

// The common head of a chip's record: one chip clock, a register read and a
// register write. Each takes the chip's record.
struct _zphDeviceT {
    void (*step)(void *chip);
    uint8_t (*in)(void *chip, uint32_t reg);
    void (*out)(void *chip, uint32_t reg, uint8_t value);
};

// A chip's sound outputs: `numChannels` levels at `channel`.
struct _zphDeviceAudioT {
    double *channel;
    uint32_t numChannels;
};

class zphDevice {
public:
    virtual ~zphDevice() = default;
    // The chip's record; its first member is a _zphDeviceT.
    void *handle() const { return handle_; }
    uint32_t type() const { return type_; }
    virtual void reset() {}

protected:
    void *handle_ = nullptr;
    uint32_t type_ = 0;
};
