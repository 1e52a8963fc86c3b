// The AY-3-8912: register masks and ports, tone pitch, the sixteen envelope
// shapes against the data sheet's description, envelope restart, noise period.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "devices/zphAY3819X.h"

namespace {

// The chip's clock on the 128K family: half of 3.5469 MHz.
constexpr double kAyClock = 3546900.0 / 2;

void steps(_zphAY3819XT *h, int n) {
    for (int i = 0; i < n; ++i) zphAY3819Xstep(h);
}

TEST(AY3819X, InitAndReset) {
    zphAY3819X ay;
    _zphAY3819XT *h = ay.record();
    EXPECT_EQ(zphAY3819Xin(h, 7), 0xFF);
    EXPECT_EQ(ay.type(), 1u);
    EXPECT_EQ(ay.handle(), h);
    EXPECT_EQ(h->audioHandle.numChannels, 3u);
    EXPECT_EQ(h->audioHandle.channel, h->channel);
    zphAY3819Xout(h, 8, 15);
    ay.reset();
    EXPECT_EQ(zphAY3819Xin(h, 7), 0x00);
    steps(h, 100);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(h->channel[c], 0.0);
}

TEST(AY3819X, RegisterReadMasks) {
    zphAY3819X ay;
    _zphAY3819XT *h = ay.record();
    const uint8_t mask[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                              0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};
    for (uint32_t reg = 0; reg < 14; ++reg) {
        zphAY3819Xout(h, reg, 0xFF);
        EXPECT_EQ(zphAY3819Xin(h, reg), mask[reg]) << "R" << reg;
        zphAY3819Xout(h, reg, 0x1F);
        EXPECT_EQ(zphAY3819Xin(h, reg), 0x1F & mask[reg]) << "R" << reg;
    }
    EXPECT_EQ(zphAY3819Xin(h, 16 + 8), 0x1F);  // the register number wraps at 16
}

uint8_t portA(_zphAY3819XT *) { return 0x5A; }
uint8_t portB(_zphAY3819XT *) { return 0xA5; }

TEST(AY3819X, PortsReadTheirInputsWhileInputs) {
    zphAY3819X ay;
    _zphAY3819XT *h = ay.record();
    h->deviceAIn = portA;
    h->deviceBIn = portB;
    zphAY3819Xout(h, 14, 0x11);
    zphAY3819Xout(h, 15, 0x22);
    zphAY3819Xout(h, 7, 0x00);  // both inputs
    EXPECT_EQ(zphAY3819Xin(h, 14), 0x5A);
    EXPECT_EQ(zphAY3819Xin(h, 15), 0xA5);
    zphAY3819Xout(h, 7, 0xC0);  // both outputs: the registers
    EXPECT_EQ(zphAY3819Xin(h, 14), 0x11);
    EXPECT_EQ(zphAY3819Xin(h, 15), 0x22);
}

TEST(AY3819X, TonePeriodOneTogglesEverySixteenTStates) {
    zphAY3819X ay;
    _zphAY3819XT *h = ay.record();
    zphAY3819Xout(h, 7, 0x3E);
    zphAY3819Xout(h, 0, 1);
    zphAY3819Xout(h, 1, 0);
    zphAY3819Xout(h, 8, 15);
    std::vector<double> levels;
    for (int tick = 0; tick < 6; ++tick) {
        steps(h, 8);  // eight clocks = sixteen T-states
        levels.push_back(h->channel[0]);
    }
    EXPECT_EQ(levels, (std::vector<double>{1.0, 0.0, 1.0, 0.0, 1.0, 0.0}));
}

TEST(AY3819X, TonePeriod284Is390Hz) {
    zphAY3819X ay;
    _zphAY3819XT *h = ay.record();
    zphAY3819Xout(h, 7, 0x3E);
    zphAY3819Xout(h, 0, 284 & 0xFF);
    zphAY3819Xout(h, 1, 284 >> 8);
    zphAY3819Xout(h, 8, 15);
    const int clocks = static_cast<int>(kAyClock);  // one second
    int rises = 0;
    double last = 0;
    for (int i = 0; i < clocks; ++i) {
        zphAY3819Xstep(h);
        if (h->channel[0] > last) ++rises;
        last = h->channel[0];
    }
    EXPECT_NEAR(rises, 390.3, 390.3 * 0.005);
}

// The envelope level (0..31) the data sheet gives for a shape, `step`
// envelope periods after the shape was written: the first ramp goes up
// with Attack, down without; without Continue the level then falls to 0 and
// stays; with Hold it stays at the ramp's last level (the other end with
// Alternate); else the ramp repeats, reversing each time with Alternate.
int dataSheetLevel(int shape, int step) {
    const bool cont = shape & 8, attack = shape & 4, alternate = shape & 2, hold = shape & 1;
    const int cycle = step / 32, k = step % 32;
    const int last = attack ? 31 : 0;
    if (cycle > 0 && !cont) return 0;
    if (cycle > 0 && hold) return alternate ? 31 - last : last;
    const bool up = attack != (alternate && cycle % 2 == 1);
    return up ? k : 31 - k;
}

TEST(AY3819X, EnvelopeShapesMatchTheDataSheet) {
    for (int shape = 0; shape < 16; ++shape) {
        SCOPED_TRACE(shape);
        zphAY3819X ay;
        _zphAY3819XT *h = ay.record();
        zphAY3819Xout(h, 7, 0x3F);   // tones and noise off: the gate is open
        zphAY3819Xout(h, 8, 0x10);   // channel A follows the envelope
        zphAY3819Xout(h, 11, 3);     // three generator ticks per step
        zphAY3819Xout(h, 12, 0);
        zphAY3819Xout(h, 13, static_cast<uint8_t>(shape));
        steps(h, 8);                 // the tick that restarts the envelope
        for (int step = 0; step < 4 * 32; ++step) {
            const int expected = dataSheetLevel(shape, step);
            ASSERT_EQ(static_cast<int>(h->eL), expected) << "step " << step;
            ASSERT_EQ(h->channel[0], zphAY3819XVolume[expected >> 1]) << "step " << step;
            steps(h, 3 * 8);
        }
    }
}

TEST(AY3819X, WritingR13RestartsTheEnvelope) {
    zphAY3819X ay;
    _zphAY3819XT *h = ay.record();
    zphAY3819Xout(h, 11, 1);
    zphAY3819Xout(h, 13, 0x00);  // fall and stay at 0
    steps(h, 8 * 40);
    EXPECT_EQ(h->eL, 0u);
    zphAY3819Xout(h, 13, 0x00);  // the same value again
    steps(h, 7);
    EXPECT_EQ(h->eL, 0u) << "not before the next tick";
    steps(h, 1);
    EXPECT_EQ(h->eL, 31u);
}

TEST(AY3819X, NoisePeriodIsTheLowFiveBitsOfR6) {
    zphAY3819X ay;
    _zphAY3819XT *h = ay.record();
    zphAY3819Xout(h, 6, 0xE5);  // period 5
    uint32_t highest = 0;
    for (int i = 0; i < 8 * 1000; ++i) {
        zphAY3819Xstep(h);
        highest = std::max(highest, h->nC);
    }
    EXPECT_EQ(highest, 4u);
}

TEST(AY3819X, SkippingQuietClocksIsExact) {
    // One chip clocked one by one, the other skipping the clocks that change
    // nothing: the same levels at every clock.
    zphAY3819X a, b;
    for (auto *ay : {&a, &b}) {
        _zphAY3819XT *h = ay->record();
        zphAY3819Xout(h, 7, 0x38);
        zphAY3819Xout(h, 0, 3);
        zphAY3819Xout(h, 2, 5);
        zphAY3819Xout(h, 4, 7);
        zphAY3819Xout(h, 8, 0x10);
        zphAY3819Xout(h, 9, 9);
        zphAY3819Xout(h, 10, 15);
        zphAY3819Xout(h, 11, 2);
        zphAY3819Xout(h, 13, 14);
    }
    _zphAY3819XT *ha = a.record(), *hb = b.record();
    int done = 0;
    while (done < 20000) {
        const uint32_t ahead = zphAY3819XcallsToChange(hb);
        zphAY3819Xskip(hb, ahead - 1);
        zphAY3819Xstep(hb);
        steps(ha, static_cast<int>(ahead));
        done += static_cast<int>(ahead);
        ASSERT_EQ(ha->count, hb->count);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(ha->channel[c], hb->channel[c]) << done;
        if (done % 1000 < 8) {
            zphAY3819Xout(ha, 8, static_cast<uint8_t>(done & 15));
            zphAY3819Xout(hb, 8, static_cast<uint8_t>(done & 15));
        }
    }
}

TEST(AY3819X, AdvancingASilentChipMatchesClocking) {
    // Tones, noise and envelope of every kind of period, volumes 0: advancing
    // by whole runs of clocks leaves the same state as clocking each one.
    std::srand(3);
    for (int round = 0; round < 200; ++round) {
        zphAY3819X a, b;
        if (round % 2) a.reset(), b.reset();  // envelope direction 0 until R13 is written
        uint8_t regs[14];
        for (int r = 0; r < 14; ++r) regs[r] = static_cast<uint8_t>(std::rand() >> 4);
        regs[1] &= 0x01;
        regs[3] &= 0x01;
        regs[5] &= 0x01;
        regs[8] = regs[9] = regs[10] = 0;
        regs[12] = static_cast<uint8_t>(regs[12] & 1);
        if (round % 4 == 0) regs[0] = regs[2] = regs[4] = regs[6] = regs[11] = static_cast<uint8_t>(round % 3);
        const uint32_t written = round % 5 == 1 ? 13 : 14;
        for (auto *ay : {&a, &b})
            for (uint32_t r = 0; r < written; ++r) zphAY3819Xout(ay->record(), r, regs[r]);
        _zphAY3819XT *ha = a.record(), *hb = b.record();
        zphAY3819Xstep(ha);
        zphAY3819Xstep(hb);
        ASSERT_TRUE(zphAY3819Xsilent(hb));
        for (int run = 0; run < 30; ++run) {
            const uint32_t n = static_cast<uint32_t>(std::rand() % 3000);
            steps(ha, static_cast<int>(n));
            zphAY3819Xadvance(hb, n);
            ASSERT_EQ(std::vector<uint32_t>({ha->aC, ha->bC, ha->cC, ha->aL, ha->bL, ha->cL, ha->nC, ha->nL,
                                             ha->eC, ha->eL, ha->eH, static_cast<uint32_t>(ha->eI),
                                             ha->count, ha->noiseShift}),
                      std::vector<uint32_t>({hb->aC, hb->bC, hb->cC, hb->aL, hb->bL, hb->cL, hb->nC, hb->nL,
                                             hb->eC, hb->eL, hb->eH, static_cast<uint32_t>(hb->eI),
                                             hb->count, hb->noiseShift}))
                << "round " << round << " run " << run;
        }
    }
}

}  // namespace
