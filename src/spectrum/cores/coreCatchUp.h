// The catch-up of the whole-instruction path: while the CPU runs whole
// instructions ahead of the beam, the tape, the device, the sound and the
// picture stay behind at catchUpDone (the picture pictureLag further back)
// and are brought up to the CPU's step only before the CPU changes or reads
// what they depend on. A core's callbacks call, at the current step,
//
//   catchUpBeforeChange<C>(m);            // before MIC, EAR, the AY or a device change
//   catchUpPictureBeforeChange<C>(m);     // before the border or the screen shown change
//   catchUpBeforeScreenWrite<C>(m, off);  // before a write to byte `off` of the screen shown
//   catchUpBeforeEarRead<C>(m);           // before the EAR input is read
//
// each doing nothing unless a run is on (m->catchUp). The frame loop ends a
// run with catchUpTo. Included by coreFrame.h.
#pragma once

#include "coreBeam.h"
#include "corePicture.h"
#include "coreSound.h"
#include "coreTape.h"

namespace {

// While the CPU runs ahead of the beam, the picture may lag behind the rest
// of it: it is brought up only before the CPU changes what it draws from
// (the border, the screen shown, a screen byte the lag has yet to draw) and
// when the run ends. The picture stands at catchUpDone - pictureLag, and
// draws next at catchUpPixels.

// Brings the picture up to (not including) frame T-state `target`.
template <class C>
void catchUpPictureTo(typename C::Record *m, int target) {
    const int from = m->catchUpDone - m->pictureLag;
    const int count = target - from;
    if (count <= 0) return;
    Beam b{from % C::kLineT, from / C::kLineT, count, m->catchUpPixels};
    picture<C>(m, b, count);
    m->catchUpPixels = b.px;
    m->pictureLag -= count;
}

// Brings tape, device and sound (not the picture) up to (not including)
// frame T-state `target`, inside the frame or at its end.
template <class C, bool fast>
void catchUpSoundTo(typename C::Record *m, int target) {
    int count = target - m->catchUpDone;
    if (count <= 0) return;
    if constexpr (!fast) m->pictureLag += count;
    auto soundRun = [&](int n) {
        if constexpr (fast) return;
        else if constexpr (C::kAY) soundAY<C>(m, n);
        else sound<C>(m, n);
    };
    bool ahead = m->tapeAhead;
    if constexpr (coreHasFdc<C>()) ahead = ahead || m->fdcAhead;
    if (ahead) {
        // The first T-state, which the tape or the device already stepped.
        if (!m->tapeAhead) tapeStep<C>(m, 1);
        m->tapeAhead = 0;
        if constexpr (coreHasFdc<C>()) {
            if (!m->fdcAhead) C::fdcRun(m, m->catchUpDone, 1);
            m->fdcAhead = 0;
        }
        soundRun(1);
        --count;
    }
    tapeChunks<C>(m, target - count, count, soundRun);
    m->catchUpDone = target;
    if constexpr (coreHasFdc<C>()) C::fdcCaughtUp(m, target);
}

// Brings tape, device, sound and picture up to (not including) frame
// T-state `target`, and the beam there: at the frame's end (target the
// frame's length), back at its start.
template <class C, bool fast>
void catchUpTo(typename C::Record *m, int target) {
    catchUpSoundTo<C, fast>(m, target);
    if constexpr (!fast) catchUpPictureTo<C>(m, target);
    m->T = 0;  // no CPU step fell inside: the countdown ran out
    if (target == C::kLines * C::kLineT) {
        endFrame<C, fast>(m);
    } else {
        m->t = target % C::kLineT;
        m->line = target / C::kLineT;
    }
}

// What a callback does before the CPU changes what the sound, the tape or
// a device depend on (MIC, EAR, the AY, the device's registers) at the
// current step.
template <class C>
inline void catchUpBeforeChange(typename C::Record *m) {
    if (m->catchUp == zphCatchUp::withPicture) catchUpSoundTo<C, false>(m, beamIndex(m->cpu));
    else if (m->catchUp == zphCatchUp::fast) catchUpSoundTo<C, true>(m, beamIndex(m->cpu));
}

// Before the CPU changes the border or the screen shown, and the sound too.
template <class C>
inline void catchUpPictureBeforeChange(typename C::Record *m) {
    if (m->catchUp == zphCatchUp::withPicture) catchUpTo<C, false>(m, beamIndex(m->cpu));
    else if (m->catchUp == zphCatchUp::fast) catchUpSoundTo<C, true>(m, beamIndex(m->cpu));
}

// Before the CPU writes byte `offset` (below 0x1B00) of the screen shown:
// the picture is brought up to the current step if the part it has still
// to draw fetches that byte (a bitmap byte once a frame, an attribute on
// eight lines). A fetch at or after the write sees the new byte either way.
template <class C>
[[gnu::noinline]] void catchUpPictureBeforeScreenWrite(typename C::Record *m, unsigned offset) {
    const int now = beamIndex(m->cpu);
    const int from = m->catchUpDone - m->pictureLag;
    if (from >= now) return;
    int fetch, lines;
    if (offset < 6144) {
        const unsigned y = ((offset >> 8) & 7) | ((offset >> 2) & 0x38) | ((offset >> 5) & 0xC0);
        fetch = (C::kPaperLine + static_cast<int>(y)) * C::kLineT + 4 * static_cast<int>(offset & 31);
        lines = 1;
    } else {
        const unsigned a = offset - 6144;
        fetch = (C::kPaperLine + 8 * static_cast<int>(a >> 5)) * C::kLineT + 4 * static_cast<int>(a & 31);
        lines = 8;
    }
    // The first of the byte's fetches at or after `from`.
    const int k = from <= fetch ? 0 : (from - fetch + C::kLineT - 1) / C::kLineT;
    if (k < lines && fetch + k * C::kLineT < now) catchUpPictureTo<C>(m, now);
}

template <class C>
inline void catchUpBeforeScreenWrite(typename C::Record *m, unsigned offset) {
    if (m->catchUp == zphCatchUp::withPicture) catchUpPictureBeforeScreenWrite<C>(m, offset);
}

// Before the CPU reads the EAR input at the current step: the tape steps
// before the CPU within a T-state, so it is brought up to and including it.
template <class C>
inline void catchUpBeforeEarRead(typename C::Record *m) {
    if (m->catchUp == zphCatchUp::off) return;
    // With no tape, or a playing pulse that lasts past this T-state, the
    // level read is the one the tape has now: nothing need be caught up.
    const zphTapeDecoderProtocolS *p = m->cassetteDecoder;
    const int pending = beamIndex(m->cpu) - m->catchUpDone + (m->tapeAhead ? 0 : 1);
    if (!p || (p->running && m->cassetteT >= static_cast<uint32_t>(pending))) return;
    catchUpBeforeChange<C>(m);
    if (!m->tapeAhead) {
        tapeStep<C>(m, 1);
        m->tapeAhead = 1;
    }
}

}  // namespace
