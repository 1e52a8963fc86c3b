// The 48K Spectrum, and the base of every model: it owns the machine record,
// the CPU record and its page maps, the RAM banks and ROM images, the channel
// mixer, the key tables and the frame buffers, and drives the per-model core
// through the record's step and frame functions.
//
// Models are made through zphCreateMachine (zphModelRegistry.h) or make<T>(),
// which construct and then run initialize(): the per-model set-up is virtual.
#pragma once

#include <atomic>
#include <bitset>
#include <memory>
#include <string>
#include <vector>

#include "devices/zphAudioMixer.h"
#include "devices/zphKeyboard.h"
#include "zphMachineProtocol.h"
#include "spectrum/zphGamepadProtocol.h"
#include "zphMachineSnapshot.h"
#include "zphOsdEvent.h"
#include "zphSpectrumRecord.h"

class zphZXSpectrum48k : public zphMachineProtocol {
public:
    template <class Model>
    static std::shared_ptr<Model> make() {
        std::shared_ptr<Model> machine(new Model());
        machine->initialize();
        return machine;
    }
    ~zphZXSpectrum48k() override;
    zphZXSpectrum48k(const zphZXSpectrum48k &) = delete;
    zphZXSpectrum48k &operator=(const zphZXSpectrum48k &) = delete;

    // The class name of the model ("zphZXSpectrum48k" ...).
    const char *className() const override { return "zphZXSpectrum48k"; }
    zphModelTraits traits() const override;

    void doFrame(bool fast) override;
    void doFrameDebug() override;
    void stepInstruction() override;
    void keyDown(uint8_t code) override;
    void keyUp(uint8_t code) override;
    void keyTap(uint8_t code, uint32_t frames) override;
    void joyState(uint8_t state) override;
    // Game pads (zphZXSpectrum48kJoystick.cpp).
    void joy(const std::shared_ptr<zphPadProtocol> &pad, uint32_t element, uint32_t value) override;
    void setJoyEmuType(uint32_t interface) override;
    uint32_t joyEmuType() const override { return joyEmuType_; }
    std::vector<std::pair<std::shared_ptr<zphPadProtocol>, uint32_t>> gamepads() const override;
    std::shared_ptr<zphPadProtocol> emuDevice() const override { return emuDevice_; }
    void setOnPadSnapshot(std::function<std::string(const zphMachineSnapshot &)> hook) override;
    void resetMachine() override;
    void loadDefaultRom() override;
    const int16_t *audioBuffer() override { return speccy->audioBuffer; }
    void copyAudioBuffer(int16_t *destination) override;
    zphKeySetS keysForkey(uint32_t code) override;
    zphKeySetS keysForMachinekey(uint32_t key) override;
    void changeKey(uint32_t code, const zphKeySetS *keys) override;
    std::vector<uint8_t> machineKeysSnap() override;
    void loadMachineKeys(const std::vector<uint8_t> *data) override;

    std::shared_ptr<zphTripleBuffer> tripleBuffer() override { return tripleBuffer_; }
    std::shared_ptr<zphTapeDecoderProtocol> tapeDecoder() override;
    void setTapeDecoder(std::shared_ptr<zphTapeDecoderProtocol> decoder) override;
    bool running() const override { return running_; }
    void setRunning(bool running) override;
    bool paused() const override { return paused_; }
    void setPaused(bool paused) override { paused_ = paused; }
    uint32_t debugging() const override { return debugging_; }
    void setDebugging(uint32_t debugging) override { debugging_ = debugging; }
    // No drives: disks are ignored and there is never anything to save.
    void insertDisk(std::shared_ptr<zphDskDecoder> disk, uint32_t inDrive) override;
    void enableDrive(uint32_t) override {}
    void disableDrive(uint32_t) override {}
    bool flushDisks() override { return true; }
    void setDiskSaveObserver(std::function<void(uint32_t, const std::string &, bool)>) override {}
    void setBreakPoint(uint16_t pc, bool on) override;
    bool hasBreakPoint(uint16_t pc) const override;
    std::vector<uint16_t> breakPoints() const override;
    void setOnBreakPoint(std::function<void(uint16_t pc)> block) override;

    // The machine record (the debugger reads the CPU registers through it).
    _spectrum *spectrum() override { return speccy; }
    _z80 *cpuRecord() override { return cpu; }
    bool atInstructionBoundary() const override { return *cpu->uop == nullptr && speccy->T == 0; }

    // Where the machine posts its user-interface updates (tape stopped, tape
    // position, current block); unset, they run on the frame's thread right
    // after the frame, outside the machine's locks.
    void setMainQueue(zphExecutor queue) override;
    // The machine window's serial work queue, on which frames run.
    void setQueue(zphExecutor queue) override;
    zphExecutor queue() const override;
    // Called after the key table changed, so that the document saves it.
    void setOnKeysChanged(std::function<void()> hook) override;
    // The ROM images in slot order (the 48 BASIC ROM is the last).
    const std::vector<uint8_t *> &roms() const override { return romImages; }
    // Messages about ROM images that could not be found, from loadDefaultRom.
    std::vector<std::string> romErrors() const override;

    // Snapshots (zphMachineSnapshot.h; zphZXSpectrum48kSnapshot.cpp).
    // createSnapshot brings the machine to a point a snapshot file can hold
    // (it runs nothing when it stands at one) under the monitor, which its
    // callers usually hold already: an instruction boundary, or a point
    // between the prefixes of a chain that is like one (z80_atChainPoint)
    // where no interrupt is due, made one. A halted CPU that takes the
    // interrupt at its next step is made not halted (the acceptance leaves
    // it past the HALT either way), for the files have no halted flag and
    // write a halted CPU at its HALT.
    // loadSnapshot takes the monitor, checks the snapshot against the model
    // (zphCheckSnapshot) and refuses, with a message, what does not fit; the
    // machine is then untouched. The next displayed frame starts from the
    // whole picture of the loaded screen, as a frame would show it, under
    // what the beam draws from the loaded position on. frameSnapshot draws
    // a 6912-byte screen image (nullptr: the screen the ULA shows) with a
    // border of palette index `border` into a 384 x 288 RGBA picture.
    zphMachineSnapshot createSnapshot() override;
    bool loadSnapshot(const zphMachineSnapshot &snapshot, std::string *message = nullptr) override;
    std::vector<uint8_t> frameSnapshot(const uint8_t *screen, uint8_t border) override;
    // What the model's snapshots look like and what it accepts.
    zphSnapshotModel snapshotModel() const override;
    zphSnapshotFamily snapshotFamily() const override;
    // The fast snapshot: kept as lastSnapshot, announced through the
    // closures on the main queue ("Snapshot taken.", the thumbnail).
    zphMachineSnapshot createFastSnapshot() override;
    std::shared_ptr<const zphMachineSnapshot> lastSnapshot() const override;
    void setOnOsdEvent(zphOsdEventBlock block) override;
    void setOnFastSnap(zphFastSnapBlock block) override;

protected:
    zphZXSpectrum48k() = default;

    // Construction: initialize runs the steps below in order.
    void initialize();
    virtual void initPtr();
    virtual void initModel();
    virtual void resetRam();
    virtual std::vector<std::string> romNames() const { return {"ZXSpectrum48k"}; }
    // Frame offset of the pixels drawn at the current beam position.
    virtual int beamPixelOffset() const;
    // T-states of the interrupt's pulse at the frame's start.
    virtual int interruptLength() const;
    // Whether the machine stands where a snapshot is taken (createSnapshot),
    // and whether its next step, at an instruction boundary, takes the
    // interrupt.
    bool atSavePoint();
    bool interruptDue() const;
    // The index of the first palette entry that is the border's colour.
    uint8_t borderIndex() const;
    // Runs one frame's worth of the record's step with breakpoint checks;
    // true when it stopped at a breakpoint.
    bool runDebugSteps();

    // The pieces of a snapshot, overridden per family: RAM banks, CPU,
    // machine record (with the sound channels); the loads run under the
    // monitor after the CPU's reset, in the order memory, CPU, record.
    virtual std::vector<std::vector<uint8_t>> snapshotMemory();
    virtual zphSnapshotCpu snapshotCpu();
    virtual zphSnapshotSpectrum snapshotSpectrum();
    virtual std::vector<double> snapshotSoundChannels();
    virtual void loadMemory(const std::vector<std::vector<uint8_t>> &memory);
    virtual void loadCpu(const zphSnapshotCpu &state);
    virtual void loadSpectrum(const zphSnapshotSpectrum &state);
    // The list's record fields (zphMachineSnapshot.h) between the snapshot
    // and the model's own record type.
    virtual void snapshotRecord(zphSnapshotSpectrum &state);
    virtual void loadRecord(const zphSnapshotSpectrum &state);
    // (The 48K record's: it also clears the beeper's share of the sample in
    // progress, which lies after soundChannels in that record; a family
    // with another record overrides it without calling it.)
    virtual void loadSoundChannels(const std::vector<double> &channels);

    // Where the user-interface updates go (see setMainQueue); may be empty.
    zphExecutor mainExecutor() const;

    // Allocates `count` RAM banks and `roms` ROM images (zeroed).
    void allocateMemory(int count, int roms);

    _spectrum *speccy = nullptr;  // the record, allocated zeroed
    size_t recordSize = sizeof(_spectrum);
    _z80 *cpu = nullptr;
    uint8_t *readPages[4] = {};
    uint8_t *writePages[4] = {};
    std::vector<std::unique_ptr<uint8_t[]>> ramStore, romStore;
    std::vector<uint8_t *> ramBanks, romImages;
    zphAudioMixer mixer;
    zphKeySetS keys[256] = {};
    zphKeySetS machineKeys[57] = {};
    uint32_t joyEmuS[256] = {};
    std::atomic<uint32_t> joyEmuType_{256};
    std::shared_ptr<zphTripleBuffer> tripleBuffer_;

private:
    void initKeyboard();
    // One more frame has run: counts the tapped keys down and returns the
    // codes to let go now. Under the monitor.
    std::vector<uint8_t> frameCounted();
    // A frame's start: a displayed (not fast) frame's buffers exchanged,
    // and after a snapshot's load the loaded screen's whole picture in the
    // work buffer (pictureFromMemory_, which any frame clears). Under the
    // monitor.
    void startFrame(bool fast);

    // The tapped keys still held, with the frames each has left.
    struct HeldTap {
        uint8_t code;
        uint32_t frames;
    };
    std::vector<HeldTap> heldTaps;

    // A pad the machine has seen: its interface and the directions and fire
    // it holds down (bit f for function f, bit 0 fire), so that a change of
    // interface lets go of them on the old one.
    struct PadEntry {
        std::shared_ptr<zphPadProtocol> pad;
        uint32_t interface = 0;
        uint32_t held = 0;
    };
    PadEntry &padEntry(const std::shared_ptr<zphPadProtocol> &pad);
    // A direction or fire pressed or released on an interface.
    void applyJoystick(uint32_t interface, bool pressed, uint32_t function);
    void releaseHeld(PadEntry &entry);

    std::shared_ptr<zphTapeDecoderProtocol> tapeDecoder_;
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<uint32_t> debugging_{0};
    std::bitset<65536> breakMap;
    int32_t passBreakAt = -1;  // the breakpoint just stopped at, passed once on resume
    std::function<void(uint16_t)> onBreakPoint;
    zphExecutor mainQueue;
    zphExecutor workQueue;
    std::function<void()> onKeysChanged;
    std::vector<std::string> romErrors_;
    std::shared_ptr<const zphMachineSnapshot> lastSnapshot_;
    // A snapshot was loaded: the next displayed frame starts from the whole
    // picture of its screen.
    bool pictureFromMemory_ = false;
    zphOsdEventBlock onOsdEvent;
    zphFastSnapBlock onFastSnap;
    std::vector<PadEntry> pads_;  // the device-less pad first
    std::shared_ptr<zphPadProtocol> emuDevice_ = std::make_shared<zphDevicelessPad>();
    std::function<std::string(const zphMachineSnapshot &)> onPadSnapshot;
};
