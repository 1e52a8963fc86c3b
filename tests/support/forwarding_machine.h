// A machine that passes every call to another one, for tests of the host and
// the shell that watch or change what reaches a machine through its one
// interface: derive, override the entries of interest, call the base.
//
// It has a monitor of its own (the interface's); callers that lock it do not
// lock the inner machine's, which its own entries take as usual.
#pragma once

#include <memory>
#include <utility>

#include "spectrum/zphMachineProtocol.h"

namespace zphtest {

class ForwardingMachine : public zphMachineProtocol {
public:
    explicit ForwardingMachine(std::shared_ptr<zphMachineProtocol> inner) : inner_(std::move(inner)) {}
    zphMachineProtocol &inner() { return *inner_; }

    void doFrame(bool fast) override { inner_->doFrame(fast); }
    void doFrameDebug() override { inner_->doFrameDebug(); }
    void stepInstruction() override { inner_->stepInstruction(); }
    std::shared_ptr<zphTripleBuffer> tripleBuffer() override { return inner_->tripleBuffer(); }
    const int16_t *audioBuffer() override { return inner_->audioBuffer(); }
    void copyAudioBuffer(int16_t *destination) override { inner_->copyAudioBuffer(destination); }

    void keyDown(uint8_t code) override { inner_->keyDown(code); }
    void keyUp(uint8_t code) override { inner_->keyUp(code); }
    void keyTap(uint8_t code, uint32_t frames) override { inner_->keyTap(code, frames); }
    void joyState(uint8_t state) override { inner_->joyState(state); }
    void joy(const std::shared_ptr<zphPadProtocol> &pad, uint32_t element, uint32_t value) override {
        inner_->joy(pad, element, value);
    }
    void setJoyEmuType(uint32_t interface) override { inner_->setJoyEmuType(interface); }
    uint32_t joyEmuType() const override { return inner_->joyEmuType(); }
    std::vector<std::pair<std::shared_ptr<zphPadProtocol>, uint32_t>> gamepads() const override {
        return inner_->gamepads();
    }
    std::shared_ptr<zphPadProtocol> emuDevice() const override { return inner_->emuDevice(); }
    void setOnPadSnapshot(std::function<std::string(const zphMachineSnapshot &)> hook) override {
        inner_->setOnPadSnapshot(std::move(hook));
    }
    zphKeySetS keysForkey(uint32_t code) override { return inner_->keysForkey(code); }
    zphKeySetS keysForMachinekey(uint32_t key) override { return inner_->keysForMachinekey(key); }
    void changeKey(uint32_t code, const zphKeySetS *keys) override { inner_->changeKey(code, keys); }
    std::vector<uint8_t> machineKeysSnap() override { return inner_->machineKeysSnap(); }
    void loadMachineKeys(const std::vector<uint8_t> *data) override { inner_->loadMachineKeys(data); }
    void setOnKeysChanged(std::function<void()> hook) override { inner_->setOnKeysChanged(std::move(hook)); }

    std::shared_ptr<zphTapeDecoderProtocol> tapeDecoder() override { return inner_->tapeDecoder(); }
    void setTapeDecoder(std::shared_ptr<zphTapeDecoderProtocol> decoder) override {
        inner_->setTapeDecoder(std::move(decoder));
    }
    void insertDisk(std::shared_ptr<zphDskDecoder> disk, uint32_t inDrive) override {
        inner_->insertDisk(std::move(disk), inDrive);
    }
    void enableDrive(uint32_t unit) override { inner_->enableDrive(unit); }
    void disableDrive(uint32_t unit) override { inner_->disableDrive(unit); }
    bool flushDisks() override { return inner_->flushDisks(); }
    void setDiskSaveObserver(std::function<void(uint32_t, const std::string &, bool)> observer) override {
        inner_->setDiskSaveObserver(std::move(observer));
    }

    const char *className() const override { return inner_->className(); }
    zphModelTraits traits() const override { return inner_->traits(); }
    bool running() const override { return inner_->running(); }
    void setRunning(bool running) override { inner_->setRunning(running); }
    bool paused() const override { return inner_->paused(); }
    void setPaused(bool paused) override { inner_->setPaused(paused); }
    void resetMachine() override { inner_->resetMachine(); }
    void loadDefaultRom() override { inner_->loadDefaultRom(); }
    const std::vector<uint8_t *> &roms() const override { return inner_->roms(); }
    std::vector<std::string> romErrors() const override { return inner_->romErrors(); }
    zphMachineSnapshot createSnapshot() override { return inner_->createSnapshot(); }
    bool loadSnapshot(const zphMachineSnapshot &snapshot, std::string *message = nullptr) override {
        return inner_->loadSnapshot(snapshot, message);
    }
    std::vector<uint8_t> frameSnapshot(const uint8_t *screen, uint8_t border) override {
        return inner_->frameSnapshot(screen, border);
    }
    zphSnapshotModel snapshotModel() const override { return inner_->snapshotModel(); }
    zphSnapshotFamily snapshotFamily() const override { return inner_->snapshotFamily(); }
    zphMachineSnapshot createFastSnapshot() override { return inner_->createFastSnapshot(); }
    std::shared_ptr<const zphMachineSnapshot> lastSnapshot() const override { return inner_->lastSnapshot(); }
    void setOnOsdEvent(zphOsdEventBlock block) override { inner_->setOnOsdEvent(std::move(block)); }
    void setOnFastSnap(zphFastSnapBlock block) override { inner_->setOnFastSnap(std::move(block)); }
    void setMainQueue(zphExecutor queue) override { inner_->setMainQueue(std::move(queue)); }
    void setQueue(zphExecutor queue) override { inner_->setQueue(std::move(queue)); }
    zphExecutor queue() const override { return inner_->queue(); }

    uint32_t debugging() const override { return inner_->debugging(); }
    void setDebugging(uint32_t debugging) override { inner_->setDebugging(debugging); }
    void setBreakPoint(uint16_t pc, bool on) override { inner_->setBreakPoint(pc, on); }
    bool hasBreakPoint(uint16_t pc) const override { return inner_->hasBreakPoint(pc); }
    std::vector<uint16_t> breakPoints() const override { return inner_->breakPoints(); }
    void setOnBreakPoint(std::function<void(uint16_t)> block) override { inner_->setOnBreakPoint(std::move(block)); }
    _spectrum *spectrum() override { return inner_->spectrum(); }
    _z80 *cpuRecord() override { return inner_->cpuRecord(); }
    bool atInstructionBoundary() const override { return inner_->atInstructionBoundary(); }

private:
    std::shared_ptr<zphMachineProtocol> inner_;
};

}  // namespace zphtest
