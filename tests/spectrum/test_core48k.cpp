// The 48K core against known answers: memory and I/O contention, the
// floating bus, the interrupt window, frame length and sound samples, the
// ULA port, and the whole-frame function against the single-T-state step.
#include <gtest/gtest.h>

#include <array>

#include <pthread.h>

#include <cstring>
#include <vector>

#include "spectrum_fixture.h"
#include "media/tape/zphTapeDecoderFactory.h"
#include "media/tape/zphTapeDecoderProtocol.h"
#include "misc/zphTripleBuffer.h"

namespace {

using namespace zphtest;

constexpr uint16_t kCode = 0x8000;  // uncontended

TEST(Core48k, MemoryContentionOfAReadAt0x4000) {
    // LD A,(HL) at uncontended 0x8000, reading 0x4000: the read cycle starts
    // four T-states after the fetch.
    struct Case {
        int readStart, total;
    } cases[] = {{14335, 13}, {14336, 12}, {14340, 8}, {14341, 7}, {14342, 7}, {14343, 13}};
    for (const auto &c : cases) {
        auto m = makeMachine();
        poke(*m, kCode, {0x7E});
        m->cpuRecord()->hl = 0x4000;
        placeAt(*m, c.readStart - 4, kCode);
        EXPECT_EQ(runInstruction(*m), c.total) << "read starting at " << c.readStart;
    }
}

TEST(Core48k, ContentionTableEdges) {
    const uint8_t *c = s48k_contentionTable();
    EXPECT_EQ(c[14334], 0);
    EXPECT_EQ(c[14335], 6);
    EXPECT_EQ(c[14340], 1);
    EXPECT_EQ(c[14341], 0);
    EXPECT_EQ(c[14343], 6);
    EXPECT_EQ(c[63 * 224 + 223 + 128], 0);   // after the 128 contended T-states of line 64
    EXPECT_EQ(c[255 * 224 + 126], 0);        // the last pattern entry of the last paper line
    EXPECT_EQ(c[255 * 224 + 119], 6);
    EXPECT_EQ(c[255 * 224 + 120], 5);
    EXPECT_EQ(c[255 * 224 + 223], 0);
}

TEST(Core48k, IoContentionPatterns) {
    // High byte 0x40-0x7F contended; bit 0 clear is the ULA. Delays at chosen
    // beam positions: C:1,C:3 / C:1,C:1,C:1,C:1 / N:1,C:3 / N:4.
    struct Case {
        uint16_t port;
        int at;
        unsigned delay;
    } cases[] = {
        {0x40FE, 14335, 6}, {0x40FE, 14336, 5}, {0x40FE, 14341, 0}, {0x40FE, 14342, 6},
        {0x40FF, 14335, 12}, {0x40FF, 14341, 6}, {0x00FE, 14335, 5}, {0x00FE, 14341, 0},
        {0x00FE, 14342, 6}, {0x00FF, 14335, 0}, {0x00FF, 14342, 0}, {0x7FFE, 100, 0},
    };
    auto m = makeMachine();
    for (const auto &c : cases) {
        placeAt(*m, c.at, kCode);
        EXPECT_EQ(s48k_contentionIO(m->cpuRecord(), c.port), c.delay)
            << std::hex << c.port << std::dec << " at " << c.at;
    }
}

TEST(Core48k, FloatingBusSequence) {
    // IN A,(0xFF) from uncontended memory reads the port nine T-states after
    // its fetch; the ULA is fetching bitmap, attribute, bitmap+1, attribute+1.
    auto m = makeMachine();
    poke(*m, 0x4000, {0xB0, 0xB1});
    poke(*m, 0x5800, {0xA0, 0xA1});
    const uint8_t expected[] = {0xFF, 0xB0, 0xA0, 0xB1, 0xA1, 0xFF, 0xFF, 0xFF};
    for (int k = 0; k < 8; ++k) {
        poke(*m, kCode, {0xDB, 0xFF});
        m->cpuRecord()->af = 0xFF00;
        placeAt(*m, 14336 + k - 9, kCode);
        runInstruction(*m);
        EXPECT_EQ(z80_hi(m->cpuRecord()->af), expected[k]) << "port read at " << 14336 + k;
    }
}

TEST(Core48k, InterruptWindowIsTStates0To31OfLine0) {
    for (int t : {0, 31, 32, 100}) {
        auto m = makeMachine();
        poke(*m, kCode, {0x00});
        _z80 *cpu = m->cpuRecord();
        cpu->iffw = 0x0101;
        cpu->imodew = 0x0101;  // IM 1
        placeAt(*m, t, kCode);
        uint32_t scratch[16];
        m->spectrum()->step(m->spectrum(), false, scratch);
        const bool accepted = z80_iff1(cpu) == 0;
        EXPECT_EQ(accepted, t < 32) << "instruction boundary at T-state " << t;
    }
}

TEST(Core48k, FastFramesWriteNoSamplesOrPixels) {
    auto m = makeMachine();
    _spectrum *s = m->spectrum();
    std::vector<uint32_t> pixels(kZphFramePixels, 0x12345678);
    uint32_t *end = s->frameF(s, true, pixels.data());
    EXPECT_EQ(end, pixels.data());
    EXPECT_EQ(s->soundIndex, 0);
    for (uint32_t p : pixels) ASSERT_EQ(p, 0x12345678u);
}

TEST(Core48k, ALoopOfJumpsRunsWholeFramesOnASmallStack) {
    // The jumps dispatch the instruction after them themselves; a frame of
    // nothing but jumps must not grow the stack with them (a thread of 64 KB
    // would overflow after a few thousand nested calls).
    auto m = makeMachine();
    poke(*m, kCode, {0xF3, 0x18, 0x00, 0xC3, 0x01, 0x80});  // DI; JR $+2; JP kCode+1
    placeAt(*m, 1000, kCode);
    struct Run {
        _spectrum *s;
        std::vector<uint32_t> pixels = std::vector<uint32_t>(kZphFramePixels);
    } run{m->spectrum()};
    auto body = [](void *arg) -> void * {
        auto *r = static_cast<Run *>(arg);
        for (int frame = 0; frame < 4; ++frame) r->s->frameF(r->s, frame & 1, r->pixels.data());
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    const uint16_t pc = m->cpuRecord()->pc;
    EXPECT_TRUE(pc >= kCode + 1 && pc <= kCode + 6) << pc;
}

TEST(Core48k, WholeFrameMatchesSingleSteps) {
    // Two machines booting side by side: one through the frame function, one
    // T-state by T-state; picture, sound and CPU state stay identical.
    std::srand(7);
    auto a = makeMachine();
    std::srand(7);
    auto b = makeMachine();
    // Both play the same tape, so the EAR level changes inside spans too.
    const auto tapePath = sharedFile("testdata/tapes/sierpinsky.tap");
    ZPH_REQUIRE_SHARED(tapePath);
    for (auto *m : {a.get(), b.get()}) {
        auto tape = zphTapeDecoderForPath(tapePath.string());
        ASSERT_TRUE(tape && tape->load(tapePath.string()));
        tape->decoder()->running = true;
        m->setTapeDecoder(std::move(tape));
    }
    std::vector<uint32_t> pa(kZphFramePixels), pb(kZphFramePixels);
    for (int frame = 0; frame < 120; ++frame) {
        _spectrum *sa = a->spectrum(), *sb = b->spectrum();
        sa->frameF(sa, frame % 3 == 0, pa.data());
        uint32_t *px = pb.data();
        const bool fast = frame % 3 == 0;
        do px = sb->step(sb, fast, px);
        while (sb->t != 0 || sb->line != 0);
        ASSERT_EQ(pa, pb) << "frame " << frame;
        ASSERT_EQ(0, std::memcmp(sa->audioBuffer, sb->audioBuffer, sizeof sa->audioBuffer)) << frame;
        ASSERT_EQ(a->cpuRecord()->pc, b->cpuRecord()->pc) << frame;
        ASSERT_EQ(sa->T, sb->T) << frame;
        ASSERT_EQ(sa->level, sb->level) << frame;
        ASSERT_EQ(sa->cassetteT, sb->cassetteT) << frame;
    }
}

TEST(Core48k, AFrameDrawnAgainIntoItsBufferShowsEveryChange) {
    // The frame function leaves lines drawn from the same bytes, border,
    // palette and flash phase as they are in its buffer: changes made from
    // outside between frames (memory, border, palette, flash) must still
    // show, as in a buffer the single steps draw afresh.
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    std::srand(5);
    auto a = makeMachine();
    std::srand(5);
    auto b = makeMachine();
    for (int i = 0; i < 120; ++i) a->doFrame(true), b->doFrame(true);
    // Every bitmap row different.
    for (auto *m : {a.get(), b.get()})
        for (int i = 0; i < 6144; ++i) m->cpuRecord()->writePages[1][i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    std::vector<uint32_t> pa(kZphFramePixels), pb(kZphFramePixels);
    for (int frame = 0; frame < 24; ++frame) {
        for (auto *m : {a.get(), b.get()}) {
            _spectrum *s = m->spectrum();
            uint8_t *screen = m->cpuRecord()->writePages[1];
            if (frame % 4 == 1) screen[frame * 97 % 6144] ^= 0x5A;         // a bitmap byte
            if (frame % 4 == 2) screen[6144 + frame * 31 % 768] ^= 0x8F;  // an attribute, flashing
            if (frame % 6 == 3) s->border = s->palette[frame % 8];
            if (frame % 8 == 5) s->palette[frame % 16] ^= 0x00102030;
            if (frame % 5 == 4) s->flash = !s->flash;
        }
        _spectrum *sa = a->spectrum(), *sb = b->spectrum();
        sa->frameF(sa, false, pa.data());
        uint32_t *px = pb.data();
        do px = sb->step(sb, false, px);
        while (sb->t != 0 || sb->line != 0);
        ASSERT_EQ(pa, pb) << "frame " << frame;
        // The beam's latches as the last cells left them.
        const auto latches = [](const _spectrum *s) {
            return std::array<uint32_t, 7>{s->pixel, s->attr, s->pl, s->al, s->fg, s->bg, s->bcol};
        };
        ASSERT_EQ(latches(sa), latches(sb)) << frame;
    }
}

TEST(Core48k, ScreenRendererMatchesAFrameOfAStillScreen) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    auto m = makeMachine();
    for (int i = 0; i < 150; ++i) m->doFrame(false);  // the boot screen, white border
    _spectrum *s = m->spectrum();
    std::vector<uint32_t> drawn(kZphFramePixels), snapped(kZphFramePixels);
    s->frameF(s, false, drawn.data());
    uint8_t screen[6912];
    for (int i = 0; i < 6912; ++i) screen[i] = m->cpuRecord()->readPages[1][i];
    snap48k(s, snapped.data(), screen, 7);
    EXPECT_EQ(drawn, snapped);
}

TEST(Core48k, UlaPortAnswersEveryEvenPort) {
    auto m = makeMachine();
    _spectrum *s = m->spectrum();
    _z80 *cpu = m->cpuRecord();
    s48k_out(cpu, 0x00FD, 0x1F);  // odd: ignored
    EXPECT_EQ(s->border, s->palette[0]);
    EXPECT_EQ(s->mic, 0);
    s48k_out(cpu, 0x00FF, 0x02);  // odd
    EXPECT_EQ(s->border, s->palette[0]);
    s48k_out(cpu, 0x12FE, 0x1A);
    EXPECT_EQ(s->border, s->palette[2]);
    EXPECT_EQ(s->mic, 1);
    EXPECT_EQ(s->ear, 1);
    s48k_out(cpu, 0x0000, 0x05);  // any even port
    EXPECT_EQ(s->border, s->palette[5]);
    EXPECT_EQ(s->mic, 0);
    EXPECT_EQ(s->ear, 0);
}

TEST(Core48k, KeyboardAndEarOnPortReads) {
    auto m = makeMachine();
    _spectrum *s = m->spectrum();
    _z80 *cpu = m->cpuRecord();
    placeAt(*m, 0, kCode);  // top border: the floating bus reads 0xFF
    s->keyboard[0] = 0xFE;  // Caps Shift down
    s->keyboard[7] = 0xFB;  // M down
    EXPECT_EQ(s48k_in(cpu, 0xFEFE) & 0x1F, 0x1E);
    EXPECT_EQ(s48k_in(cpu, 0x7FFE) & 0x1F, 0x1B);
    EXPECT_EQ(s48k_in(cpu, 0x00FE) & 0x1F, 0x1A);  // all half-rows ANDed
    EXPECT_EQ(s48k_in(cpu, 0x7EFE) & 0x1F, 0x1A);  // the first and the last
    EXPECT_EQ(s48k_in(cpu, 0x81FE) & 0x1F, 0x1F);  // the six between
    s->ear = 1;
    EXPECT_EQ(s48k_in(cpu, 0xFEFE) & 0x40, 0x40);
    s->level = 1;
    EXPECT_EQ(s48k_in(cpu, 0xFEFE) & 0x40, 0x00);
    s->ear = 0;
    s->level = 0;
    s->mic = 1;
    EXPECT_EQ(s48k_in(cpu, 0xFEFE) & 0x40, 0x00);
    EXPECT_EQ(s48kIssue2_in(cpu, 0xFEFE) & 0x40, 0x40);  // issue 2: MIC shows too
    s->joyState = 0x15;
    EXPECT_EQ(s48k_in(cpu, 0x001F), 0x15);
    EXPECT_EQ(s48k_in(cpu, 0x00FF), 0xFF);
}

TEST(Core48k, SixteenKSeesTheFloatingBusAbove0x7FFF) {
    auto m = makeMachine("zphZXSpectrum16k");
    _z80 *cpu = m->cpuRecord();
    placeAt(*m, 0, kCode);
    cpu->set(cpu, 0x9000, 0x55);
    EXPECT_EQ(cpu->get(cpu, 0x9000), 0xFF);
    cpu->set(cpu, 0x7000, 0x66);
    EXPECT_EQ(cpu->get(cpu, 0x7000), 0x66);
    cpu->set(cpu, 0x1000, 0x77);  // ROM
    EXPECT_NE(cpu->get(cpu, 0x1000), 0x77);
}

TEST(Core48k, SoundSaturatesInsteadOfWrapping) {
    auto m = makeMachine();
    _spectrum *s = m->spectrum();
    // An absurd beeper sum that would wrap a 16-bit sample.
    s->soundCarry = 1e9;
    s->soc = s->so;
    uint32_t scratch[16];
    s->step(s, false, scratch);
    EXPECT_EQ(s->audioBuffer[0], 32767);
    EXPECT_EQ(s->audioBuffer[1], 32767);
    // Whole frames, whose samples are converted in blocks, saturate both ways.
    std::vector<uint32_t> pixels(kZphFramePixels);
    for (double volume : {1e12, -1e12}) {
        s->mixer->cVol[0].store(volume);
        s->frameF(s, false, pixels.data());
        const int16_t expected = volume > 0 ? 32767 : -32768;
        for (int i = 0; i < kZphAudioSamples; ++i) ASSERT_EQ(s->audioBuffer[i], expected) << i;
    }
}

}  // namespace
