// Snapshot records made in the tests: random registers and memory with the
// runs the Z80 compression cares about, for any family.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "media/snap/zphSnapFamily.h"
#include "snap_support.h"
#include "spectrum/zphMachineSnapshot.h"

namespace snaptest {

inline zphSnapshotModel model48k() { return {"ZX Spectrum", "48k", "48k"}; }
inline zphSnapshotModel model16k() { return {"ZX Spectrum", "48k", "16k"}; }
inline zphSnapshotModel model128k() { return {"ZX Spectrum", "128k", "128k"}; }
inline zphSnapshotModel modelPlus3() { return {"ZX Spectrum", "Plus3", "plus3"}; }

// A page of random bytes broken by runs: zeros, ED bytes of every short
// length, a run of exactly 255 and one of 510.
inline std::vector<uint8_t> testPage(std::mt19937 &rng) {
    std::vector<uint8_t> page;
    std::uniform_int_distribution<int> byte(0, 255);
    int k = 0;
    while (page.size() < 16384) {
        switch (k++ % 9) {
        case 0: page.insert(page.end(), 300, 0); break;
        case 1: page.insert(page.end(), 2, 0xED); break;
        case 2: page.push_back(0xED); page.insert(page.end(), 7, 0x11); break;
        case 3: page.insert(page.end(), 255, 0x42); break;
        case 4: page.insert(page.end(), 510, 0xED); break;
        case 5: page.insert(page.end(), 4, 0x33); break;
        default:
            for (int i = 0; i < 200; ++i) page.push_back(static_cast<uint8_t>(byte(rng)));
        }
    }
    page.resize(16384);
    return page;
}

// A snapshot of `model` as a machine could have made it; on the 48K layout
// the program counter is already on the stack below SP, as a push leaves it.
inline zphMachineSnapshot randomSnapshot(const zphSnapshotModel &model, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    zphMachineSnapshot s = zphsnap::blankSnapshot(model);
    zphSnapshotCpu &c = s.cpu;
    for (uint16_t *r : {&c.bc, &c.de, &c.hl, &c.af, &c.ix, &c.iy, &c.bcp, &c.dep, &c.hlp, &c.afp, &c.ir})
        *r = static_cast<uint16_t>(word(rng));
    c.pc = static_cast<uint16_t>(word(rng));
    c.sp = static_cast<uint16_t>(0x8000 + word(rng) % 0x7000);
    c.iffw = (seed & 1) ? 0x0101 : 0x0100;  // both set, or IFF2 alone (after an NMI)
    c.imodew = static_cast<uint16_t>(seed % 3);
    s.spectrum.border = static_cast<uint8_t>(seed % 8);
    const zphsnap::Family f = zphsnap::familyOf(model);
    const int banks = zphsnap::is128Layout(f) ? 8 : f == zphsnap::Family::k16 ? 1 : 3;
    for (int b = 0; b < banks; ++b) s.setBank(static_cast<size_t>(b), testPage(rng));
    if (zphsnap::is128Layout(f)) {
        s.spectrum.memory7f = static_cast<uint8_t>(word(rng) & 0x1F);
        s.spectrum.aySelect = static_cast<uint8_t>(word(rng) & 0x0F);
        std::array<uint8_t, 16> ay{};
        for (auto &r : ay) r = static_cast<uint8_t>(word(rng));
        ay[1] &= 0x0F, ay[3] &= 0x0F, ay[5] &= 0x0F, ay[6] &= 0x1F, ay[8] &= 0x1F, ay[9] &= 0x1F,
            ay[10] &= 0x1F, ay[13] &= 0x0F;
        s.spectrum.ay = ay;
    } else {
        c.sp = static_cast<uint16_t>(0x8000 + word(rng) % 0x3F00);
        if (f == zphsnap::Family::k16) c.sp = static_cast<uint16_t>(0x6000 + word(rng) % 0x1F00);
        // The stack already holds the program counter below SP.
        std::vector<uint8_t> &page = s.memory[(c.sp - 2 - 0x4000) / 16384];
        page[(c.sp - 2) % 16384] = static_cast<uint8_t>(c.pc);
        std::vector<uint8_t> &high = s.memory[(c.sp - 1 - 0x4000) / 16384];
        high[(c.sp - 1) % 16384] = static_cast<uint8_t>(c.pc >> 8);
    }
    if (f == zphsnap::Family::plus3) s.spectrum.memory1f = static_cast<uint8_t>(word(rng) & 0x1F);
    return s;
}

// libspectrum's number of the page that holds our bank `bank`: 48K
// snapshots keep 0x4000, 0x8000, 0xC000 in pages 5, 2 and 0.
inline int dumpPage(const zphSnapshotModel &model, int bank) {
    if (zphsnap::is128Layout(zphsnap::familyOf(model))) return bank;
    static const int k48[3] = {5, 2, 0};
    return k48[bank];
}

// The registers, interrupt state and pages of `snap` are what snapdump
// printed. Pages snapdump does not list must be zeros in `snap`.
inline void expectDumpMatches(const Dump &d, const zphMachineSnapshot &snap, bool checkPages = true) {
    const zphSnapshotCpu &c = snap.cpu;
    const std::pair<const char *, unsigned> expected[] = {
        {"PC", c.pc},           {"SP", c.sp},     {"AF", c.af},       {"AF'", c.afp},
        {"BC", c.bc},           {"BC'", c.bcp},   {"DE", c.de},       {"DE'", c.dep},
        {"HL", c.hl},           {"HL'", c.hlp},   {"IX", c.ix},       {"IY", c.iy},
        {"I", c.ir >> 8u},      {"R", c.ir & 0xFFu}, {"IFF1", c.iffw & 0xFFu}, {"IFF2", c.iffw >> 8u},
        {"IM", c.imodew & 0xFFu}};
    for (const auto &[key, value] : expected) {
        ASSERT_TRUE(d.values.count(key)) << key << " missing in:\n" << d.text;
        EXPECT_EQ(d.values.at(key), value) << key << " in:\n" << d.text;
    }
    if (!checkPages) return;
    for (size_t b = 0; b < snap.memory.size(); ++b) {
        const int page = dumpPage(snap.model, static_cast<int>(b));
        const auto *bank = snap.bank(b);
        ASSERT_NE(bank, nullptr) << "bank " << b;
        if (d.pages.count(page)) EXPECT_EQ(sha1(*bank), d.pages.at(page)) << "bank " << b << " in:\n" << d.text;
        else EXPECT_EQ(*bank, std::vector<uint8_t>(16384, 0)) << "bank " << b << " not in:\n" << d.text;
    }
}

}  // namespace snaptest
