// The operations of a machine as the shell, the panels, the host, the media
// and the debugger use them. Every model implements it (through
// zphZXSpectrum48k, from which all models derive).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/zphKeyboard.h"

class zphTripleBuffer;
class zphTapeDecoderProtocol;
class zphDskDecoder;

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

    // Floppy disks (the +3 family; the other models have no drives and
    // ignore them). A disk (or null to eject) into controller unit 0-3: drive
    // A is units 0 and 2, drive B units 1 and 3 (callers insert the same disk
    // into both units of a drive). The unit's dirty disk is saved first.
    virtual void insertDisk(std::shared_ptr<zphDskDecoder> disk, uint32_t inDrive) = 0;
    virtual void enableDrive(uint32_t unit) = 0;  // both save dirty disks first
    virtual void disableDrive(uint32_t unit) = 0;
    // Saves every dirty disk now (under the machine monitor). False when a
    // save failed: that disk stays dirty.
    virtual bool flushDisks() = 0;
    // Told of every save the machine makes (64 frames after the last write,
    // or a flush), on the thread that saved it, with the machine monitor
    // held: unit, the image path, success.
    virtual void setDiskSaveObserver(
        std::function<void(uint32_t unit, const std::string &path, bool ok)> observer) = 0;

    // The machine object's monitor: frames, steps, key events, media changes.
    mutable std::recursive_mutex monitor;
};
