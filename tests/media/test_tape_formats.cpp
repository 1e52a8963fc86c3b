// PZX, TZX and CSW reading: fixtures made here from the formats' definitions,
// and hostile input (malformed files, every truncated prefix, byte flips).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "shared_data.h"
#include "media/tape/zphCSWDecoder.h"
#include "media/tape/zphPZXDecoder.h"
#include "media/tape/zphTZXDecoder.h"
#include "media/tape/zphTapeDecoderFactory.h"
#include "tape_support.h"

using namespace tapetest;
namespace fs = std::filesystem;

namespace {


Bytes pzxBlock(const char *tag, const Bytes &data) { return Bytes().str(tag).u32(static_cast<uint32_t>(data.size())).add(data); }
Bytes pzxHeader(uint8_t major = 1, uint8_t minor = 0) { return pzxBlock("PZXT", Bytes().u8(major).u8(minor).str("title").u8(0)); }
Bytes tzxHeader() { return Bytes().str("ZXTape!").u8(0x1A).u8(1).u8(20); }
Bytes tone(uint32_t length, uint32_t count) { return Bytes().u8(0x12).u16(length).u16(count); }

template <class Decoder>
struct Loaded {
    ScratchDir &dir;
    Decoder tape;
    Loaded(ScratchDir &d, const std::vector<uint8_t> &bytes, const char *name) : dir(d) {
        EXPECT_TRUE(tape.load(dir.write(name, bytes)));
    }
    zphTapeDecoderProtocolS *p() { return tape.decoder(); }
};

// The pulses of a whole tape, synthetic blocks left out, stop codes kept.
std::vector<Pulse> pulsesOf(zphTapeDecoderProtocol &tape) {
    zphTapeDecoderProtocolS *p = tape.decoder();
    tape.reset();
    p->running = true;
    std::vector<Pulse> out;
    for (int k = 0; k < 10000000; ++k) {
        int32_t level = -1;
        const uint32_t r = p->step(p, &level);
        if (r == 0) break;
        if (r > kZphTapeMaxPulse) {
            out.push_back({r, 0});
            p->running = p->blockIndex < p->numberOfBlocks;
            continue;
        }
        if (p->blocks[p->blockIndex]->flags & kZphTapeSynthetic) continue;
        if (p->blocks[p->blockIndex]->type == kZphTapeBlockPause) {
            if (!out.empty() && out.back().level == 9) out.back().length += r;  // pauses by their sum
            else out.push_back({r, 9});
            continue;
        }
        out.push_back({r, level != 0});
    }
    return out;
}

std::vector<uint8_t> zlibbed(const std::vector<uint8_t> &raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// PZX

TEST(PzxFiles, EveryBlockKindPlaysAsDefined) {
    ScratchDir dir;
    // PULS: 3 × 2048; a pulse of 1; 4096 × 0x1234; one pulse of 0x10001234;
    // a pulse of 0 (inverts only); then 500.
    const Bytes puls = Bytes().u16(0x8003).u16(0x0800).u16(0x8000).u16(0x0001).u16(0x9000).u16(0x1234)
                           .u16(0x8001).u16(0x9000).u16(0x1234).u16(0).u16(500);
    // DATA: 11 bits, initial level 1, tail 777, a 0 bit is {300, 0, 300}
    // (a zero inverts without time), a 1 bit is {900}.
    const Bytes data = Bytes().u32(11 | 0x80000000u).u16(777).u8(3).u8(1).u16(300).u16(0).u16(300).u16(900)
                           .u8(0xA5).u8(0xE0);
    const Bytes file = Bytes().add(pzxHeader()).add(pzxBlock("PULS", puls)).add(pzxBlock("BRWS", Bytes().str("Level 2").u8(0)))
                           .add(pzxBlock("DATA", data)).add(pzxBlock("PAUS", Bytes().u32(70000 | 0x80000000u)))
                           .add(pzxBlock("STOP", Bytes().u16(1))).add(pzxBlock("PZXT", Bytes().u8(1).u8(0)))
                           .add(pzxBlock("STOP", Bytes().u16(0))).add(pzxBlock("XTRA", Bytes().u8(7)));
    Loaded<zphPZXDecoder> t(dir, file, "all.pzx");
    EXPECT_FALSE(t.tape.readIncomplete());
    EXPECT_EQ(t.tape.image(), "PZXCassette");
    std::vector<Pulse> want{{2048, 0}, {2048, 1}, {2048, 0}, {1, 1}};
    for (int k = 0; k < 4096; ++k) want.push_back({0x1234, k & 1});
    want.push_back({0x10001234, 0});
    want.push_back({500, 0});  // the 0 inverted the level
    // 1 0 1 0 0 1 0 1 | 1 1 1
    int level = 1;
    for (int bit : {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1}) {
        if (bit) {
            want.push_back({900, level}), level ^= 1;
        } else {
            want.push_back({300, level});
            level ^= 1;
            level ^= 1;  // the zero
            want.push_back({300, level}), level ^= 1;
        }
    }
    want.push_back({777, level});
    want.push_back({70000, 9});
    want.push_back({kZphTapeStop48k, 0});
    want.push_back({kZphTapeStop, 0});
    EXPECT_EQ(pulsesOf(t.tape), want);
    // The PAUS starts high; the browse point and the other tags are rows of their own.
    zphTapeDecoderProtocolS *p = t.p();
    const auto *pause = blockAs<zphTapePulsesBlockS>(p, 3);
    EXPECT_EQ(pause->level, 1);
    EXPECT_STREQ(p->blocks[1]->name, "Browse point 'Level 2'");
    EXPECT_STREQ(p->blocks[5]->name, "Info block 'PZXT'");
    EXPECT_STREQ(p->blocks[7]->name, "Info block 'XTRA'");
    ASSERT_EQ(p->numberOfBlocks, 9u);
    EXPECT_TRUE(p->blocks[8]->flags & kZphTapeSynthetic);
    EXPECT_EQ(p->blocks[8]->Tstates, 3500000u);
}

TEST(PzxFiles, VersionsAndBoundsOfBlocks) {
    ScratchDir dir;
    const Bytes tone = pzxBlock("PULS", Bytes().u16(0x8002).u16(1000));
    struct Case {
        const char *name;
        Bytes file;
        uint32_t blocks;  // with the closing pause; 0: empty
        bool incomplete;
    } cases[] = {
        {"0.5", Bytes().add(pzxHeader(0, 5)).add(tone), 2, false},
        {"1.1 is read", Bytes().add(pzxHeader(1, 1)).add(tone), 2, false},
        {"2.0 is refused", Bytes().add(pzxHeader(2, 0)).add(tone), 0, true},
        {"no signature", Bytes().str("PZXt").u32(2).u8(1).u8(0).add(tone), 0, true},
        {"last block past the end", Bytes().add(pzxHeader()).add(tone).str("PULS").u32(100).u16(5), 2, true},
        {"DATA sequences past its block", Bytes().add(pzxHeader()).add(pzxBlock("DATA", Bytes().u32(8).u16(0).u8(200).u8(1).u16(5))).add(tone), 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Loaded<zphPZXDecoder> t(dir, c.file, "v.pzx");
        EXPECT_EQ(t.p()->numberOfBlocks, c.blocks);
        EXPECT_EQ(t.tape.readIncomplete(), c.incomplete);
        t.tape.setWriteProtected(false);
        EXPECT_EQ(t.tape.writeProtected(), c.incomplete);
    }
    // DATA bits beyond the block's bytes are cut to them: 16 bits claimed, 1 byte there.
    Loaded<zphPZXDecoder> t(dir, Bytes().add(pzxHeader()).add(pzxBlock("DATA", Bytes().u32(16).u16(0).u8(1).u8(1).u16(10).u16(20).u8(0xFF))).add(tone), "cut.pzx");
    EXPECT_EQ(blockAs<zphTapeDataBlockS>(t.p(), 0)->bits, 8u);
    EXPECT_TRUE(t.tape.readIncomplete());
}

// ---------------------------------------------------------------------------
// TZX

TEST(TzxFiles, FlowControlUnrollsAndStopsOnItsGuards) {
    ScratchDir dir;
    auto lengths = [](zphTapeDecoderProtocol &tape) {
        std::vector<uint32_t> out;
        for (const Pulse &p : pulsesOf(tape))
            if (p.level != 9 && (out.empty() || out.back() != p.length)) out.push_back(p.length);
        return out;
    };
    struct Case {
        const char *name;
        Bytes blocks;
        std::vector<uint32_t> tones;  // distinct tones in play order
        bool incomplete;
    } cases[] = {
        // call +2, +4 from block 0: block 2, return, block 4, return, block 1 and on
        {"call and return", Bytes().u8(0x26).u16(2).u16(2).u16(4).add(tone(601, 1)).add(tone(602, 1)).u8(0x27)
                                .add(tone(604, 1)).u8(0x27).add(tone(606, 1)),
         {602, 604, 601, 602, 604, 606}, false},  // then on, the returns passed over
        {"call with no offsets", Bytes().u8(0x26).u16(0).add(tone(601, 1)), {601}, false},
        {"return without a call", Bytes().u8(0x27).add(tone(601, 1)), {601}, false},
        {"loop of 3", Bytes().u8(0x24).u16(3).add(tone(601, 1)).add(tone(602, 1)).u8(0x25), {601, 602, 601, 602, 601, 602}, false},
        {"jump to itself", Bytes().add(tone(601, 1)).u8(0x23).u16(0).add(tone(602, 1)), {601, 602}, true},
        {"jump before the start", Bytes().add(tone(601, 1)).u8(0x23).u16(0xFFF0).add(tone(602, 1)), {601}, true},
        {"jump back forever", Bytes().add(tone(601, 1)).u8(0x23).u16(0xFFFF), {}, true},
        {"unknown block passed over by its length", Bytes().add(tone(601, 1)).u8(0x4B).u32(3).u8(1).u8(2).u8(3).add(tone(602, 1)), {601, 602}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Loaded<zphTZXDecoder> t(dir, tzxHeader().add(c.blocks), "flow.tzx");
        std::vector<uint32_t> got = lengths(t.tape);
        if (std::string(c.name) == "jump back forever") {
            EXPECT_LE(t.p()->numberOfBlocks, kZphTapeMaxBlocks);  // stopped by the limits
        } else {
            EXPECT_EQ(got, c.tones);
        }
        EXPECT_EQ(t.tape.readIncomplete(), c.incomplete);
        EXPECT_EQ(t.tape.writeProtected(), true);
    }
}

TEST(TzxFiles, SampledBlocksAndMetadata) {
    ScratchDir dir;
    // 0x15: 0xF0 with 8 used bits at 79 T-states a sample: two pulses of 316,
    // the high samples first (level 0, as a standard pilot's first pulse).
    {
        Loaded<zphTZXDecoder> t(dir, tzxHeader().u8(0x15).u16(79).u16(0).u8(8).u24(1).u8(0xF0), "drb.tzx");
        EXPECT_EQ(pulsesOf(t.tape), (std::vector<Pulse>{{316, 0}, {316, 1}}));
    }
    // 0x18 plays the same pulses as a CSW file of the same data, in both
    // codings; its pause is played; a rate of 0 plays nothing.
    const std::vector<uint8_t> rle{3, 7, 0, 44, 1, 0, 0, 1, 2};
    auto block18 = [](uint32_t compression, const std::vector<uint8_t> &data, uint32_t pause, uint32_t rate) {
        return Bytes().u8(0x18).u32(10 + static_cast<uint32_t>(data.size())).u16(pause).u24(rate).u8(compression).u32(5).add(data);
    };
    const Bytes csw2 = Bytes().str("Compressed Square Wave").u8(0x1A).u8(2).u8(0).u32(44100).u32(5).u8(1).u8(0).u8(0)
                           .add(std::vector<uint8_t>(16, 0)).add(rle);
    Loaded<zphCSWDecoder> c(dir, csw2, "same.csw");
    const std::vector<Pulse> want{{240, 0}, {560, 1}, {24000, 0}, {80, 1}, {160, 0}};
    EXPECT_EQ(pulsesOf(c.tape), want);
    for (uint32_t compression : {1u, 2u}) {
        Loaded<zphTZXDecoder> t(dir, tzxHeader().add(block18(compression, compression == 2 ? zlibbed(rle) : rle, 10, 44100)),
                                "csw.tzx");
        auto got = pulsesOf(t.tape);
        ASSERT_EQ(got.size(), 6u) << compression;
        EXPECT_EQ(std::vector<Pulse>(got.begin(), got.begin() + 5), want);
        EXPECT_EQ(got.back(), (Pulse{35000, 9}));
        EXPECT_FALSE(t.tape.readIncomplete());
    }
    {
        Loaded<zphTZXDecoder> t(dir, tzxHeader().add(block18(1, rle, 0, 0)), "rate0.tzx");
        EXPECT_TRUE(pulsesOf(t.tape).empty());
        EXPECT_TRUE(t.tape.readIncomplete());
    }
    // Metadata rows keep their raw bytes for writing back.
    {
        const Bytes text = Bytes().u8(0x30).u8(5).str("Hello");
        Loaded<zphTZXDecoder> t(dir, tzxHeader().add(text), "text.tzx");
        const auto *info = blockAs<zphTapeInfoBlockS>(t.p(), 1);
        EXPECT_STREQ(info->head.name, "Text block 'Hello' tzx:0x30");
        EXPECT_EQ(std::vector<uint8_t>(info->data, info->data + info->size), std::vector<uint8_t>(text));
    }
}

TEST(CswFiles, VersionsRatesAndDamage) {
    ScratchDir dir;
    auto v1 = [](uint32_t rate, const std::vector<uint8_t> &data) {
        return Bytes().str("Compressed Square Wave").u8(0x1A).u8(1).u8(1).u16(rate).u8(1).u8(1).u8(0).u8(0).u8(0).add(data);
    };
    auto v2 = [](uint32_t rate, uint32_t count, uint32_t compression, const std::vector<uint8_t> &data) {
        return Bytes().str("Compressed Square Wave").u8(0x1A).u8(2).u8(0).u32(rate).u32(count).u8(compression).u8(0)
            .u8(2).add(std::vector<uint8_t>(16, 0)).u8(0xEE).u8(0xEE).add(data);
    };
    {
        Loaded<zphCSWDecoder> t(dir, v1(44100, {10, 0, 0x2C, 1, 0, 0}), "v1.csw");
        EXPECT_EQ(pulsesOf(t.tape), (std::vector<Pulse>{{790, 1}, {300 * 79, 0}}));
        EXPECT_EQ(t.tape.image(), "CSWCassette1");
        EXPECT_FALSE(t.tape.readIncomplete());
    }
    {
        Loaded<zphCSWDecoder> t(dir, v2(44100, 2, 2, zlibbed({10, 10})), "v2.csw");
        EXPECT_EQ(pulsesOf(t.tape), (std::vector<Pulse>{{800, 0}, {800, 1}}));
        EXPECT_EQ(t.tape.image(), "CSWCassette2");
        EXPECT_FALSE(t.tape.readIncomplete());
    }
    struct Case {
        const char *name;
        Bytes file;
        size_t pulses;
    } cases[] = {
        {"major 3", Bytes().add(v2(44100, 1, 1, {5})).u8(0), 0},
        {"rate 0", v2(0, 1, 1, {5}), 0},
        {"more promised than held", v2(44100, 9, 1, {5, 6}), 2},
        {"a long pulse cut short", v1(44100, {5, 0, 1, 2}), 1},
        {"data that does not inflate", v2(44100, 4, 2, {0x78, 0x9C, 0xFF, 0xFF}), 0},
        {"header cut short", Bytes().str("Compressed Square Wave").u8(0x1A).u8(2).u8(0), 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "major 3") c.file[23] = 3;
        Loaded<zphCSWDecoder> t(dir, c.file, "bad.csw");
        EXPECT_EQ(pulsesOf(t.tape).size(), c.pulses);
        EXPECT_TRUE(t.tape.readIncomplete());
        t.tape.setWriteProtected(false);
        EXPECT_TRUE(t.tape.writeProtected());
    }
}

// ---------------------------------------------------------------------------
// Hostile input: every malformed fixture, every prefix of every tape fixture
// and byte-flipped copies load and play to their end (under the sanitizers in
// the sanitizer build), with bounded memory.

namespace {

std::vector<fs::path> tapeFixtures() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const char *folder : {"testdata/tapes", "testdata/media/libspectrum"})
        for (const auto &e : fs::directory_iterator(zphtest::sharedFile(folder), ec)) {
            const std::string ext = e.path().extension().string();
            if (ext == ".tzx" || ext == ".csw" || ext == ".tap") out.push_back(e.path());
        }
    std::sort(out.begin(), out.end());
    return out;
}

// Loads bytes as a tape of the extension and plays it to its end.
void loadAndPlay(ScratchDir &dir, const std::string &ext, const std::vector<uint8_t> &bytes) {
    const std::string path = dir.write("hostile" + ext, bytes);
    auto tape = zphTapeDecoderForPath(path);
    ASSERT_TRUE(tape);
    tape->load(path);
    tape->tapeBlocksDescription();
    bool finished = false;
    playToEnd(*tape, 50000000, &finished);
    ASSERT_TRUE(finished) << "did not end: " << path;
    if (static_cast<zphTAPDecoder *>(tape.get())->readIncomplete()) {
        tape->setWriteProtected(false);
        ASSERT_TRUE(tape->writeProtected());
    }
}

long maxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

TEST(HostileTapes, MalformedPrefixesAndFlipsLoadAndEnd) {
    const auto files = tapeFixtures();
    if (files.empty()) GTEST_SKIP() << "shared test data not found";
    ScratchDir dir;
    std::mt19937 random(1234);
    size_t loads = 0;
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto bytes = zphtest::readFile(file);
        const std::string ext = file.extension().string();
        // Every prefix of the small files, a spread of them for the large ones.
        const size_t stride = std::max<size_t>(1, bytes.size() / 400);
        for (size_t size = 0; size <= bytes.size(); size += stride, ++loads)
            loadAndPlay(dir, ext, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
        for (int k = 0; k < 150 && !bytes.empty(); ++k, ++loads) {
            std::vector<uint8_t> copy = bytes;
            for (int flips = 1 + k % 4; flips > 0; --flips) copy[random() % copy.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
            loadAndPlay(dir, ext, copy);
        }
    }
    // The same for PZX, on a file made here.
    const Bytes pzx = Bytes().add(pzxHeader()).add(pzxBlock("PULS", Bytes().u16(0x8010).u16(2168).u16(667).u16(735)))
                          .add(pzxBlock("DATA", Bytes().u32(20 | 0x80000000u).u16(945).u8(2).u8(2).u16(855).u16(855)
                                                    .u16(1710).u16(1710).u8(0x12).u8(0x34).u8(0x50)))
                          .add(pzxBlock("PAUS", Bytes().u32(3500000))).add(pzxBlock("STOP", Bytes().u16(1)));
    for (size_t size = 0; size <= pzx.size(); ++size, ++loads)
        loadAndPlay(dir, ".pzx", std::vector<uint8_t>(pzx.begin(), pzx.begin() + static_cast<std::ptrdiff_t>(size)));
    for (int k = 0; k < 1000; ++k, ++loads) {
        std::vector<uint8_t> copy = pzx;
        copy[random() % copy.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        loadAndPlay(dir, ".pzx", copy);
    }
    std::printf("  %zu hostile loads, largest resident size %ld KB\n", loads, maxRssKb());
}
