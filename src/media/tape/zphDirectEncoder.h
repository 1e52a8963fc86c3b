// Samples pulses into TZX direct recording blocks (0x15): one bit a sample,
// most significant first, at a fixed number of T-states a sample.
//
//   0x15 | T-states a sample (2) | pause ms (2): 0 | used bits of the last
//   byte (1) | sample bytes (3) | the samples
//
// Time is kept in fractional samples, so a pulse gives the samples its end
// reaches (a pulse shorter than a sample may give none; its time is carried).
// Levels follow the player's: a sample bit is the signal, the inverse of the
// player's level (a standard pilot's first pulse, level 0, is a high signal),
// as the TZX reader takes it back. A recording longer than the 3-byte count
// holds goes on in a further block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class zphDirectEncoder {
public:
    zphDirectEncoder() { init(); }

    void init();
    // T-states a sample.
    void setRate(uint32_t tstatesPerSample);
    double rate() const { return rate_; }
    // A pulse of length T-states at a level of the player (0 or 1).
    void addPulse(uint32_t length, uint32_t level);
    // Closes the block: the partial byte, the header's counts.
    void finish();
    // The blocks made (one, or more for a very long recording).
    const std::vector<uint8_t> &data() const { return data_; }

private:
    void startBlock();
    void closeBlock(uint32_t used);

    uint8_t ac = 0;             // the byte of samples being filled
    int32_t sh = 7;             // its bit the next sample goes to
    double rc = 0;              // time covered so far, in samples
    double rate_ = 1.0 / 158;   // samples per T-state
    uint32_t tps_ = 158;
    size_t blockStart_ = 0;     // offset of the block being filled in data_
    std::vector<uint8_t> data_;
};
