// The tape blocks, the player and the recorder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tape_support.h"

using tapetest::Pulse;
using tapetest::next;
using tapetest::playBlock;

namespace {

// A block record allocated as the decoders allocate them; the tape that gets
// it releases it.
template <class Record>
Record *zeroed() {
    return static_cast<Record *>(std::calloc(1, sizeof(Record)));
}

zphTapeBlockHeadS *pulses(std::vector<zphTapePulseS> entries, uint32_t level = 0) {
    auto *table = static_cast<zphTapePulseS *>(std::malloc(entries.size() * sizeof(zphTapePulseS)));
    std::copy(entries.begin(), entries.end(), table);
    auto *b = zeroed<zphTapePulsesBlockS>();
    zphInitPulsesBlock(b, static_cast<uint32_t>(entries.size()), table, level, true);
    b->head.length(&b->head);
    return &b->head;
}

zphTapeBlockHeadS *pause(uint32_t duration, uint32_t level = 0) {
    auto *b = zeroed<zphTapePulsesBlockS>();
    zphInitPauseBlock(b, duration, level);
    b->head.length(&b->head);
    return &b->head;
}

// A tape made of the given records, rewound.
void makeTape(zphTAPDecoder &tape, std::vector<zphTapeBlockHeadS *> blocks) {
    for (auto *b : blocks) tape.insertBlock(b, tape.decoder()->numberOfBlocks);
    tape.updateMetrics();
    tape.reset();
}

struct Released {
    void operator()(zphTapeBlockHeadS *b) const { zphReleaseTapeBlock(b); }
};
using Owned = std::unique_ptr<zphTapeBlockHeadS, Released>;

}  // namespace

// ---------------------------------------------------------------------------
// Pulses blocks.

TEST(TapePulsesBlock, ZeroLengthEntryInvertsOnceAndZeroCountEntryDoesNothing) {
    Owned b(pulses({{1, 100}, {5, 0}, {1, 200}, {0, 1000}, {1, 300}, {2, 0}}));
    EXPECT_EQ(b->type, kZphTapeBlockPulses);
    EXPECT_STREQ(b->name, "Pulses Block");
    EXPECT_EQ(b->Tstates, 600u);
    // 100 leaves the level high; {5, 0} turns it low again without a pulse.
    EXPECT_EQ(playBlock(b.get()), (std::vector<Pulse>{{100, 0}, {200, 0}, {300, 1}}));
    int32_t level = -1;
    EXPECT_EQ(b->step(b.get(), &level), 0u) << "a finished block stays finished";
}

TEST(TapePulsesBlock, LengthEndsBeforeTheFirstStopEntry) {
    Owned b(pulses({{2, 100}, {1, kZphTapeStop48k}, {5, 100}}));
    EXPECT_EQ(b->Tstates, 200u);
    EXPECT_EQ(playBlock(b.get()), (std::vector<Pulse>{{100, 0}, {100, 1}, {kZphTapeStop48k, 0}}));
}

// ---------------------------------------------------------------------------
// Pause and stop blocks.

TEST(TapePauseBlock, NoiseAddsUpExactlyToTheDuration) {
    for (uint32_t duration : {1u, 69999u, 70000u, 70001u, 140001u, 7000000u, kZphTapeMaxPulse}) {
        SCOPED_TRACE(duration);
        Owned b(pause(duration));
        auto *p = reinterpret_cast<zphTapePulsesBlockS *>(b.get());
        EXPECT_EQ(b->type, kZphTapeBlockPause);
        EXPECT_STREQ(b->name, "Pause Block");
        EXPECT_NE(b->flags, 0u) << "a pause owns its table";
        EXPECT_EQ(b->Tstates, duration);
        ASSERT_EQ(p->count % 2, 1u) << "long, short, ..., long";
        EXPECT_LE(p->count, 2 * ((uint64_t{duration} + 69999) / 70000));
        uint64_t sum = 0;
        for (uint32_t k = 0; k < p->count; ++k) {
            EXPECT_EQ(p->table[k].count, 1u);
            sum += p->table[k].length;
            if (k + 1 < p->count) {
                if (k % 2 == 0) {
                    EXPECT_GE(p->table[k].length, 70000u);
                    EXPECT_LE(p->table[k].length, 2310000u);
                } else {
                    EXPECT_LE(p->table[k].length, 70000u);
                }
            }
        }
        EXPECT_EQ(sum, duration);
        if (duration <= 70000) {
            EXPECT_EQ(playBlock(b.get()), (std::vector<Pulse>{{duration, 0}}));
        }
    }
}

TEST(TapePauseBlock, ZeroPauseIsSkippedWithoutAPulse) {
    zphTAPDecoder tape;
    makeTape(tape, {pause(0), pulses({{1, 500}})});
    zphTapeDecoderProtocolS *p = tape.decoder();
    EXPECT_EQ(p->blocks[0]->Tstates, 0u);
    p->running = true;
    EXPECT_EQ(next(p), (Pulse{500, 0}));
    EXPECT_EQ(p->blockIndex, 1u);
}

TEST(TapePauseBlock, SevenMillionPlaysAsNoiseOfExactlyThatLength) {
    zphTAPDecoder tape;
    makeTape(tape, {pause(7000000)});
    bool finished = false;
    EXPECT_EQ(tapetest::playToEnd(tape, 10000, &finished), 7000000u);
    EXPECT_TRUE(finished);
    EXPECT_EQ(tape.decoder()->currentT, 7000000u);
}

TEST(TapeStopBlock, StopsWithItsCodeAndLevelTwoPlaysAHighPulseFirst) {
    for (uint32_t code : {kZphTapeStop48k, kZphTapeStop}) {
        SCOPED_TRACE(code);
        Owned plain(pause(code, 0));
        EXPECT_EQ(plain->type, kZphTapeBlockPause);
        EXPECT_STREQ(plain->name, "Stop Block");
        EXPECT_EQ(plain->Tstates, 0u);
        EXPECT_EQ(playBlock(plain.get()), (std::vector<Pulse>{{code, 0}}));

        Owned high(pause(code, 2));
        EXPECT_EQ(high->Tstates, 1000u);
        EXPECT_EQ(reinterpret_cast<zphTapePulsesBlockS *>(high.get())->level, 2);
        EXPECT_EQ(playBlock(high.get()), (std::vector<Pulse>{{1000, 2}, {code, 0}}));
    }
}

// ---------------------------------------------------------------------------
// Data blocks.

TEST(TapeDataBlock, TapTimingCountsTheBitsButNotTheTailWhichStillPlays) {
    std::vector<uint8_t> bytes(19, 0x00);
    std::fill(bytes.begin(), bytes.begin() + 10, 0xFF);  // 80 ones, then 72 zeros
    auto *d = zeroed<zphTapeDataBlockS>();
    zphInitDataBlock(d, (19 * 8) | 0x80000000u, 1000, 2, 2, s0, s1, bytes.data(), 0);
    Owned b(&d->head);
    b->length(b.get());
    EXPECT_EQ(d->bits, 152u);
    EXPECT_STREQ(b->name, "Pure Data Block (152,1)");
    EXPECT_EQ(b->Tstates, 80u * 3420 + 72u * 1710);

    const std::vector<Pulse> played = playBlock(b.get());
    ASSERT_EQ(played.size(), 2u * 152 + 1);
    uint64_t sum = 0;
    for (size_t k = 0; k < played.size(); ++k) {
        const uint32_t expected = k < 160 ? 1710 : k < 304 ? 855 : 1000;
        EXPECT_EQ(played[k], (Pulse{expected, k % 2 == 0 ? 1 : 0})) << "pulse " << k;
        sum += played[k].length;
    }
    EXPECT_EQ(sum, b->Tstates + 1000);
}

TEST(TapeDataBlock, BitsAreReadMostSignificantFirstUpToTheBitCount) {
    const uint8_t bytes[] = {0x80, 0xA0};  // 1 0000000 101 (11 bits)
    auto *d = zeroed<zphTapeDataBlockS>();
    zphInitDataBlock(d, 11, 0, 2, 2, s0, s1, bytes, 0);
    Owned b(&d->head);
    b->length(b.get());
    EXPECT_EQ(d->level, 0u);
    EXPECT_EQ(b->Tstates, 3u * 3420 + 8u * 1710);
    std::vector<uint32_t> lengths;
    for (const Pulse &p : playBlock(b.get())) lengths.push_back(p.length);
    std::vector<uint32_t> expected{1710, 1710};
    expected.insert(expected.end(), 14, 855);
    for (uint32_t l : {1710, 1710, 855, 855, 1710, 1710}) expected.push_back(l);
    EXPECT_EQ(lengths, expected);
}

TEST(TapeDataBlock, ZeroLengthInASequenceInvertsTheLevelWithoutTime) {
    static const uint16_t zero[] = {700, 0};
    static const uint16_t one[] = {0, 1000, 500};
    const uint8_t bytes[] = {0x80};  // a 1 then a 0
    auto *d = zeroed<zphTapeDataBlockS>();
    zphInitDataBlock(d, 2, 300, 2, 3, zero, one, bytes, 0);
    Owned b(&d->head);
    b->length(b.get());
    EXPECT_EQ(b->Tstates, 1500u + 700u);
    EXPECT_EQ(playBlock(b.get()), (std::vector<Pulse>{{1000, 1}, {500, 0}, {700, 1}, {300, 1}}));
}

// ---------------------------------------------------------------------------
// The player.

TEST(TapePlayer, EmptyTapeStopsAtTheFirstStep) {
    zphTAPDecoder tape;
    zphTapeDecoderProtocolS *p = tape.decoder();
    p->running = true;
    EXPECT_EQ(next(p).length, kZphTapeEnd);
    EXPECT_FALSE(p->running);
    EXPECT_EQ(p->blockIndex, 0u);
}

TEST(TapePlayer, StopBlockMidTapeReturnsTheCodeStandingOnTheNextBlock) {
    for (uint32_t code : {kZphTapeStop48k, kZphTapeStop}) {
        SCOPED_TRACE(code);
        zphTAPDecoder tape;
        makeTape(tape, {pulses({{1, 500}}), pause(code), pulses({{1, 700}}, 1)});
        zphTapeDecoderProtocolS *p = tape.decoder();
        p->running = true;
        EXPECT_EQ(next(p), (Pulse{500, 0}));
        EXPECT_EQ(next(p).length, code);
        EXPECT_EQ(p->blockIndex, 2u);
        EXPECT_TRUE(p->running) << "the machine clears running, not the player";
        EXPECT_EQ(p->block.head.type, kZphTapeBlockPulses);
        EXPECT_EQ(p->currentT, 500u);

        // A 48K machine stops here and the user starts the tape again; a 128K
        // machine plays on through a 0xFFFFFFFE stop. Both play block 2 next.
        EXPECT_EQ(next(p), (Pulse{700, 1}));
        EXPECT_EQ(p->currentT, 1200u);
        EXPECT_EQ(next(p).length, kZphTapeEnd);
        EXPECT_FALSE(p->running);
        EXPECT_EQ(p->blockIndex, 3u);
    }
}

TEST(TapePlayer, StopBlockAtTheEndClearsRunning) {
    zphTAPDecoder tape;
    makeTape(tape, {pulses({{1, 500}}), pause(kZphTapeStop)});
    zphTapeDecoderProtocolS *p = tape.decoder();
    p->running = true;
    EXPECT_EQ(next(p).length, 500u);
    EXPECT_EQ(next(p).length, kZphTapeStop);
    EXPECT_FALSE(p->running);
    EXPECT_EQ(p->blockIndex, 2u);
}

// ---------------------------------------------------------------------------
// The recorder.

TEST(TapeRecorder, RunsAlternateFromLowAndTheFirstIsZeroWhenTheMicStartsHigh) {
    struct Case {
        std::vector<uint32_t> mic;
        std::vector<uint32_t> runs;
        uint32_t count, level;
    };
    const Case cases[] = {
        {{1, 1, 1, 0, 0, 1, 1}, {0, 3, 2}, 2, 1},
        {{0, 0, 1, 0}, {2, 1}, 1, 0},
    };
    for (const Case &c : cases) {
        zphTAPDecoder tape;
        zphTapeDecoderProtocolS *p = tape.decoder();
        EXPECT_EQ(p->recBuffer, nullptr);  // no buffer before the first recording
        EXPECT_FALSE(tape.startRec());     // a write-protected tape records nothing
        tape.setWriteProtected(false);
        ASSERT_TRUE(tape.startRec());
        for (uint32_t m : c.mic) p->stepRec(p, m);
        EXPECT_EQ(std::vector<uint32_t>(p->recBuffer, p->recBuffer + p->recIndex), c.runs);
        EXPECT_EQ(p->recCount, c.count);
        EXPECT_EQ(p->recLevel, c.level);
    }
}

TEST(TapeRecorder, AFullBufferEndsTheRecordingAndALongRunGoesOnAfterAZeroRun) {
    constexpr uint32_t sentinel = 0xDEADBEEF;
    std::vector<uint32_t> buffer(size_t{kZphTapeRecBufferSize} + 1, sentinel);
    zphTapeDecoderProtocolS p{};
    p.stepRec = zphTapDecoderStepRec;
    p.recBuffer = buffer.data();
    p.recording = true;
    p.recIndex = kZphTapeRecBufferSize - 2;
    p.recCount = 5;
    for (uint32_t k = 0; k < 10; ++k) p.stepRec(&p, (k + 1) % 2);
    EXPECT_EQ(p.recIndex, kZphTapeRecBufferSize);
    EXPECT_EQ(buffer[kZphTapeRecBufferSize - 2], 5u);
    EXPECT_EQ(buffer[kZphTapeRecBufferSize - 1], 1u);
    EXPECT_EQ(buffer[kZphTapeRecBufferSize], sentinel);
    EXPECT_FALSE(p.recording);
    EXPECT_TRUE(p.recFull);

    // A run never counts into the stop codes: it is stored whole and goes on
    // after a run of 0, which keeps the level.
    p = {};
    p.stepRec = zphTapDecoderStepRec;
    p.recBuffer = buffer.data();
    p.recording = true;
    p.recLevel = 1;
    p.recCount = kZphTapeMaxPulse - 2;
    for (int k = 0; k < 5; ++k) p.stepRec(&p, 1);
    EXPECT_EQ(std::vector<uint32_t>(buffer.begin(), buffer.begin() + p.recIndex),
              (std::vector<uint32_t>{kZphTapeMaxPulse, 0}));
    EXPECT_EQ(p.recCount, 3u);
    EXPECT_EQ(p.recLevel, 1u);
}
