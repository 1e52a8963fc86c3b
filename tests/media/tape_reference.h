// Comparing our tapes with the reference tools of fuse-emulator-utils
// (tape2pulses, tzxlist, tapeconv on libspectrum), run as separate programs.
//
// Our side is the pulse sequence the player hands the machine, played to the
// end (restarted after every stop). The reference side is tape2pulses' list
// of "length : level" lines. The normalisations applied, and only these:
//
//  1. Our synthetic blocks (the one-second pauses at both ends of a PZX or
//     TZX tape) are dropped.
//  2. Our closing tail pulse of standard and pure data blocks (1000 T-states,
//     TAP, TZX 0x10 and 0x14) is dropped: libspectrum plays none.
//  3. A pause is compared by its total length: our pause block is noise made
//     of many pulses, libspectrum's pause is one pulse.
//     On TAP tapes our pause after each block is 2 s, libspectrum's 1 s:
//     ours is compared against twice theirs.
//  4. A stop (our stop codes) stands against a pulse of length 0 on the
//     reference side. Other zero-length reference pulses only set its level
//     (0x2B, its end-of-tape mark) and are dropped. The 1000 T-state pulse
//     our 0x20 stop plays before stopping is dropped (libspectrum has none).
//  7. Two pulses in a row at the same level are one pulse (their sum), on
//     both sides: what counts is where the edges are.
//  5. CSW sampled pulses are compared as sample counts (ours / our T-states
//     per sample against theirs / 79, libspectrum's 3500000 / rate rounded
//     down, 44100 Hz).
//  6. Levels: libspectrum's level is the inverse of ours, and polarity after
//     a pause or stop is a convention (ours: the Part's, theirs: its own), so
//     within each stretch of pulses between pauses and stops our levels must
//     be all equal or all opposite to the reference levels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "media/tape/zphTapeBlocks.h"
#include "media/tape/zphTapeDecoderProtocol.h"

namespace tapetest {

inline bool haveTool(const char *name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

inline std::string quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Output of a command, or nothing when it failed.
inline std::optional<std::string> run(const std::string &command) {
    std::FILE *f = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!f) return std::nullopt;
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    if (::pclose(f) != 0) return std::nullopt;
    return out;
}

enum class Kind { Signal, Pause, Stop };

struct Edge {
    uint64_t length;
    int32_t level;
    Kind kind;
};

// The reference pulses of a file (tape2pulses), end-of-tape marks removed.
inline std::optional<std::vector<Edge>> referencePulses(const std::string &path) {
    auto text = run("tape2pulses " + quoted(path) + " -");
    if (!text) return std::nullopt;
    std::vector<Edge> out;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long length = 0;
        int level = 0;
        if (std::sscanf(line.c_str(), "%llu : %d", &length, &level) != 2) return std::nullopt;
        out.push_back({length, level, length == 0 ? Kind::Stop : Kind::Signal});
    }
    return out;
}

// Our pulses, normalised as above (1 to 3): the whole tape played from the
// start, restarting after stops.
inline std::vector<Edge> ourPulses(zphTapeDecoderProtocol &tape, uint64_t maxSteps = 200000000) {
    std::lock_guard guard(tape.monitor);
    zphTapeDecoderProtocolS *p = tape.decoder();
    tape.reset();
    p->running = true;
    std::vector<Edge> out;
    uint32_t pauseBlock = UINT32_MAX;  // the block of the pause being summed
    for (uint64_t k = 0; k < maxSteps; ++k) {
        int32_t level = 0;
        const uint32_t r = p->step(p, &level);
        if (r == 0) break;
        if (r > kZphTapeMaxPulse) {
            out.push_back({0, 0, Kind::Stop});
            p->running = p->blockIndex < p->numberOfBlocks;
            continue;
        }
        const zphTapeBlockHeadS *b = p->blocks[p->blockIndex];
        if (b->flags & kZphTapeSynthetic) continue;
        if (b->type == kZphTapeBlockData) {
            const auto *d = reinterpret_cast<const zphTapeDataBlockS *>(b);
            if (d->tail != 0 && p->block.tail == 0) continue;  // the closing tail
        }
        if (b->type == kZphTapeBlockPause) {
            const auto *q = reinterpret_cast<const zphTapePulsesBlockS *>(b);
            if (q->count == 2 && q->table[1].length >= kZphTapeStop48k) continue;  // a stop's leading pulse
            if (!out.empty() && out.back().kind == Kind::Pause && pauseBlock == p->blockIndex)
                out.back().length += r;
            else
                out.push_back({r, 0, Kind::Pause});
            pauseBlock = p->blockIndex;
            continue;
        }
        out.push_back({r, level != 0, Kind::Signal});
    }
    return out;
}

struct Comparison {
    size_t ours = 0, theirs = 0;  // entries compared
    size_t mismatches = 0;
    std::string first;            // the first mismatches, described
};

// Merges pulses in a row at the same level (7).
inline std::vector<Edge> edges(const std::vector<Edge> &in) {
    std::vector<Edge> out;
    for (const Edge &e : in) {
        if (e.kind == Kind::Signal && !out.empty() && out.back().kind == Kind::Signal && out.back().level == e.level)
            out.back().length += e.length;
        else
            out.push_back(e);
    }
    return out;
}

// Compares normalised sequences (4 to 7). tapPause: our pauses are twice
// theirs; ourTps, theirTps: compare signal lengths as samples at these
// T-states per sample (0: as T-states).
inline Comparison compare(const std::vector<Edge> &oursIn, const std::vector<Edge> &theirsIn, bool tapPause = false,
                          uint32_t ourTps = 0, uint32_t theirTps = 0) {
    // Zero-length reference pulses stand against our stops; the others go.
    std::vector<Edge> theirs;
    size_t stops = 0;
    for (const Edge &e : oursIn) stops += e.kind == Kind::Stop;
    for (const Edge &e : theirsIn) {
        if (e.length != 0) {
            theirs.push_back(e);
        } else if (stops > 0) {
            // Matched in order with our stops: keep as many as we have.
            size_t kept = 0;
            for (const Edge &t : theirs) kept += t.kind == Kind::Stop;
            if (kept < stops) theirs.push_back(e);
        }
    }
    const std::vector<Edge> ours = edges(oursIn);
    theirs = edges(theirs);
    Comparison c{ours.size(), theirs.size(), 0, {}};
    auto note = [&](size_t k, const std::string &what) {
        if (c.mismatches++ < 4) c.first += (c.first.empty() ? "" : "; ") + ("entry " + std::to_string(k) + ": " + what);
    };
    if (ours.size() != theirs.size())
        note(std::min(ours.size(), theirs.size()),
             "lengths of the lists differ: " + std::to_string(ours.size()) + " against " + std::to_string(theirs.size()));
    int polarity = -1;  // ours XOR theirs in the current stretch, -1 not yet known
    for (size_t k = 0; k < std::min(ours.size(), theirs.size()); ++k) {
        const Edge &a = ours[k], &b = theirs[k];
        const std::string pair = std::to_string(a.length) + " against " + std::to_string(b.length);
        switch (a.kind) {
        case Kind::Stop:
            polarity = -1;
            if (b.length != 0) note(k, "stop " + pair);
            break;
        case Kind::Pause:
            polarity = -1;
            if (a.length != (tapPause ? 2 * b.length : b.length)) note(k, "pause " + pair);
            break;
        case Kind::Signal: {
            const bool same = ourTps ? a.length % ourTps == 0 && b.length % theirTps == 0 &&
                                           a.length / ourTps == b.length / theirTps
                                     : a.length == b.length;
            if (!same || b.kind != Kind::Signal) note(k, "pulse " + pair);
            const int x = (a.level != 0) ^ (b.level != 0);
            if (polarity < 0)
                polarity = x;
            else if (x != polarity)
                note(k, "level of pulse " + std::to_string(a.length) + " out of step");
            break;
        }
        }
    }
    return c;
}

}  // namespace tapetest
