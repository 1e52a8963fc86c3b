// Tape readers within their limits: the work a reading takes follows what it
// makes, not the repeat counts a few bytes can state; a CSW count of the
// pulse bytes instead of the pulses, as a widely used converter writes it,
// is no fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "media/tape/zphCSWDecoder.h"
#include "media/tape/zphTZXDecoder.h"
#include "tape_support.h"

using namespace tapetest;

namespace {

Bytes tzxHeader() { return Bytes().str("ZXTape!").u8(0x1A).u8(1).u8(20); }

// A generalized data block (0x19) of the given fields and symbol tables and streams.
Bytes gdb(uint32_t totp, uint32_t npp, uint32_t asp, uint32_t totd, uint32_t npd, uint32_t asd, const Bytes &rest) {
    const Bytes body = Bytes().u16(0).u32(totp).u8(npp).u8(asp).u32(totd).u8(npd).u8(asd).add(rest);
    return Bytes().u8(0x19).u32(static_cast<uint32_t>(body.size())).add(body);
}

// The entries of the tape's pulses blocks that came from the file.
std::vector<zphTapePulseS> entriesOf(zphTapeDecoderProtocolS *p) {
    std::vector<zphTapePulseS> out;
    for (uint32_t k = 0; k < p->numberOfBlocks; ++k) {
        const zphTapeBlockHeadS *b = p->blocks[k];
        if (b->type != kZphTapeBlockPulses || (b->flags & kZphTapeSynthetic)) continue;
        const auto *pulses = reinterpret_cast<const zphTapePulsesBlockS *>(b);
        out.insert(out.end(), pulses->table, pulses->table + pulses->count);
    }
    return out;
}

// The entries as text, a run of equal ones as one with its number.
std::string text(const std::vector<zphTapePulseS> &entries) {
    std::string out;
    for (size_t k = 0; k < entries.size();) {
        size_t same = 1;
        while (k + same < entries.size() && entries[k + same].count == entries[k].count &&
               entries[k + same].length == entries[k].length)
            ++same;
        out.append("{").append(std::to_string(entries[k].count));
        out.append(", ").append(std::to_string(entries[k].length)).append("}");
        if (same > 1) out.append(" x").append(std::to_string(same));
        out.append(" ");
        k += same;
    }
    return out;
}

}  // namespace

// Symbols repeated millions or billions of times by a few bytes: the reading
// takes work in proportion to the table it makes, and the table holds them
// whole (a repeated tone is one entry, prolongings one long pulse).
TEST(TapeLimits, RepeatedSymbolsCostWhatTheyMake) {
    const Bytes prolong = Bytes().u8(1).u16(1);   // flags 1 (no edge), one pulse of 1 T-state
    const Bytes edge = Bytes().u8(0).u16(1);      // flags 0 (an edge), one pulse of 1 T-state
    const Bytes pair = Bytes().u8(0).u16(7).u16(7);  // a symbol of two equal pulses
    auto stream = [](uint32_t entries, uint32_t repeat) {
        Bytes b;
        for (uint32_t k = 0; k < entries; ++k) b.u8(0).u16(repeat);
        return b;
    };
    struct Case {
        const char *name;
        Bytes file;
        std::vector<std::pair<uint32_t, uint32_t>> entries;  // {count, length} of the pulses blocks
    } cases[] = {
        {"a one-symbol alphabet prolonging 2^32 - 1 times",
         tzxHeader().add(gdb(0, 0, 1, 0xFFFFFFFFu, 1, 1, prolong)), {{1, kZphTapeMaxPulse}}},
        {"a one-symbol alphabet of edges 2^32 - 1 times",
         tzxHeader().add(gdb(0, 0, 1, 0xFFFFFFFFu, 1, 1, edge)), {{0xFFFFFFFFu, 1}}},
        {"a pilot of prolonging symbols in a loop of 1000",
         tzxHeader().u8(0x24).u16(1000).add(gdb(8, 1, 1, 0, 0, 2, Bytes().add(prolong).add(stream(8, 0xFFFF)))).u8(0x25),
         std::vector<std::pair<uint32_t, uint32_t>>(1000, {1, 8 * 0xFFFF})},
        {"a pilot of two-pulse tones",
         tzxHeader().add(gdb(4, 2, 1, 0, 0, 2, Bytes().add(pair).add(stream(4, 0xFFFF)))), {{8 * 0xFFFF, 7}}},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zphTZXDecoder tape;
        ASSERT_TRUE(tape.load(dir.write("repeat.tzx", c.file)));
        EXPECT_FALSE(tape.readIncomplete()) << tape.loadError();
        EXPECT_LE(tape.readWork(), 100000u) << "work for " << c.file.size() << " bytes";
        std::vector<zphTapePulseS> expected;
        for (auto [count, length] : c.entries) expected.push_back({count, length});
        const std::vector<zphTapePulseS> got = entriesOf(tape.decoder());
        EXPECT_EQ(text(got), text(expected));
    }
}

// Repeated symbols added at once give the signal that adding them one by one
// gives: random pilots and one-symbol data streams, their pulses against the
// levels the format defines, worked out here pulse by pulse (runs of one
// level merged, as a table of alternating pulses holds them).
TEST(TapeLimits, RepeatedSymbolsGiveTheSignalOfEachRepetition) {
    std::mt19937 random(35);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    struct Sym {
        uint32_t flags;
        std::vector<uint32_t> pulses;  // npp lengths, a 0 ending the symbol
    };
    ScratchDir dir;
    for (int round = 0; round < 300; ++round) {
        const bool pilot = round % 2 == 0;
        const uint32_t np = 1 + pick(3), count = pilot ? 1 + pick(4) : 1;
        std::vector<Sym> symbols(count);
        for (Sym &sym : symbols) {
            sym.flags = pick(4);
            for (uint32_t k = 0; k < np; ++k) sym.pulses.push_back(pick(5) == 0 ? 0 : 1 + pick(3));
        }
        // The first symbol starts with an edge, so that the block's first pulse is one of its own.
        symbols[0].flags = 0;
        symbols[0].pulses[0] = 1 + pick(3);
        std::vector<std::pair<uint32_t, uint32_t>> stream{{0, 1 + pick(40)}};
        if (pilot)
            for (uint32_t k = pick(6); k > 0; --k) stream.push_back({pick(count), pick(5) == 0 ? 0 : pick(60000)});
        else
            stream[0].second = 1 + pick(20000);

        Bytes table;
        for (const Sym &sym : symbols) {
            table.u8(sym.flags);
            for (uint32_t length : sym.pulses) table.u16(length);
        }
        Bytes rest = table;
        if (pilot)
            for (auto [symbol, repeat] : stream) rest.u8(symbol).u16(repeat);
        const Bytes block = pilot ? gdb(static_cast<uint32_t>(stream.size()), np, count, 0, 0, 2, rest)
                                  : gdb(0, 0, 1, stream[0].second, np, 1, rest);

        // The signal, pulse by pulse: level 1 low, 0 high; the first pulse
        // of a symbol by its flags, every further one an edge. The opening
        // pause leaves the next pulse at level 0 (the pulse before was low).
        std::vector<uint64_t> runs;
        uint32_t level = 1;
        for (auto [symbol, repeat] : stream) {
            for (uint32_t r = 0; r < repeat; ++r) {
                const Sym &sym = symbols[symbol];
                for (uint32_t k = 0; k < np && sym.pulses[k] != 0; ++k) {
                    const uint32_t mode = k == 0 ? sym.flags : 0;
                    const uint32_t next = mode == 0 ? level ^ 1 : mode == 1 ? level : mode == 2 ? 1 : 0;
                    if (!runs.empty() && next == level) runs.back() += sym.pulses[k];
                    else runs.push_back(sym.pulses[k]);
                    level = next;
                }
            }
        }

        SCOPED_TRACE("round " + std::to_string(round));
        zphTZXDecoder tape;
        ASSERT_TRUE(tape.load(dir.write("signal.tzx", tzxHeader().add(block))));
        ASSERT_FALSE(tape.readIncomplete()) << tape.loadError();
        std::vector<uint64_t> played;
        for (const zphTapePulseS &e : entriesOf(tape.decoder()))
            for (uint32_t k = 0; k < e.count; ++k) played.push_back(e.length);
        if (played != runs) {
            size_t k = 0;
            while (k < played.size() && k < runs.size() && played[k] == runs[k]) ++k;
            std::ostringstream what;
            for (const Sym &sym : symbols) {
                what << "sym flags " << unsigned(sym.flags) << ":";
                for (uint32_t l : sym.pulses) what << " " << l;
                what << "; ";
            }
            for (auto [symbol, repeat] : stream) what << "[" << unsigned(symbol) << " x" << unsigned(repeat) << "] ";
            ADD_FAILURE() << what.str() << " first difference at " << k << " of " << played.size() << "/" << runs.size();
        }
        ASSERT_EQ(played, runs);
        EXPECT_LE(tape.readWork(), 4 * (runs.size() + stream.size()) * (np + 1) + 64);
    }
}

// Data blocks that a loop visits again cost their bytes each time: a loop
// that would visit them beyond the work allowance ends the reading there,
// with the reason.
TEST(TapeLimits, LoopsOverDataBlocksEndAtTheWorkLimit) {
    const Bytes data(16384, 0xA5);
    const Bytes pureData = Bytes().u8(0x14).u16(855).u16(1710).u8(8).u16(0).u24(static_cast<uint32_t>(data.size())).add(data);
    ScratchDir dir;
    zphTZXDecoder tape;
    // 65535 visits of 16 KB are four times the allowance.
    ASSERT_TRUE(tape.load(dir.write("loop.tzx", tzxHeader().u8(0x24).u16(0xFFFF).add(pureData).u8(0x25))));
    EXPECT_TRUE(tape.readIncomplete());
    EXPECT_EQ(tape.loadError(), "the tape takes too much work to read");
    EXPECT_LE(tape.readWork(), kZphTapeMaxWork);
}

// CSW version 2: a header count of pulses, or of the bytes the pulses take
// (4 more for each long pulse, a 0 and 4 bytes of length), loads whole; a
// count the data does not reach is read as far as it goes and reported.
TEST(TapeLimits, CswCountOfPulseBytesIsNoFault) {
    auto csw = [](uint32_t count, uint32_t compression, const std::vector<uint8_t> &data) {
        return Bytes().str("Compressed Square Wave").u8(0x1A).u8(2).u8(0).u32(44100).u32(count).u8(compression)
            .u8(0).u8(0).add(std::vector<uint8_t>(16, 0)).add(data);
    };
    auto zlibbed = [](const std::vector<uint8_t> &raw) {
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::vector<uint8_t> out(size);
        compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
        out.resize(size);
        return out;
    };
    // Five pulses, two of them long: 13 bytes.
    const std::vector<uint8_t> pulses{10, 0, 0x2C, 1, 0, 0, 20, 0, 0x10, 0x27, 0, 0, 30};
    const std::vector<uint8_t> shortOnes{10, 20, 30, 40};
    struct Case {
        const char *name;
        uint32_t count;
        const std::vector<uint8_t> &data;
        size_t pulses;
        bool whole;
        bool tzxWhole;  // a TZX CSW block's pulses end at its count: bytes after them are no fault
    } cases[] = {
        {"the count of pulses", 5, pulses, 5, true, true},
        {"the count of bytes", 13, pulses, 5, true, true},
        {"a count between", 9, pulses, 5, true, true},
        {"one more than the bytes", 14, pulses, 5, false, false},
        {"no long pulses, one more than the pulses", 5, shortOnes, 4, false, false},
        {"a count below the pulses", 3, pulses, 3, false, true},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        for (uint32_t compression : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.name) + (compression == 2 ? ", Z-RLE" : ", run-length"));
            zphCSWDecoder tape;
            const std::vector<uint8_t> data = compression == 2 ? zlibbed(c.data) : c.data;
            ASSERT_TRUE(tape.load(dir.write("count.csw", csw(c.count, compression, data))));
            EXPECT_EQ(tape.readIncomplete(), !c.whole) << tape.loadError();
            uint64_t n = 0;
            for (const zphTapePulseS &e : entriesOf(tape.decoder())) n += e.count;
            EXPECT_EQ(n, c.pulses);

            // The same pulses in a TZX CSW block (0x18) read alike.
            const Bytes block = Bytes().u8(0x18).u32(static_cast<uint32_t>(10 + data.size())).u16(0).u24(44100)
                                    .u8(compression).u32(c.count).add(data);
            zphTZXDecoder tzx;
            ASSERT_TRUE(tzx.load(dir.write("count.tzx", tzxHeader().add(block))));
            EXPECT_EQ(tzx.readIncomplete(), !c.tzxWhole) << tzx.loadError();
            n = 0;
            for (const zphTapePulseS &e : entriesOf(tzx.decoder())) n += e.count;
            EXPECT_EQ(n, c.pulses);
        }
    }
}
