#include "zphZXSpectrum48k.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cores/core48k.h"
#include "media/tape/zphCassetteViewProtocol.h"
#include "media/tape/zphTapeBlocks.h"
#include "media/tape/zphTapeDecoderProtocol.h"
#include "zphRomLoader.h"
#include "misc/zphTripleBuffer.h"

namespace {

// The palette words, red in the low byte: 0-7 normal, 8-15 bright.
constexpr uint32_t kPalette[16] = {
    0xFF000000, 0xFFCD0000, 0xFF0000CD, 0xFFCD00CD, 0xFF00CD00, 0xFFCDCD00, 0xFF00CDCD, 0xFFCDCDCD,
    0xFF000000, 0xFFFF0000, 0xFF0000FF, 0xFFFF00FF, 0xFF00FF00, 0xFFFFFF00, 0xFF00FFFF, 0xFFFFFFFF,
};

}  // namespace

zphZXSpectrum48k::~zphZXSpectrum48k() {
    if (speccy) speccy->cassetteDecoder = nullptr;
    std::free(speccy);
    delete cpu;
}

void zphZXSpectrum48k::initialize() {
    tripleBuffer_ = zphTripleBuffer::tripleBufferWithWidth(kZphFrameWidth, kZphFrameHeight);
    init48k();
    initPtr();
    cpu = new _z80{};
    cpu->readPages = readPages;
    cpu->writePages = writePages;
    speccy->cpu = cpu;
    initModel();
    z80_init();
    z80_reset(cpu);
    std::memcpy(speccy->palette, kPalette, sizeof kPalette);
    speccy->border = 0xFF000000;
    cpu->owner = speccy;
    std::memset(speccy->keyboard, 0xFF, sizeof speccy->keyboard);
    loadDefaultRom();
    initKeyboard();
    speccy->soc = 0;
    speccy->so = 0;
}

void zphZXSpectrum48k::initPtr() {
    speccy = static_cast<_spectrum *>(std::calloc(1, recordSize));
}

void zphZXSpectrum48k::allocateMemory(int count, int roms) {
    ramStore.clear();
    romStore.clear();
    ramBanks.clear();
    romImages.clear();
    for (int i = 0; i < count; ++i) {
        ramStore.emplace_back(new uint8_t[16384]());
        ramBanks.push_back(ramStore.back().get());
    }
    for (int i = 0; i < roms; ++i) {
        romStore.emplace_back(new uint8_t[16384]());
        romImages.push_back(romStore.back().get());
    }
    speccy->ram = ramBanks.data();
    speccy->rom = romImages.data();
}

void zphZXSpectrum48k::initModel() {
    allocateMemory(3, 1);
    readPages[0] = romImages[0];
    for (int i = 1; i < 4; ++i) readPages[i] = writePages[i] = ramBanks[i - 1];
    // Writes to the ROM are ignored by s48k_set; the slot only has to be valid.
    writePages[0] = romImages[0];
    cpu->get = s48k_get;
    cpu->set = s48k_set;
    cpu->in = s48k_in;
    cpu->out = s48k_out;
    cpu->contentionMreq = s48k_contention;
    cpu->contentionNoMreq = s48k_contention;
    cpu->contentionIO = s48k_contentionIO;
    cpu->busInt = s48k_busInt;
    speccy->step = step48k;
    speccy->frameF = frame48k;
    mixer.setChannels(1, 4.0);
    mixer.setVolume(0, 1.0);
    mixer.setPan(0, 0.5);
    speccy->mixer = mixer.mixerS();
}

void zphZXSpectrum48k::loadDefaultRom() {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    romErrors_.clear();
    const auto names = romNames();
    for (size_t i = 0; i < names.size() && i < romImages.size(); ++i) {
        const zphRomImage image = zphFindRom(names[i]);
        if (const std::string problem = image.problem(names[i]); !problem.empty()) romErrors_.push_back(problem);
        std::memcpy(romImages[i], image.data.data(), std::min<size_t>(image.data.size(), 16384));
    }
}

std::vector<std::string> zphZXSpectrum48k::romErrors() const { return romErrors_; }

void zphZXSpectrum48k::initKeyboard() {
    zphInitMachineKeys(machineKeys);
    zphInitHostKeys(keys, machineKeys);
    zphInitJoyEmu(joyEmuS);
    pads_.push_back(PadEntry{emuDevice_, kZphJoyKempston, 0});
}

void zphZXSpectrum48k::resetRam() {
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < 16384; ++i) ramBanks[b][i] = static_cast<uint8_t>(std::rand());
}

void zphZXSpectrum48k::resetMachine() {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    resetRam();
    std::memset(speccy->keyboard, 0xFF, sizeof speccy->keyboard);
    speccy->border = 0xFF000000;
    z80_reset(cpu);
}

void zphZXSpectrum48k::setRunning(bool running) {
    if (running_ && !running) resetMachine();
    running_ = running;
}

int zphZXSpectrum48k::beamPixelOffset() const { return s48k_pixelOffset(speccy->line, speccy->t); }

int zphZXSpectrum48k::interruptLength() const { return k48kIntT; }

void zphZXSpectrum48k::setMainQueue(zphExecutor queue) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    mainQueue = std::move(queue);
}

zphExecutor zphZXSpectrum48k::mainExecutor() const {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    return mainQueue;
}

void zphZXSpectrum48k::insertDisk(std::shared_ptr<zphDskDecoder>, uint32_t) {}

zphModelTraits zphZXSpectrum48k::traits() const {
    return {"", "zphZxSpectrum48kKeyboardConfigViewController", "zphRecorderViewController", "",
            "zphAudioViewController"};
}

void zphZXSpectrum48k::setQueue(zphExecutor queue) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    workQueue = std::move(queue);
}

zphExecutor zphZXSpectrum48k::queue() const {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    return workQueue;
}

void zphZXSpectrum48k::setOnKeysChanged(std::function<void()> hook) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    onKeysChanged = std::move(hook);
}

std::shared_ptr<zphTapeDecoderProtocol> zphZXSpectrum48k::tapeDecoder() {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    return tapeDecoder_;
}

void zphZXSpectrum48k::setTapeDecoder(std::shared_ptr<zphTapeDecoderProtocol> decoder) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    tapeDecoder_ = std::move(decoder);
    speccy->cassetteDecoder = tapeDecoder_ ? tapeDecoder_->decoder() : nullptr;
    speccy->cassetteT = 0;
    speccy->level = 0;
}

void zphZXSpectrum48k::doFrame(bool fast) {
    std::vector<std::function<void()>> posts;
    std::vector<uint8_t> letGo;
    zphExecutor queue;
    {
        std::lock_guard<std::recursive_mutex> machineLock(monitor);
        const std::shared_ptr<zphTapeDecoderProtocol> tape = tapeDecoder_;
        std::unique_lock<std::recursive_mutex> tapeLock;
        if (tape) tapeLock = std::unique_lock<std::recursive_mutex>(tape->monitor);
        if (!running_ || paused_) return;
        startFrame(fast);

        zphTapeDecoderProtocolS *player = speccy->cassetteDecoder;
        const bool wasRunning = player && player->running;
        const uint32_t block = player ? player->blockIndex : 0;
        speccy->frameF(speccy, fast, tripleBuffer_->work() + beamPixelOffset());
        letGo = frameCounted();

        if (player && tape) {
            const std::weak_ptr<zphTapeDecoderProtocol> weak = tape;
            void *sender = this;
            if (wasRunning && !player->running) {
                posts.push_back([weak, sender] {
                    if (auto d = weak.lock())
                        if (auto view = d->cassetteView()) view->onStop(sender);
                });
            }
            if (speccy->frame % 16 != 0 && player->running) {
                posts.push_back([weak] {
                    if (auto d = weak.lock()) {
                        double progress;
                        {
                            std::lock_guard<std::recursive_mutex> lock(d->monitor);
                            progress = d->progress();
                        }
                        if (auto view = d->cassetteView()) view->setDelta(progress);
                    }
                });
            }
            if (player->running && player->blockIndex != block) {
                posts.push_back([weak] {
                    if (auto d = weak.lock()) {
                        uint32_t index;
                        {
                            std::lock_guard<std::recursive_mutex> lock(d->monitor);
                            index = d->decoder()->blockIndex;
                        }
                        if (auto view = d->cassetteView()) view->setBlock(index);
                    }
                });
            }
        }
        queue = mainQueue;
    }
    for (uint8_t code : letGo) keyUp(code);
    for (auto &post : posts) {
        if (queue) queue(std::move(post));
        else post();
    }
}

void zphZXSpectrum48k::startFrame(bool fast) {
    // A displayed frame publishes the one drawn before it, then draws into
    // the buffer it gets back (fast frames draw nothing).
    if (!fast) {
        tripleBuffer_->swap();
        if (pictureFromMemory_) {
            // The frame of the loaded screen as the beam would draw it
            // whole; this frame draws over it from the loaded position on.
            const std::vector<uint8_t> picture = frameSnapshot(nullptr, borderIndex());
            std::memcpy(tripleBuffer_->work(), picture.data(),
                        std::min<size_t>(picture.size(),
                                         size_t{tripleBuffer_->width()} * tripleBuffer_->height() * 4));
        }
    }
    // A frame run from a loaded position ends it; the next starts whole.
    pictureFromMemory_ = false;
}

uint8_t zphZXSpectrum48k::borderIndex() const {
    for (uint8_t i = 0; i < 16; ++i)
        if (speccy->palette[i] == speccy->border) return i;
    return 0;
}

bool zphZXSpectrum48k::runDebugSteps() {
    uint32_t *px = tripleBuffer_->work() + beamPixelOffset();
    do {
        if (atInstructionBoundary()) {
            const uint16_t pc = cpu->pc;
            if (passBreakAt == pc) {
                passBreakAt = -1;
            } else if (breakMap[pc]) {
                paused_ = true;
                passBreakAt = pc;
                return true;
            }
        }
        px = speccy->step(speccy, false, px);
    } while (speccy->t != 0 || speccy->line != 0);
    return false;
}

void zphZXSpectrum48k::doFrameDebug() {
    std::function<void(uint16_t)> told;
    std::vector<uint8_t> letGo;
    zphExecutor queue;
    uint16_t pc = 0;
    {
        std::lock_guard<std::recursive_mutex> machineLock(monitor);
        const std::shared_ptr<zphTapeDecoderProtocol> tape = tapeDecoder_;
        std::unique_lock<std::recursive_mutex> tapeLock;
        if (tape) tapeLock = std::unique_lock<std::recursive_mutex>(tape->monitor);
        if (!running_ || paused_) return;
        startFrame(false);
        if (!runDebugSteps()) {
            letGo = frameCounted();
        } else if (onBreakPoint) {
            told = onBreakPoint;
            pc = cpu->pc;
            queue = mainQueue;
        }
    }
    for (uint8_t code : letGo) keyUp(code);
    if (!told) return;
    if (queue) queue([told, pc] { told(pc); });
    else told(pc);
}

void zphZXSpectrum48k::stepInstruction() {
    if (!paused_) return;
    std::lock_guard<std::recursive_mutex> machineLock(monitor);
    const std::shared_ptr<zphTapeDecoderProtocol> tape = tapeDecoder_;
    std::unique_lock<std::recursive_mutex> tapeLock;
    if (tape) tapeLock = std::unique_lock<std::recursive_mutex>(tape->monitor);
    // Single steps draw into the work buffer at the beam position, never into
    // the buffer the display may be reading.
    uint32_t *px = tripleBuffer_->work() + beamPixelOffset();
    const uint16_t startPc = cpu->pc;
    // A chain of prefixes may be endless: past a frame's T-states the step
    // ends at the next prefix the chain forgets (the disassembly lists each
    // such prefix as an instruction of its own).
    const int frameT = zphFrameLength(snapshotFamily());
    int stepped = 0;
    do {
        px = speccy->step(speccy, false, px);
        if (speccy->line == 0 && speccy->t == 0) px = tripleBuffer_->work();  // the next frame's start
    } while (!atInstructionBoundary() && !(++stepped >= frameT && speccy->T == 0 && z80_atChainPoint(cpu)));
    if (passBreakAt == startPc) passBreakAt = -1;
}

void zphZXSpectrum48k::copyAudioBuffer(int16_t *destination) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    std::memcpy(destination, speccy->audioBuffer, sizeof speccy->audioBuffer);
}

void zphZXSpectrum48k::joyState(uint8_t state) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    speccy->joyState = state;
}

void zphZXSpectrum48k::keyDown(uint8_t code) {
    if (joyEmuType_ <= 255 && joyEmuS[code]) return joy(emuDevice_, joyEmuS[code] - 1, 1);
    std::lock_guard<std::recursive_mutex> lock(monitor);
    zphApplyKey(keys[code], speccy->keyboard, true);
}

void zphZXSpectrum48k::keyUp(uint8_t code) {
    if (joyEmuType_ <= 255 && joyEmuS[code]) return joy(emuDevice_, joyEmuS[code] - 1, 0);
    std::lock_guard<std::recursive_mutex> lock(monitor);
    zphApplyKey(keys[code], speccy->keyboard, false);
}

void zphZXSpectrum48k::keyTap(uint8_t code, uint32_t frames) {
    keyDown(code);
    if (frames == 0) return keyUp(code);
    std::lock_guard<std::recursive_mutex> lock(monitor);
    heldTaps.push_back({code, frames});
}

std::vector<uint8_t> zphZXSpectrum48k::frameCounted() {
    std::vector<uint8_t> due;
    for (auto tap = heldTaps.begin(); tap != heldTaps.end();) {
        if (--tap->frames > 0) {
            ++tap;
            continue;
        }
        due.push_back(tap->code);
        tap = heldTaps.erase(tap);
    }
    return due;
}

zphKeySetS zphZXSpectrum48k::keysForkey(uint32_t code) { return keys[code & 0xFF]; }

zphKeySetS zphZXSpectrum48k::keysForMachinekey(uint32_t key) {
    return key < 57 ? machineKeys[key] : zphKeySetS{};
}

void zphZXSpectrum48k::changeKey(uint32_t code, const zphKeySetS *newKeys) {
    if (!newKeys || code > 255) return;
    std::function<void()> hook;
    {
        std::lock_guard<std::recursive_mutex> lock(monitor);
        keys[code] = *newKeys;
        hook = onKeysChanged;
    }
    if (hook) hook();
}

std::vector<uint8_t> zphZXSpectrum48k::machineKeysSnap() {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    return zphKeysBlob(keys);
}

void zphZXSpectrum48k::loadMachineKeys(const std::vector<uint8_t> *data) {
    if (!data) return;
    std::lock_guard<std::recursive_mutex> lock(monitor);
    zphLoadKeysBlob(keys, data->data(), data->size());
}

void zphZXSpectrum48k::setBreakPoint(uint16_t pc, bool on) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    breakMap[pc] = on;
}

void zphZXSpectrum48k::setOnBreakPoint(std::function<void(uint16_t pc)> block) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    onBreakPoint = std::move(block);
}

bool zphZXSpectrum48k::hasBreakPoint(uint16_t pc) const { return breakMap[pc]; }

std::vector<uint16_t> zphZXSpectrum48k::breakPoints() const {
    std::vector<uint16_t> list;
    for (uint32_t pc = 0; pc < 65536; ++pc)
        if (breakMap[pc]) list.push_back(static_cast<uint16_t>(pc));
    return list;
}
