// The tape of a core's frame: the machine's tape decoder stepped a pulse at
// a time, in the chunks of T-states it can take at once (with the core's
// device, the +3's floppy controller, stepped in the same chunks):
//
//   tapeChunks<C>(m, at, count, [&](int chunk) { ... the rest of the chunk ... });
//
// tapeStep alone steps it over T-states that only count down a pulse, or
// the one T-state that asks for the next. Included by coreFrame.h.
#pragma once

#include <cstdint>

#include "coreBeam.h"
#include "media/tape/zphTapeBlocks.h"

namespace {

// The tape for `count` T-states in which it only counts down the current
// pulse, or (count 1, pulse over) the T-state that asks for the next pulse.
template <class C>
inline void tapeStep(typename C::Record *m, uint32_t count) {
    zphTapeDecoderProtocolS *p = m->cassetteDecoder;
    if (!p) return;
    if (p->running) {
        if (m->cassetteT > 0) {
            m->cassetteT -= count;
            return;
        }
        int32_t level = static_cast<int32_t>(m->level);
        const uint32_t r = p->step(p, &level);
        m->level = level ? 1 : 0;
        if (r == 0) {
            m->level = 0;
            m->cassetteT = 0;
        } else if (r == 0xFFFFFFFFu || (C::kStopOnFFFE && r == 0xFFFFFFFEu)) {
            p->running = false;
            m->cassetteT = 0;
        } else if (r == 0xFFFFFFFEu) {
            m->cassetteT = 0;  // the 128K family plays on
        } else {
            // This T-state is the pulse's first: r T-states in all.
            m->cassetteT = r - 1;
        }
    } else if (p->recording) {
        p->stepRec(p, m->mic);
    } else {
        m->level = 0;
    }
}

// How many of the next `count` T-states tapeStep can take at once.
template <class Record>
inline int tapeChunk(const Record *m, int count) {
    const zphTapeDecoderProtocolS *p = m->cassetteDecoder;
    if (!p) return count;
    if (p->running) {
        if (m->cassetteT == 0) return 1;
        return m->cassetteT < static_cast<uint32_t>(count) ? static_cast<int>(m->cassetteT) : count;
    }
    return p->recording ? 1 : count;
}

// The tape and the device for `count` T-states from frame T-state `at`, in
// the chunks they can take at once; each chunk then goes to `then`.
template <class C, class Then>
inline void tapeChunks(typename C::Record *m, int at, int count, Then then) {
    while (count > 0) {
        int chunk = tapeChunk(m, count);
        if constexpr (coreHasFdc<C>()) chunk = C::fdcChunk(m, chunk);
        count -= chunk;
        tapeStep<C>(m, static_cast<uint32_t>(chunk));
        if constexpr (coreHasFdc<C>()) C::fdcRun(m, at, chunk);
        at += chunk;
        then(chunk);
    }
}

}  // namespace
