// Tape blocks and the tape player.
//
// A tape, whatever file it came from, is a list of block records walked by one
// plain record, the player `zphTapeDecoderProtocolS`. The player hands the
// machine one pulse at a time: a duration in T-states of a fixed 3.5 MHz clock
// (3500 T-states per millisecond on every model) and the EAR level during it.
//
//   machine step ──p->step(p, &level)──► player ──block.head.step──► block kind
//        │                                 │
//        └──p->stepRec(p, mic)───────────► recorder (run lengths in recBuffer)
//
// Block records. Every kind begins with the head `zphTapeBlockHeadS`, whose
// three slots are the kind's operations: `step` returns the next pulse length
// (writing its level through the level pointer), 0 when the block is finished,
// or a stop code; `length` computes `Tstates`; `free` releases what the record
// owns (tables, data), never the record itself. Records are allocated zeroed
// with calloc, initialised by the kind's initialiser, and released by
// `zphReleaseTapeBlock` (the kind's `free`, then the record).
//
//   pulses (type 3)  a table of {count, length} entries; also pause (noise)
//                    and stop blocks (type 0)
//   data   (type 2)  bits read most significant first, each a short sequence
//                    of pulses, and an optional closing tail pulse
//   info   (type 1)  plays nothing; names a group of blocks in the block list
//                    and keeps the raw bytes of the block as the file holds it
//
// The player keeps a working copy of the block being played (`block`): the
// records in `blocks` are templates whose play state never moves, and
// entering a block copies its record, so a block played again starts afresh.
// The copy is a fixed-size memcpy of the record's own kind; the rest of the
// working copy is then not read.
//
// Step codes returned to the machine (`zphTapeStepCode`):
//   0                        end of tape: nothing is left to play
//   1 .. 0xFFFFFFFD          the next pulse, its level written through the pointer
//   0xFFFFFFFE               stop the tape on the 16K/48K/+/issue 2 models only
//   0xFFFFFFFF               stop the tape
// After a stop code the player already stands on the block after the stop, so
// starting the tape again plays on from there.
//
// The recorder stores, once per T-state, the MIC level as alternating run
// lengths (first run low) into the decoder's buffer of kZphTapeRecBufferSize
// entries. A run that reaches kZphTapeMaxPulse is stored and followed by a run
// of 0 (which keeps the level), so no run ever turns into a stop code and no
// time is lost. It never writes past the buffer: the run that fills it ends
// the recording (`recording` cleared, `recFull` set), so what was recorded
// stays whole and the deck can tell the user.
//
// Neither step allocates; a block change is one fixed-size copy. The player is
// not thread-safe: the machine calls it inside the decoder's monitor, and every
// other change of the record takes that monitor too.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t zphTapeStepCode;

// Step codes and pulse limits.
constexpr zphTapeStepCode kZphTapeEnd = 0;
constexpr zphTapeStepCode kZphTapeStop48k = 0xFFFFFFFEu;
constexpr zphTapeStepCode kZphTapeStop = 0xFFFFFFFFu;
constexpr uint32_t kZphTapeMaxPulse = 0xFFFFFFFDu;

// Run lengths the recording buffer holds.
constexpr uint32_t kZphTapeRecBufferSize = 16777216u;

// Block kinds (`type` of the head).
constexpr uint32_t kZphTapeBlockPause = 0;  // pause or stop (pulses record)
constexpr uint32_t kZphTapeBlockInfo = 1;
constexpr uint32_t kZphTapeBlockData = 2;
constexpr uint32_t kZphTapeBlockPulses = 3;

// Pause noise, in T-states: long pulses of 20 to 660 ms, short ones of 0 to 20 ms.
constexpr uint32_t kZphTapeNoiseLongMin = 70000;
constexpr uint32_t kZphTapeNoiseLongSpan = 2240000;
constexpr uint32_t kZphTapeNoiseShortSpan = 70000;

struct zphTapeBlockHeadS;
struct zphTapeDecoderProtocolS;

typedef uint32_t (*zphTapeBlockStepF)(zphTapeBlockHeadS *block, int32_t *level);
typedef void (*zphTapeBlockLengthF)(zphTapeBlockHeadS *block);
typedef void (*zphTapeBlockFreeF)(zphTapeBlockHeadS *block);

typedef zphTapeStepCode (*zphTapePlayerStepF)(zphTapeDecoderProtocolS *p, int32_t *level);
typedef void (*zphTapePlayerGoF)(zphTapeDecoderProtocolS *p, uint32_t index);  // reserved
typedef void (*zphTapeRecorderStepF)(zphTapeDecoderProtocolS *p, uint32_t mic);

// The head every block record begins with.
struct zphTapeBlockHeadS {
    zphTapeBlockStepF step;      // next pulse, 0 when finished, or a stop code
    zphTapeBlockLengthF length;  // computes Tstates
    zphTapeBlockFreeF free;      // releases what the record owns
    uint32_t type;               // kZphTapeBlock...
    char name[256];              // shown in the block list, zero-terminated
    uint64_t Tstates;            // duration, set by length
    uint64_t startT;             // tape position of the block's start, set by the decoder
    uint32_t flags;              // what the record owns (per kind)
};

// One entry of a pulses table: count pulses of length T-states each. A length
// of 0 inverts the level once (whatever the count) without taking time.
struct zphTapePulseS {
    uint32_t count;
    uint32_t length;
};

// Pulses, pause and stop blocks. flags bit 0: the record owns `table`.
struct zphTapePulsesBlockS {
    zphTapeBlockHeadS head;
    uint32_t count;              // entries in table
    const zphTapePulseS *table;
    uint32_t next;               // index of the next entry
    uint32_t left;               // pulses left of the current entry
    uint32_t pulse;              // pulse length of the current entry
    uint8_t level;               // level of the next pulse
};

// Data blocks. flags bit 0: the record owns s0 and s1; bit 1: it owns data.
struct zphTapeDataBlockS {
    zphTapeBlockHeadS head;
    uint32_t bits;               // data bits
    uint16_t tail;               // closing pulse, 0 for none
    uint8_t p0;                  // pulses of a 0 bit
    uint8_t p1;                  // pulses of a 1 bit
    const uint16_t *s0;          // pulse lengths of a 0 bit
    const uint16_t *s1;          // pulse lengths of a 1 bit
    const uint8_t *data;         // bytes, most significant bit first
    uint32_t i;                  // next pulse of the current bit's sequence
    uint32_t j;                  // current byte
    uint32_t c;                  // pulses left of the current bit's sequence
    uint32_t sh;                 // bit counter of the current byte, 8 at the start
    uint32_t bc;                 // bits left
    const uint16_t *pt;          // current bit's sequence
    uint32_t level;              // level of the next pulse
};

constexpr uint32_t kZphTapeOwnsSequences = 1;
constexpr uint32_t kZphTapeOwnsData = 2;

// Pulses and info records own their table or raw bytes when bit 0 of flags is set.
constexpr uint32_t kZphTapeOwnsTable = 1;
// A block the reader added that the file does not hold (the pauses a tape
// begins and ends with); writers leave it out so a tape does not grow on
// every save. Any kind may carry it, beside its ownership bits.
constexpr uint32_t kZphTapeSynthetic = 0x80000000u;

// Info blocks. flags bit 0: the record owns `data`.
struct zphTapeInfoBlockS {
    zphTapeBlockHeadS head;
    uint32_t count;              // blocks after it that belong to it
    const uint8_t *data;         // the block's raw bytes as the file holds them
    uint32_t size;               // bytes in data
    uint32_t standard;           // 1: info of a standard-speed TZX block
};

// The player record, embedded in every tape decoder object.
struct zphTapeDecoderProtocolS {
    zphTapePlayerStepF step;        // always zphTapDecoderStep
    zphTapePlayerGoF go;            // reserved, always null
    zphTapeRecorderStepF stepRec;   // always zphTapDecoderStepRec
    uint32_t blockIndex;            // index in blocks of the block held in `block`
    uint64_t currentT;              // tape position in T-states
    uint64_t totalTStates;          // length of the tape in T-states
    uint32_t numberOfBlocks;        // entries in blocks
    zphTapeBlockHeadS **blocks;     // the tape, owned by the decoder
    bool running;                   // the tape is playing
    bool recording;                 // the tape is recording
    uint32_t recLevel;              // level of the run being recorded
    uint32_t recCount;              // T-states of that run so far
    uint32_t recIndex;              // runs stored in recBuffer
    uint32_t *recBuffer;            // kZphTapeRecBufferSize run lengths, the decoder's
    bool recFull;                   // the buffer filled up and ended the recording
    zphTapeDataBlockS block;        // working copy of the block being played
};

static_assert(sizeof(zphTapeDataBlockS) >= sizeof(zphTapePulsesBlockS) &&
                  sizeof(zphTapeDataBlockS) >= sizeof(zphTapeInfoBlockS),
              "the working copy must hold a record of every kind");

// The standard timing tables, shared by every tape and never freed.
extern const zphTapePulseS pilot[3];       // header blocks: 8063 pilot pulses and sync
extern const zphTapePulseS pilotShort[3];  // data blocks: 3223 pilot pulses and sync
extern const uint16_t s0[2];               // a 0 bit: two pulses of 855
extern const uint16_t s1[2];               // a 1 bit: two pulses of 1710

// The player's and the recorder's steps.
zphTapeStepCode zphTapDecoderStep(zphTapeDecoderProtocolS *p, int32_t *level);
void zphTapDecoderStepRec(zphTapeDecoderProtocolS *p, uint32_t mic);

// Copies a block record into the working copy (its own kind's size), or empties
// the working copy (null step: nothing to play) when block is null.
void zphTapeCopyBlock(zphTapeDecoderProtocolS *p, const zphTapeBlockHeadS *block);

// Size of the record of a block's kind.
size_t zphTapeBlockSize(const zphTapeBlockHeadS *block);

// Initialisers of zeroed records.
void zphInitPulsesBlock(zphTapePulsesBlockS *b, uint32_t count, const zphTapePulseS *table,
                        uint32_t level, bool ownsTable);
void zphInitPauseBlock(zphTapePulsesBlockS *b, uint32_t duration, uint32_t level);
void zphInitDataBlock(zphTapeDataBlockS *b, uint32_t bits, uint16_t tail, uint8_t p0, uint8_t p1,
                      const uint16_t *s0, const uint16_t *s1, const uint8_t *data, uint32_t flags);

// New info blocks (calloc'd). zphNewInfoBlock does not own the raw bytes;
// zphNewInfoBlockF owns them (they must come from malloc). Null when out of memory.
zphTapeInfoBlockS *zphNewInfoBlock(const char *name, uint32_t count, const uint8_t *data, uint32_t size);
zphTapeInfoBlockS *zphNewInfoBlockF(const char *name, uint32_t count, const uint8_t *data, uint32_t size);

// Releases a record: its kind's free, then the record itself.
void zphReleaseTapeBlock(zphTapeBlockHeadS *block);

// The kinds' operations, reached through the head.
uint32_t zphPulsesBlockStep(zphTapeBlockHeadS *block, int32_t *level);
void zphPulsesBlockLength(zphTapeBlockHeadS *block);
void zphFreePulsesBlock(zphTapeBlockHeadS *block);
uint32_t zphDataBlockStep(zphTapeBlockHeadS *block, int32_t *level);
void zphDataBlockLength(zphTapeBlockHeadS *block);
void zphDataBlockFree(zphTapeBlockHeadS *block);
uint32_t zphInfoBlockStep(zphTapeBlockHeadS *block, int32_t *level);
void zphInfoBlockLength(zphTapeBlockHeadS *block);
void zphInfoBlockFree(zphTapeBlockHeadS *block);
