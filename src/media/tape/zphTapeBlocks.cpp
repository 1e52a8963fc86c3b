// Tape blocks and the tape player: see zphTapeBlocks.h.
#include "media/tape/zphTapeBlocks.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const zphTapePulseS pilot[3] = {{8063, 2168}, {1, 667}, {1, 735}};
const zphTapePulseS pilotShort[3] = {{3223, 2168}, {1, 667}, {1, 735}};
const uint16_t s0[2] = {855, 855};
const uint16_t s1[2] = {1710, 1710};

namespace {

// Levels are inverted logically, so a level of 2 (a stop block's high pulse)
// turns into 0 rather than 3.
inline uint32_t inverted(uint32_t level) { return level ? 0 : 1; }

void setName(zphTapeBlockHeadS *head, const char *name) {
    std::snprintf(head->name, sizeof head->name, "%s", name ? name : "");
}

// Pause noise: values of the C library's generator, never seeded, so a pause
// sounds the same at every start of the program.
uint32_t noiseLong() {
    return kZphTapeNoiseLongMin +
           static_cast<uint32_t>(static_cast<uint64_t>(std::rand()) * kZphTapeNoiseLongSpan / RAND_MAX);
}

uint32_t noiseShort() {
    return static_cast<uint32_t>(static_cast<uint64_t>(std::rand()) * kZphTapeNoiseShortSpan / RAND_MAX);
}

// Fills a pause of exactly `duration` T-states (1 .. kZphTapeMaxPulse) with
// alternating long and short pulses, ending on a long one cut to what is left.
// Returns the table (malloc'd) and its entry count, or null when out of memory.
zphTapePulseS *noiseTable(uint32_t duration, uint32_t *count) {
    // Every stored pair takes at least kZphTapeNoiseLongMin, so at most
    // 2 * ceil(duration / 70000) - 1 entries are written.
    const uint64_t capacity = 2 * ((static_cast<uint64_t>(duration) + kZphTapeNoiseLongMin - 1) / kZphTapeNoiseLongMin);
    auto *table = static_cast<zphTapePulseS *>(std::malloc(capacity * sizeof(zphTapePulseS)));
    if (!table) return nullptr;
    uint64_t used = 0;
    uint32_t n = 0;
    uint32_t pending = noiseLong();
    for (;;) {
        const uint32_t shortPulse = noiseShort();
        if (used + shortPulse + pending >= duration || n + 3 > capacity) break;
        table[n++] = {1, pending};
        table[n++] = {1, shortPulse};
        used += static_cast<uint64_t>(pending) + shortPulse;
        pending = noiseLong();
    }
    table[n++] = {1, static_cast<uint32_t>(duration - used)};
    *count = n;
    return table;
}

}  // namespace

// ---------------------------------------------------------------------------
// The player.

size_t zphTapeBlockSize(const zphTapeBlockHeadS *block) {
    switch (block->type) {
    case kZphTapeBlockInfo: return sizeof(zphTapeInfoBlockS);
    case kZphTapeBlockData: return sizeof(zphTapeDataBlockS);
    case kZphTapeBlockPause:
    case kZphTapeBlockPulses: return sizeof(zphTapePulsesBlockS);
    default: return sizeof(zphTapeBlockHeadS);
    }
}

void zphTapeCopyBlock(zphTapeDecoderProtocolS *p, const zphTapeBlockHeadS *block) {
    if (block)
        std::memcpy(&p->block, block, zphTapeBlockSize(block));
    else
        std::memset(&p->block, 0, sizeof p->block);
}

zphTapeStepCode zphTapDecoderStep(zphTapeDecoderProtocolS *p, int32_t *level) {
    while (p->running) {
        zphTapeBlockHeadS *b = &p->block.head;
        const uint32_t r = b->step ? b->step(b, level) : 0;
        if (r != 0 && r <= kZphTapeMaxPulse) {
            p->currentT += r;
            return r;
        }
        // The block is finished or asks for a stop: move on to the next one.
        if (++p->blockIndex < p->numberOfBlocks) {
            zphTapeCopyBlock(p, p->blocks[p->blockIndex]);
            p->currentT = p->blocks[p->blockIndex]->startT;
        } else {
            p->blockIndex = p->numberOfBlocks;
            p->running = false;
        }
        if (r != 0) return r;
    }
    return kZphTapeEnd;
}

namespace {

// Stores one run; the run that fills the buffer ends the recording.
inline void storeRun(zphTapeDecoderProtocolS *p, uint32_t run) {
    if (p->recIndex >= kZphTapeRecBufferSize) return;
    p->recBuffer[p->recIndex++] = run;
    if (p->recIndex == kZphTapeRecBufferSize) {
        p->recording = false;
        p->recFull = true;
    }
}

}  // namespace

void zphTapDecoderStepRec(zphTapeDecoderProtocolS *p, uint32_t mic) {
    if (!p->recording || !p->recBuffer) return;
    if (mic == p->recLevel) {
        if (++p->recCount == kZphTapeMaxPulse) {
            // A run never reaches the stop codes: it goes on after a run of
            // 0 at the other level, which the player passes over as an edge
            // taking no time.
            storeRun(p, p->recCount);
            storeRun(p, 0);
            p->recCount = 0;
        }
        return;
    }
    storeRun(p, p->recCount);
    p->recLevel = mic;
    p->recCount = 1;
}

// ---------------------------------------------------------------------------
// Pulses, pause and stop blocks.

uint32_t zphPulsesBlockStep(zphTapeBlockHeadS *block, int32_t *level) {
    auto *b = reinterpret_cast<zphTapePulsesBlockS *>(block);
    while (b->left == 0) {
        // Entries of length 0 invert the level; entries of count 0 do nothing.
        while (b->next < b->count && b->table[b->next].length == 0) {
            b->level = static_cast<uint8_t>(inverted(b->level));
            ++b->next;
        }
        if (b->next >= b->count) return 0;
        b->left = b->table[b->next].count;
        b->pulse = b->table[b->next].length;
        ++b->next;
    }
    --b->left;
    *level = b->level;
    b->level = static_cast<uint8_t>(inverted(b->level));
    return b->pulse;
}

void zphPulsesBlockLength(zphTapeBlockHeadS *block) {
    auto *b = reinterpret_cast<zphTapePulsesBlockS *>(block);
    uint64_t sum = 0;
    for (uint32_t k = 0; k < b->count && b->table[k].length < kZphTapeStop48k; ++k)
        sum += static_cast<uint64_t>(b->table[k].count) * b->table[k].length;
    block->Tstates = sum;
}

void zphFreePulsesBlock(zphTapeBlockHeadS *block) {
    auto *b = reinterpret_cast<zphTapePulsesBlockS *>(block);
    if (block->flags & kZphTapeOwnsTable) std::free(const_cast<zphTapePulseS *>(b->table));
    b->table = nullptr;
    b->count = 0;
}

void zphInitPulsesBlock(zphTapePulsesBlockS *b, uint32_t count, const zphTapePulseS *table,
                        uint32_t level, bool ownsTable) {
    b->head.step = zphPulsesBlockStep;
    b->head.length = zphPulsesBlockLength;
    b->head.free = zphFreePulsesBlock;
    b->head.type = kZphTapeBlockPulses;
    setName(&b->head, "Pulses Block");
    b->head.flags = ownsTable ? kZphTapeOwnsTable : 0;
    b->count = table ? count : 0;
    b->table = table;
    b->next = 0;
    b->left = 0;
    b->pulse = 0;
    b->level = static_cast<uint8_t>(level);
}

void zphInitPauseBlock(zphTapePulsesBlockS *b, uint32_t duration, uint32_t level) {
    zphTapePulseS *table = nullptr;
    uint32_t count = 0;
    const char *name = "Pause Block";
    if (duration >= kZphTapeStop48k) {
        // A stop: its first step returns the code, after one high pulse of
        // 1000 T-states for the level 2.
        name = "Stop Block";
        table = static_cast<zphTapePulseS *>(std::malloc(2 * sizeof(zphTapePulseS)));
        if (table) {
            if (level == 2) table[count++] = {1, 1000};
            table[count++] = {1, duration};
        }
    } else if (duration > 0) {
        table = noiseTable(duration, &count);
    }
    zphInitPulsesBlock(b, count, table, level, true);
    b->head.type = kZphTapeBlockPause;
    setName(&b->head, name);
}

// ---------------------------------------------------------------------------
// Data blocks.

uint32_t zphDataBlockStep(zphTapeBlockHeadS *block, int32_t *level) {
    auto *b = reinterpret_cast<zphTapeDataBlockS *>(block);
    for (;;) {
        while (b->c > 0) {
            const uint32_t length = b->pt[b->i++];
            --b->c;
            *level = static_cast<int32_t>(b->level);
            b->level = inverted(b->level);
            if (length) return length;  // a 0 only inverts the level
        }
        if (b->bc == 0) break;
        if (b->sh == 0) {
            b->sh = 8;
            ++b->j;
            continue;
        }
        --b->sh;
        --b->bc;
        if ((b->data[b->j] >> b->sh) & 1) {
            b->pt = b->s1;
            b->c = b->p1;
        } else {
            b->pt = b->s0;
            b->c = b->p0;
        }
        b->i = 0;
    }
    if (b->tail) {
        const uint32_t tail = b->tail;
        *level = static_cast<int32_t>(b->level);
        b->level = inverted(b->level);
        b->tail = 0;
        return tail;
    }
    return 0;
}

void zphDataBlockLength(zphTapeBlockHeadS *block) {
    auto *b = reinterpret_cast<zphTapeDataBlockS *>(block);
    uint64_t sum0 = 0, sum1 = 0;
    for (uint32_t k = 0; k < b->p0; ++k) sum0 += b->s0[k];
    for (uint32_t k = 0; k < b->p1; ++k) sum1 += b->s1[k];
    uint64_t ones = 0;
    const uint32_t whole = b->bits / 8, rest = b->bits % 8;
    for (uint32_t k = 0; k < whole; ++k) ones += std::popcount(b->data[k]);
    if (rest) ones += std::popcount(static_cast<uint8_t>(b->data[whole] >> (8 - rest)));
    block->Tstates = ones * sum1 + (b->bits - ones) * sum0;
}

void zphDataBlockFree(zphTapeBlockHeadS *block) {
    auto *b = reinterpret_cast<zphTapeDataBlockS *>(block);
    if (block->flags & kZphTapeOwnsSequences) {
        std::free(const_cast<uint16_t *>(b->s0));
        std::free(const_cast<uint16_t *>(b->s1));
    }
    if (block->flags & kZphTapeOwnsData) std::free(const_cast<uint8_t *>(b->data));
    b->s0 = b->s1 = nullptr;
    b->data = nullptr;
    b->bits = b->bc = 0;
}

void zphInitDataBlock(zphTapeDataBlockS *b, uint32_t bits, uint16_t tail, uint8_t p0, uint8_t p1,
                      const uint16_t *s0, const uint16_t *s1, const uint8_t *data, uint32_t flags) {
    b->head.step = zphDataBlockStep;
    b->head.length = zphDataBlockLength;
    b->head.free = zphDataBlockFree;
    b->head.type = kZphTapeBlockData;
    b->head.flags = flags;
    b->bits = bits & 0x7FFFFFFFu;
    b->level = bits >> 31;
    b->tail = tail;
    b->p0 = p0;
    b->p1 = p1;
    b->s0 = s0;
    b->s1 = s1;
    b->data = data;
    b->i = b->j = b->c = 0;
    b->sh = 8;
    b->bc = b->bits;
    b->pt = nullptr;
    std::snprintf(b->head.name, sizeof b->head.name, "Pure Data Block (%u,%u)", b->bits, b->level);
}

// ---------------------------------------------------------------------------
// Info blocks.

uint32_t zphInfoBlockStep(zphTapeBlockHeadS *, int32_t *) { return 0; }

void zphInfoBlockLength(zphTapeBlockHeadS *block) { block->Tstates = 0; }

void zphInfoBlockFree(zphTapeBlockHeadS *block) {
    auto *b = reinterpret_cast<zphTapeInfoBlockS *>(block);
    if (block->flags & kZphTapeOwnsTable) std::free(const_cast<uint8_t *>(b->data));
    b->data = nullptr;
    b->size = 0;
}

zphTapeInfoBlockS *zphNewInfoBlock(const char *name, uint32_t count, const uint8_t *data, uint32_t size) {
    auto *b = static_cast<zphTapeInfoBlockS *>(std::calloc(1, sizeof(zphTapeInfoBlockS)));
    if (!b) return nullptr;
    b->head.step = zphInfoBlockStep;
    b->head.length = zphInfoBlockLength;
    b->head.free = zphInfoBlockFree;
    b->head.type = kZphTapeBlockInfo;
    setName(&b->head, name);
    b->count = count;
    b->data = data;
    b->size = size;
    b->standard = 0;
    return b;
}

zphTapeInfoBlockS *zphNewInfoBlockF(const char *name, uint32_t count, const uint8_t *data, uint32_t size) {
    zphTapeInfoBlockS *b = zphNewInfoBlock(name, count, data, size);
    if (b)
        b->head.flags = kZphTapeOwnsTable;
    else
        std::free(const_cast<uint8_t *>(data));  // the bytes were handed over
    return b;
}

void zphReleaseTapeBlock(zphTapeBlockHeadS *block) {
    if (!block) return;
    if (block->free) block->free(block);
    std::free(block);
}
