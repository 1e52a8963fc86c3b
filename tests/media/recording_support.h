// Helpers for the recording and writer tests: pulses played from a tape,
// fed back into a recorder as MIC levels, and compared as edges.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/tape/zphTapeBlocks.h"
#include "media/tape/zphTapeDecoderProtocol.h"

namespace tapetest {

// A pulse and its level (the EAR level the player gives it).
struct Level {
    uint64_t length;
    uint32_t level;
};

// The signal of a tape as the player plays it to its end (restarted after
// stops), each pause summed into one silence at the level it starts with and
// the synthetic pauses left out. Neighbours at the same level are one pulse;
// with pausesApart, a pause stands apart from its neighbours whatever their
// levels (which level a pause starts at is a convention of each format).
inline std::vector<Level> signalOf(zphTapeDecoderProtocol &tape, bool pausesApart = false) {
    std::lock_guard guard(tape.monitor);
    zphTapeDecoderProtocolS *p = tape.decoder();
    tape.reset();
    p->running = true;
    std::vector<Level> out;
    uint32_t pauseBlock = UINT32_MAX;
    bool lastWasPause = false;
    auto add = [&](uint64_t length, uint32_t level, bool isPause = false) {
        // Pauses in a row are one silence.
        const bool apart = pausesApart && isPause != lastWasPause;
        const bool joined = pausesApart && isPause && lastWasPause;
        lastWasPause = isPause;
        if (joined) {
            out.back().length += length;
            return;
        }
        if (!apart && !out.empty() && out.back().level == level)
            out.back().length += length;
        else
            out.push_back({length, level});
    };
    for (uint64_t k = 0; k < 100000000; ++k) {
        int32_t level = 0;
        const uint32_t r = p->step(p, &level);
        if (r == 0) break;
        if (r > kZphTapeMaxPulse) {
            p->running = p->blockIndex < p->numberOfBlocks;
            continue;
        }
        const zphTapeBlockHeadS *b = p->blocks[p->blockIndex];
        if (b->flags & kZphTapeSynthetic) continue;
        if (b->type == kZphTapeBlockPause) {
            if (pauseBlock != p->blockIndex) add(r, level != 0, true);
            else out.back().length += r;  // the noise of one pause is one silence
            pauseBlock = p->blockIndex;
            continue;
        }
        pauseBlock = UINT32_MAX;
        add(r, level != 0);
    }
    return out;
}

// Feeds a signal into the tape's recorder as MIC levels, one stepRec a
// T-state as the machine makes them.
inline void feed(zphTapeDecoderProtocol &tape, const std::vector<Level> &signal) {
    std::lock_guard guard(tape.monitor);
    zphTapeDecoderProtocolS *p = tape.decoder();
    for (const Level &s : signal)
        for (uint64_t t = 0; t < s.length; ++t) p->stepRec(p, s.level);
}

// Records runs (alternating, the first low) straight into the recording
// buffer, as stepRec would have stored them, and ends the recording.
inline bool recordRuns(zphTapeDecoderProtocol &tape, const std::vector<uint32_t> &runs) {
    std::lock_guard guard(tape.monitor);
    if (!tape.startRec()) return false;
    zphTapeDecoderProtocolS *p = tape.decoder();
    for (size_t k = 0; k + 1 < runs.size(); ++k) p->recBuffer[p->recIndex++] = runs[k];
    p->recCount = runs.empty() ? 0 : runs.back();
    return tape.endRec();
}

// Runs of a standard ROM block: pilot, syncs, the bytes' bit pairs, then
// what follows (the tail and the silence, as the caller gives them).
inline void romBlock(std::vector<uint32_t> &runs, const std::vector<uint8_t> &bytes, uint32_t pilotPulses) {
    runs.insert(runs.end(), pilotPulses, 2168);
    runs.push_back(667);
    runs.push_back(735);
    for (uint8_t b : bytes)
        for (int k = 7; k >= 0; --k) runs.insert(runs.end(), 2, (b >> k) & 1 ? 1710 : 855);
}

// A ROM block's bytes: flag, data, checksum.
inline std::vector<uint8_t> romBytes(uint8_t flag, size_t length, uint8_t seed = 3) {
    std::vector<uint8_t> out{flag};
    uint8_t sum = flag;
    for (size_t k = 0; k < length; ++k) {
        out.push_back(static_cast<uint8_t>(seed + 7 * k + (k >> 8)));
        sum ^= out.back();
    }
    out.push_back(sum);
    return out;
}

// Compares two signals edge for edge: pulses up to 100,000 T-states exactly,
// longer ones (silences) within `slack` T-states.
inline std::string compareSignals(const std::vector<Level> &a, const std::vector<Level> &b, uint64_t slack,
                                  uint64_t tolerance = 0) {
    std::string out;
    if (a.size() != b.size()) out = "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + "; ";
    size_t bad = 0;
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        const uint64_t x = a[k].length, y = b[k].length;
        const uint64_t d = x > y ? x - y : y - x;
        const bool longPulse = x > 100000 || y > 100000;
        if (d > (longPulse ? slack : tolerance) && bad++ < 5)
            out += "pulse " + std::to_string(k) + ": " + std::to_string(x) + " against " + std::to_string(y) + "; ";
    }
    return out;
}

}  // namespace tapetest
