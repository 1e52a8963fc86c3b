// CSW tapes (reading): compressed square wave, versions 1.x and 2.0.
//
// A CSW file holds the lengths of the signal's pulses in samples:
//
//   version 1: "Compressed Square Wave", 0x1A, major 1, minor, rate (2),
//              compression (1 = run-length), flags (bit 0 the initial level),
//              3 reserved bytes, then the pulses from offset 32
//   version 2: the signature, 0x1A, major 2, minor, rate (4), pulse count (4),
//              compression (1 run-length, 2 Z-RLE: the run-length bytes as one
//              zlib stream), flags, extension length E, 16 bytes of the
//              encoder's name, E bytes, then the pulses from 52 + E
//   run-length: one byte per pulse, or 0 and the length in 4 bytes
//
// A whole tape is one pulses block. T-states per sample: 3500000 / rate,
// rounded down for version 1 and up for version 2 (79 and 80 at 44100 Hz).
// Only the major version byte is looked at; a rate of 0, an unknown
// compression, a header cut short, data that does not inflate and a count of
// pulses the data does not hold are read as far as they go, and the tape
// then stays write-protected (readIncomplete). A count that is the number of
// pulse bytes rather than of pulses (as a widely used converter writes it:
// above the pulses by 4 for each long pulse) is no such fault. Successive
// pulses of the same length share one table entry.
//
// Writing: CSW 2.0 with Z-RLE at 44304 Hz (79 T-states a sample): every pause
// and pulses block in order, run-length coded with the time short of a whole
// sample carried into the next pulse, no run longer than the longest pulse
// the player holds (stops and synthetic blocks play nothing and are left
// out); the flags give the level the first block starts at. A recording is taken whole: a CSW tape has no block structure.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "media/tape/zphPZXDecoder.h"

// Whether a header's count above the pulses read, when their run-length
// bytes were read whole, is the count of those bytes (a widely used converter
// writes that: 4 more than the pulses for each long pulse).
inline bool zphCswCountsBytes(uint64_t count, uint64_t pulses, uint64_t bytes) {
    return pulses < count && count <= bytes;
}

class zphCSWDecoder : public zphPZXDecoder {
public:
    zphCSWDecoder();

    void parseFile() override;
    void parseV1(std::span<const uint8_t> header);
    void parseV2(std::span<const uint8_t> header);

    std::vector<uint8_t> fileBytes() override;
    // Run-length bytes of count entries at sample T-states a sample; total
    // counts the pulses written.
    static std::vector<uint8_t> compressRLE(const zphTapePulseS *table, uint32_t count, uint32_t sample,
                                            uint32_t *total);
    void extractBlocks(std::vector<zphTapePulseS> &table, uint32_t n) override;

private:
    // Reads up to count run-length pulses of data at tps T-states a sample
    // into one pulses block at the initial level.
    void addPulses(std::span<const uint8_t> data, uint64_t count, uint32_t tps, uint32_t level);

    std::vector<zphTapePulseS> pulses;  // the table of the tape's one block
};
