// PZX tapes, and the reading helpers the TZX and CSW decoders share.
//
// A PZX file is a sequence of tagged blocks (little-endian):
//
//   tag (4 ASCII letters) | size S (4) | S bytes of data
//
//   PZXT  first block: major, minor version, then text; 0.x and 1.x are read
//   PULS  16-bit words: [repeat w > 0x8000: count w & 0x7FFF] duration d
//         (d >= 0x8000: ((d & 0x7FFF) << 16) + next word); every pulse
//         inverts the level, the first of the block low
//   DATA  bits (bit 31 the initial level), tail, p0, p1, the p0 and p1 pulse
//         lengths of a 0 and a 1 bit, then the bytes (most significant bit first)
//   PAUS  duration in T-states, bit 31 the level
//   STOP  flags: bit 0 set stops only in 48K mode
//   BRWS  a browse point: text, plays nothing
//
// The sounding blocks map one to one onto the player's kinds (pulses, data,
// pause, stop). BRWS blocks, later PZXT blocks and blocks of tags this reader
// does not know become info blocks that keep their raw bytes (pointing into
// the file) and play nothing. A closing second of pause is added, flagged
// kZphTapeSynthetic. Everything is bounded by the block that holds it: a DATA
// block's sequences and bytes must lie inside its S, a last block that runs
// past the end of the file is dropped, and whatever is left out of a file
// leaves the tape write-protected (readIncomplete).
//
// Writing (PZX 1.0): a PZXT header, then every block in order: pulses as
// PULS (counts above 32767 split; a block starting high begins with a
// zero-length pulse), data as DATA, pauses as PAUS (longer than 31 bits
// split), stops as STOP; info blocks the reader kept are written back from
// their raw bytes; the synthetic closing pause is left out, so loading and
// saving again gives the same file.
//
// Recording: a standard block becomes a pilot of an odd number of pulses and
// its data block; a stretch with no pulse from 1 to 10000 T-states becomes a
// pause (its whole length, split below the stop codes), any other stretch one
// pulses block.
//
// The reading helpers (new blocks within the reading's allowance, see
// zphTAPDecoder.h) are the base class's, shared with the TZX and CSW readers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/tape/zphTAPDecoder.h"

class zphPZXDecoder : public zphTAPDecoder {
public:
    zphPZXDecoder();

    void parseFile() override;
    // PZX and CSW grouping: a standard header's pilot and data (and pause),
    // with the data's pilot and data (and pause) after them, form one row.
    std::vector<zphTapeBlockDescription> groupBlocks(std::vector<zphTapeBlockDescription> records) override;

    std::vector<uint8_t> fileBytes() override;
    // The 16-bit words of a pulses block's PULS block.
    static std::vector<uint16_t> encodePulseBlock(const zphTapePulsesBlockS *block);

    bool addStandardBlock(const std::vector<uint8_t> &bytes, uint32_t pilotCount, uint32_t bits) override;
    void addPulsesBlock(const zphTapePulseS *table, uint32_t n) override;

protected:
    // Inserts pause blocks of `duration` T-states in all at the recording
    // position, each below the stop codes; false when one could not be added.
    bool insertPauses(uint64_t duration);
};

// Appends {count, length} to a pulses table (a vector, or any table with
// empty, back and push_back), merging it into the last entry when both have
// the same nonzero length (the same pulses either way).
template <class Table>
void zphTapeAddPulses(Table &table, uint32_t count, uint32_t length) {
    if (count == 0) return;
    if (length != 0 && !table.empty() && table.back().length == length && table.back().count <= UINT32_MAX - count) {
        table.back().count += count;
        return;
    }
    table.push_back({count, length});
}

// Helpers of the tape writers.
// The stop code of a pause-kind block, or 0 when it is a pause.
uint32_t zphTapeStopCode(const zphTapeBlockHeadS *block);
// The length of a pause block: the sum of count x length over its entries.
uint64_t zphTapePauseLength(const zphTapeBlockHeadS *block);
inline void zphPut16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void zphPut24(std::vector<uint8_t> &out, uint32_t v) {
    zphPut16(out, v);
    out.push_back(static_cast<uint8_t>(v >> 16));
}
inline void zphPut32(std::vector<uint8_t> &out, uint32_t v) {
    zphPut16(out, v);
    zphPut16(out, v >> 16);
}
