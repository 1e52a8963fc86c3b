// The operations of a machine as the shell, the panels, the host, the media
// and the debugger use them. Every model implements it (through
// zphZXSpectrum48k, from which all models derive).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zphKeyboard.h"

class zphTripleBuffer;
class zphTapeDecoderProtocol;

// Runs a closure on another thread or queue (the main queue, the work queue).
using zphExecutor = std::function<void(std::function<void()>)>;

class zphMachineProtocol {
public:
    virtual ~zphMachineProtocol() = default;

    // Frames and single steps (the machine's monitor is taken inside).
    virtual void doFrame(bool fast) = 0;
    virtual void doFrameDebug() = 0;
    virtual void stepInstruction() = 0;

    // Keys and the Kempston byte.
    virtual void keyDown(uint8_t code) = 0;
    virtual void keyUp(uint8_t code) = 0;
    virtual void joyState(uint8_t state) = 0;

    virtual void resetMachine() = 0;
    virtual void loadDefaultRom() = 0;

    // The last frame's 7680 sound values; copyAudioBuffer copies them under
    // the machine's monitor.
    virtual const int16_t *audioBuffer() = 0;
    virtual void copyAudioBuffer(int16_t *destination) = 0;

    // Key tables.
    virtual zphKeySetS keysForkey(uint32_t code) = 0;
    virtual zphKeySetS keysForMachinekey(uint32_t key) = 0;
    virtual void changeKey(uint32_t code, const zphKeySetS *keys) = 0;
    virtual std::vector<uint8_t> machineKeysSnap() = 0;
    virtual void loadMachineKeys(const std::vector<uint8_t> *data) = 0;

    // Properties.
    virtual std::shared_ptr<zphTripleBuffer> tripleBuffer() = 0;
    virtual std::shared_ptr<zphTapeDecoderProtocol> tapeDecoder() = 0;
    virtual void setTapeDecoder(std::shared_ptr<zphTapeDecoderProtocol> decoder) = 0;
    virtual bool running() const = 0;
    virtual void setRunning(bool running) = 0;
    virtual bool paused() const = 0;
    virtual void setPaused(bool paused) = 0;
    virtual uint32_t debugging() const = 0;
    virtual void setDebugging(uint32_t debugging) = 0;

    // Breakpoints, by program counter.
    virtual void setBreakPoint(uint16_t pc, bool on) = 0;
    virtual bool hasBreakPoint(uint16_t pc) const = 0;
    virtual std::vector<uint16_t> breakPoints() const = 0;

    // The machine object's monitor: frames, steps, key events, media changes.
    mutable std::recursive_mutex monitor;
};
