/*
 * Runs a machine frame by frame and feeds it input by a running frame count. Key presses and a
 * delayed tape start are stored as absolute frame numbers, and runFrame compares them with the
 * count before it runs the frame, so whatever is due already acts in that frame. The keyboard and
 * the screen are reached under the machine's monitor, the tape under its own.
 */
#include "zphHeadlessRunner.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "media/snap/zphSnapshotFile.h"
#include "media/tape/zphTapeDecoderFactory.h"
#include "media/tape/zphTapeBlocks.h"
#include "media/tape/zphTapeDecoderProtocol.h"
#include "devices/zphKeyboard.h"
#include "zphScreenText.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"

zphHeadlessRunner::zphHeadlessRunner(std::shared_ptr<zphMachineProtocol> machine)
    : machine_(std::move(machine)) {
    machine_->setRunning(true);
}

bool zphHeadlessRunner::queueKeys(const std::string &keys, uint64_t startFrame, int hold, int gap) {
    std::istringstream words(keys);
    std::string word;
    // Never earlier than the gap after the last queued press, so presses_ stays in time order,
    // which runFrame relies on. From frame 120 with the defaults, the first press is down at 120
    // and up at 124, the next down at 128.
    uint64_t at = std::max(startFrame, presses_.empty() ? 0 : presses_.back().up + gap);
    while (words >> word) {
        Press press;
        size_t from = 0;
        // The <= lets a trailing '+' still yield an empty name, which is looked up like the
        // others.
        while (from <= word.size()) {
            const size_t plus = word.find('+', from);
            const std::string name = word.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
            uint8_t row = 0, mask = 0;
            if (!zphSpectrumKeyByName(name, row, mask)) return false;
            press.keys.emplace_back(row, mask);
            if (plus == std::string::npos) break;
            from = plus + 1;
        }
        press.down = at;
        press.up = at + hold;
        presses_.push_back(press);
        at = press.up + gap;
    }
    return true;
}

bool zphHeadlessRunner::insertTape(const std::string &path, std::string *problem, std::optional<uint64_t> playAt) {
    std::shared_ptr<zphTapeDecoderProtocol> tape = zphTapeDecoderForPath(path);
    if (!tape) {
        if (problem) *problem = "not a tape file: its name ends in none of .tap, .tzx, .pzx, .csw";
        return false;
    }
    const bool loaded = tape->load(path);
    // Copied whether or not the load succeeded: a tape read in part returns true with the problem
    // filled in.
    if (problem) *problem = tape->loadError();
    // Read, and something of its format in it (more than the pauses a reader adds).
    bool playable = false;
    {
        std::lock_guard<std::recursive_mutex> lock(tape->monitor);
        const zphTapeDecoderProtocolS *p = tape->decoder();
        for (uint32_t i = 0; i < p->numberOfBlocks; ++i)
            playable = playable || !(p->blocks[i]->flags & kZphTapeSynthetic);
    }
    if (!loaded || !playable) return false;
    machine_->setTapeDecoder(tape);
    tape_ = tape;
    // Replaces the start frame of an earlier tape. tape_ has to be set before this point, as
    // play() works on it, now or later from runFrame.
    playAt_ = playAt;
    if (!playAt_) play();
    return true;
}

void zphHeadlessRunner::play() {
    std::lock_guard<std::recursive_mutex> lock(tape_->monitor);
    tape_->decoder()->running = true;
}

bool zphHeadlessRunner::loadSnapshot(const std::string &path, std::string &message) {
    std::string why;
    const std::optional<zphMachineSnapshot> snapshot =
        zphImportSnapshotFile(machine_->snapshotModel(), path, machine_.get(), &why);
    // On success the import leaves its note in why; it is kept here because the machine's own load
    // is handed the same string.
    const std::string note = snapshot ? why : std::string();
    if (!snapshot || !machine_->loadSnapshot(*snapshot, &why)) {
        message = "cannot load the snapshot " + path + (why.empty() ? "" : ": " + why);
        return false;
    }
    message = note;
    return true;
}

void zphHeadlessRunner::setKeys(const Press &press, bool down) {
    std::lock_guard<std::recursive_mutex> lock(machine_->monitor);
    uint8_t *keyboard = machine_->spectrum()->keyboard;
    for (const auto &[row, mask] : press.keys) {
        // A pressed key is a 0 bit: mask 0x02 turns 0xFF into 0xFD, and release sets the bit
        // again.
        if (down) keyboard[row & 7] &= static_cast<uint8_t>(~mask);
        else keyboard[row & 7] |= mask;
    }
}

void zphHeadlessRunner::runFrame(bool fast) {
    if (next_ < presses_.size()) {
        const Press &press = presses_[next_];
        // One change per frame at most, so a press lasts at least one frame even with a hold of 0.
        if (!held_ && frames_ >= press.down) {
            setKeys(press, true);
            held_ = true;
        } else if (held_ && frames_ >= press.up) {
            setKeys(press, false);
            held_ = false;
            ++next_;
        }
    }
    if (playAt_ && frames_ >= *playAt_) {
        play();
        playAt_.reset();
    }
    machine_->doFrame(fast);
    ++frames_;
}

bool zphHeadlessRunner::runUntilText(const std::string &text, uint64_t maxFrames, bool fast) {
    const uint64_t end = frames_ + maxFrames;
    while (frames_ < end) {
        runFrame(fast);
        // Looks only when the total count is a multiple of 8, as each look decodes the whole
        // screen. The check after the loop catches text from the last few frames, and is the only
        // one when maxFrames is 0.
        if (frames_ % 8 == 0 && screenText().find(text) != std::string::npos) return true;
    }
    return screenText().find(text) != std::string::npos;
}

std::string zphHeadlessRunner::screenText() {
    std::lock_guard<std::recursive_mutex> lock(machine_->monitor);
    return zphScreenText(*machine_);
}
