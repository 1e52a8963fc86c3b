// The machine record: the plain, fixed-layout state of one Spectrum that the
// per-model cores work on T-state by T-state. The debugger's scripts read it
// through declarations of the same layout, so field order and widths are
// fixed (natural alignment between fields); the offsets are checked below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "z80/z80.h"

struct _spectrum;
struct zphTapeDecoderProtocolS;
struct zphAudioMixerS;
struct _zphAY3819XT;
struct zphUpd765S;

// Advances the machine (one T-state, or to the end of the frame), drawing into
// the frame at `pixels`; returns the position after the pixels written. Fast
// skips sound and picture.
typedef uint32_t *(*zphSpeccyStep)(_spectrum *machine, bool fast, uint32_t *pixels);

// Frame geometry shared by every model.
inline constexpr int kZphFrameWidth = 384;
inline constexpr int kZphFrameHeight = 288;
inline constexpr int kZphFramePixels = kZphFrameWidth * kZphFrameHeight;
inline constexpr int kZphAudioSamples = 7680;  // 3840 stereo pairs, left first

// The fields every model's record starts with, in order; `channels` is the
// number of sound channels summed per sample (1 beeper; 4 on the 128K family).
#define ZPH_SPECTRUM_FIELDS(channels)                                                   \
    uint32_t border;     /* border colour as a palette word, written by the ULA port */ \
    uint32_t bcol;       /* border colour used for drawing */                          \
    uint32_t bl;         /* 128K family: first stage of the border latch */            \
    uint32_t fg, bg;     /* ink and paper of the cell being drawn */                   \
    int32_t line;        /* scan line of the frame */                                  \
    int32_t t;           /* T-state within the line */                                 \
    int32_t flash;       /* flash phase 0/1 */                                         \
    int32_t T;           /* T-states left before the CPU is stepped again */           \
    int32_t M;           /* reserved; kept in snapshots */                             \
    int32_t frame;       /* frames completed since construction */                     \
    int32_t so;          /* T-states elapsed in the frame (the sound clock) */         \
    int32_t soundIndex;  /* next free slot of audioBuffer */                           \
    double soc;          /* sound-clock position of the next sample boundary */        \
    uint8_t pixel, attr; /* bitmap and attribute fetched for the next cell */          \
    uint8_t pl, al;      /* bitmap being shifted out, attribute being drawn */         \
    uint32_t palette[16];                                                             \
    uint8_t keyboard[8]; /* matrix half-rows, active low; index k = address line 8+k */ \
    uint8_t mic, ear;    /* MIC and EAR of the last ULA write, 0 or 1 */               \
    uint32_t level;      /* tape input level, 0 or 1 */                                \
    uint8_t joyState;    /* Kempston byte, active high */                              \
    uint32_t cassetteT;  /* T-states left of the current tape pulse */                 \
    zphTapeDecoderProtocolS *cassetteDecoder;                                         \
    int16_t audioBuffer[kZphAudioSamples];                                            \
    zphSpeccyStep step;                                                               \
    zphSpeccyStep frameF;                                                             \
    uint8_t **ram;       /* RAM banks of 16384 bytes */                                \
    uint8_t **rom;       /* ROM images of 16384 bytes */                               \
    _z80 *cpu;                                                                        \
    zphAudioMixerS *mixer;                                                            \
    double soundChannels[channels];

// Whether the cores' whole-instruction path is running instructions ahead
// of the beam, and how it brings the beam up to them.
enum class zphCatchUp : uint8_t {
    off = 0,          // the beam stands at the CPU's step
    withPicture = 1,  // tape, device, sound and picture follow the CPU
    fast = 2,         // tape and device follow the CPU (fast frames: no picture or sound)
};

// Working state of the whole-instruction path of the cores, after the fields
// the scripts read: while the CPU runs an instruction ahead of the beam, the
// picture, sound and tape are brought up to the CPU's clock ("caught up")
// before anything the CPU does can change them.
#define ZPH_SPECTRUM_CATCHUP_FIELDS                                                   \
    uint32_t *catchUpPixels; /* where the picture draws next */                      \
    int32_t catchUpDone;     /* frame T-state the beam has reached */                \
    zphCatchUp catchUp;      /* whether a run is ahead of the beam, and how */      \
    uint8_t tapeAhead;       /* the tape has already stepped catchUpDone */          \
    int32_t pictureLag;      /* T-states the picture is behind catchUpDone */        \
    uint32_t levelT[4];      /* T-states at each beeper level since the last sample */\
    double soundCarry;       /* the sample's share of the boundary T-state */      \
    int32_t carryLevel;      /* the beeper level of that share, -1 unknown */      \
    /* Each attribute byte's paper four times, then paper ^ ink four times, */  \
    /* for the palette and flash phase below. */                                  \
    alignas(16) uint32_t cellColours[256][8];                                      \
    uint32_t cellPalette[16];                                                     \
    int32_t cellFlash;

// What a line of the picture (the pixels drawn in one scan line's T-states)
// was drawn from. `paper`: its 32 paper cells were drawn in one run from the
// line's 32 bitmap and 32 attribute bytes `bytes` with the palette of
// `generation` and (if any attribute there flashes, `flashing`) the flash
// phase `flash`. `whole`: the rest of it, all border, in the colour `border`.
// Pixels drawn again from the same key are the same pixels.
struct zphLineKey {
    uint8_t whole;
    uint8_t paper;
    uint8_t flash, flashing;
    uint32_t generation;
    uint32_t border;
    uint8_t bytes[64];
};

inline constexpr int kZphLineFrames = 4;
inline constexpr int kZphLineKeys = 312;

// The picture's memory of the frame buffers it drew into, last of every
// record: for each of the last few buffers (by where their frame begins),
// the key each whole line there was drawn from. A line whose key has not
// changed since it was drawn into the same buffer is left as it is. The
// keys describe the buffers, not the machine, and are never saved.
#define ZPH_SPECTRUM_LINE_FIELDS                                                      \
    uint32_t cellGeneration;             /* palettes cellColours was built for */   \
    uint32_t lineSlot;                   /* the slot a new buffer takes next */      \
    uint32_t *lineFrame[kZphLineFrames]; /* where each slot's buffer begins */       \
    zphLineKey lineKey[kZphLineFrames][kZphLineKeys];

// The 48K, 16K and + models.
struct _spectrum {
    ZPH_SPECTRUM_FIELDS(1)
    ZPH_SPECTRUM_CATCHUP_FIELDS
    ZPH_SPECTRUM_LINE_FIELDS
};

// What the 128K family's records add to the common fields (with four sound
// channels: beeper, AY A, B, C), in the layout the scripts read.
#define ZPH_SPECTRUM128_FIELDS                                                        \
    uint8_t memory7f;  /* last value accepted at port 0x7FFD */                       \
    uint8_t aySelect;  /* the selected AY register */                                 \
    _zphAY3819XT *ay;

// Working state of the 128K family's cores, after the catch-up fields.
#define ZPH_SPECTRUM128_CORE_FIELDS                                                   \
    double ayAcc[3];         /* AY levels summed over the current sample */          \
    double ayCarry[3];       /* the sample's share of its first T-state */           \
    uint8_t *screen;         /* the RAM bank the picture is fetched from */

// The 128K, 128K Spanish and +2 models.
struct _spectrum128 {
    ZPH_SPECTRUM_FIELDS(4)
    ZPH_SPECTRUM128_FIELDS
    ZPH_SPECTRUM_CATCHUP_FIELDS
    ZPH_SPECTRUM128_CORE_FIELDS
    ZPH_SPECTRUM_LINE_FIELDS
};

// The +2A family and the +2E (the +3 family adds its fields after memory1f).
struct _spectrumPlus2A {
    ZPH_SPECTRUM_FIELDS(4)
    ZPH_SPECTRUM128_FIELDS
    uint8_t memory1f;  // last value accepted at port 0x1FFD
    ZPH_SPECTRUM_CATCHUP_FIELDS
    ZPH_SPECTRUM128_CORE_FIELDS
    ZPH_SPECTRUM_LINE_FIELDS
};

// The +3 family (+3 4.0 and 4.1, English and Spanish, and the +3E): the +2A
// record with the floppy controller, the looped drive sounds (play position,
// end, start) and the drive lights' T-state counts of the current frame.
struct _spectrumPlus3 {
    ZPH_SPECTRUM_FIELDS(4)
    ZPH_SPECTRUM128_FIELDS
    uint8_t memory1f;  // last value accepted at port 0x1FFD
    zphUpd765S *upd765;
    int16_t *motorSound, *motorLast, *motor;
    int16_t *seekSound, *seekLast, *seek;
    uint32_t ledA;  // T-states drive A's light was on in this frame
    uint32_t ledB;
    ZPH_SPECTRUM_CATCHUP_FIELDS
    ZPH_SPECTRUM128_CORE_FIELDS
    uint8_t fdcAhead;  // the controller has already stepped catchUpDone
    int32_t fdcDone;   // with the motor off: frame T-state the controller reached
    int32_t fdcQuiet;  // in a run: reads below this frame T-state need no catching up
    ZPH_SPECTRUM_LINE_FIELDS
};

static_assert(offsetof(_spectrum, line) == 20);
static_assert(offsetof(_spectrum, soc) == 56);
static_assert(offsetof(_spectrum, palette) == 68);
static_assert(offsetof(_spectrum, keyboard) == 132);
static_assert(offsetof(_spectrum, level) == 144);
static_assert(offsetof(_spectrum, cassetteT) == 152);
static_assert(offsetof(_spectrum, cassetteDecoder) == 160);
static_assert(offsetof(_spectrum, audioBuffer) == 168);
static_assert(offsetof(_spectrum, step) == 168 + 2 * kZphAudioSamples);
static_assert(offsetof(_spectrum, cpu) == offsetof(_spectrum, step) + 32);
static_assert(offsetof(_spectrum, soundChannels) == offsetof(_spectrum, step) + 48);

// The 128K family shares the common fields' layout with the 48K record.
static_assert(offsetof(_spectrum128, ram) == offsetof(_spectrum, ram));
static_assert(offsetof(_spectrum128, soundChannels) == offsetof(_spectrum, soundChannels));
static_assert(offsetof(_spectrum128, memory7f) == offsetof(_spectrum, soundChannels) + 32);
static_assert(offsetof(_spectrum128, ay) == offsetof(_spectrum128, memory7f) + 8);
static_assert(offsetof(_spectrumPlus2A, memory7f) == offsetof(_spectrum128, memory7f));
static_assert(offsetof(_spectrumPlus2A, ay) == offsetof(_spectrum128, ay));
static_assert(offsetof(_spectrumPlus2A, memory1f) == offsetof(_spectrum128, ay) + 8);
static_assert(offsetof(_spectrumPlus3, memory1f) == offsetof(_spectrumPlus2A, memory1f));
static_assert(offsetof(_spectrumPlus3, upd765) == offsetof(_spectrumPlus3, memory1f) + 8);
static_assert(offsetof(_spectrumPlus3, motorSound) == offsetof(_spectrumPlus3, upd765) + 8);
static_assert(offsetof(_spectrumPlus3, motorLast) == offsetof(_spectrumPlus3, upd765) + 16);
static_assert(offsetof(_spectrumPlus3, motor) == offsetof(_spectrumPlus3, upd765) + 24);
static_assert(offsetof(_spectrumPlus3, seekSound) == offsetof(_spectrumPlus3, upd765) + 32);
static_assert(offsetof(_spectrumPlus3, seekLast) == offsetof(_spectrumPlus3, upd765) + 40);
static_assert(offsetof(_spectrumPlus3, seek) == offsetof(_spectrumPlus3, upd765) + 48);
static_assert(offsetof(_spectrumPlus3, ledA) == offsetof(_spectrumPlus3, upd765) + 56);
static_assert(offsetof(_spectrumPlus3, ledB) == offsetof(_spectrumPlus3, upd765) + 60);
