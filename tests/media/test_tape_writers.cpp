// The tape writers: what each format writes for the player's blocks, that
// nothing read is lost in a rewrite, and that a save that fails says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recording_support.h"
#include "shared_data.h"
#include "media/tape/zphCSWDecoder.h"
#include "media/tape/zphDirectEncoder.h"
#include "media/tape/zphPZXDecoder.h"
#include "media/tape/zphTAPDecoder.h"
#include "media/tape/zphTZXDecoder.h"
#include "media/tape/zphTapeDecoderFactory.h"
#include "tape_reference.h"
#include "tape_support.h"

using namespace tapetest;
namespace fs = std::filesystem;

namespace {


Bytes tzx(const Bytes &blocks) { return Bytes().str("ZXTape!").u8(0x1A).u8(1).u8(20).add(blocks); }
Bytes standard(uint32_t pause, const std::vector<uint8_t> &data) {
    return Bytes().u8(0x10).u16(pause).u16(static_cast<uint32_t>(data.size())).add(data);
}
Bytes turbo(const std::vector<uint32_t> &fields, uint32_t used, uint32_t pause, const std::vector<uint8_t> &data) {
    Bytes b;
    b.u8(0x11);
    for (uint32_t f : fields) b.u16(f);
    return b.u8(used).u16(pause).u24(static_cast<uint32_t>(data.size())).add(data);
}
Bytes text(const std::string &s) { return Bytes().u8(0x30).u8(static_cast<uint32_t>(s.size())).str(s); }

// The body of a written TZX file, after its 10-byte header.
Bytes body(const std::vector<uint8_t> &file) {
    Bytes b;
    if (file.size() > 10) b.insert(b.end(), file.begin() + 10, file.end());
    return b;
}

// A tape of blocks made in the test, in a decoder of the kind wanted.
template <class Decoder>
void build(Decoder &tape, std::vector<zphTapeBlockHeadS *> blocks) {
    for (zphTapeBlockHeadS *b : blocks) {
        b->length(b);
        tape.insertBlock(b, tape.decoder()->numberOfBlocks);
    }
    tape.updateMetrics();
}

zphTapeBlockHeadS *pulses(std::vector<zphTapePulseS> table, uint32_t level = 0) {
    auto *b = static_cast<zphTapePulsesBlockS *>(std::calloc(1, sizeof(zphTapePulsesBlockS)));
    auto *t = static_cast<zphTapePulseS *>(std::malloc(table.size() * sizeof(zphTapePulseS) + 1));
    std::copy(table.begin(), table.end(), t);
    zphInitPulsesBlock(b, static_cast<uint32_t>(table.size()), t, level, true);
    return &b->head;
}

zphTapeBlockHeadS *pause(uint32_t duration, uint32_t level = 0) {
    auto *b = static_cast<zphTapePulsesBlockS *>(std::calloc(1, sizeof(zphTapePulsesBlockS)));
    zphInitPauseBlock(b, duration, level);
    return &b->head;
}

zphTapeBlockHeadS *data(const std::vector<uint8_t> &bytes, uint32_t bits, uint16_t tail, std::vector<uint16_t> z,
                        std::vector<uint16_t> o, uint32_t level = 1) {
    auto *b = static_cast<zphTapeDataBlockS *>(std::calloc(1, sizeof(zphTapeDataBlockS)));
    auto *d = static_cast<uint8_t *>(std::malloc(bytes.size() + 1));
    auto *c0 = static_cast<uint16_t *>(std::malloc(z.size() * 2 + 2));
    auto *c1 = static_cast<uint16_t *>(std::malloc(o.size() * 2 + 2));
    std::copy(bytes.begin(), bytes.end(), d);
    std::copy(z.begin(), z.end(), c0);
    std::copy(o.begin(), o.end(), c1);
    zphInitDataBlock(b, bits | level << 31, tail, static_cast<uint8_t>(z.size()), static_cast<uint8_t>(o.size()), c0,
                     c1, d, kZphTapeOwnsSequences | kZphTapeOwnsData);
    return &b->head;
}

zphTapeBlockHeadS *standardInfo() {
    zphTapeInfoBlockS *info = zphNewInfoBlock("Standard block tzx:0x10 length:2", 3, nullptr, 0);
    info->standard = 1;
    return &info->head;
}

// The blocks of a tape (the synthetic pauses left out) compared as signals
// with what the written file reads back as.
template <class Decoder>
std::string rereadDiffers(Decoder &tape, const ScratchDir &dir, const char *name) {
    const std::string path = dir.write(name, tape.fileBytes());
    Decoder back;
    back.load(path);
    return compareSignals(signalOf(back, true), signalOf(tape, true), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// TZX.

TEST(TzxWriter, BlocksReadFromAFileAreWrittenBackInTheirOwnForm) {
    const std::vector<uint8_t> header{0x00, 0x03, 'n', 'a', 'm', 'e', ' ', ' ', ' ', ' ', ' ', ' ', 2, 0, 0, 0x80, 0, 0, 0x03 ^ 0x02 ^ 0x80 ^ 'n' ^ 'a' ^ 'm' ^ 'e' ^ 6 * ' '};
    struct Case {
        const char *what;
        Bytes file, written;  // written: empty for the file's own bytes
    };
    const Case cases[] = {
        {"a standard block, no second added in front or after", tzx(standard(1000, header)), {}},
        {"a standard block and a stop", tzx(standard(0, {0xFF, 1, 0xFE}).add(Bytes{0x20, 0, 0})), {}},
        // Turbo with the ROM's timing stays turbo.
        {"a standard-timing turbo block", tzx(turbo({2168, 667, 735, 855, 1710, 3223}, 8, 1000, {0xFF, 1, 0xFE})), {}},
        {"turbo with a partial last byte", tzx(turbo({1000, 123, 456, 789, 400, 5}, 4, 987, {1, 2, 3, 4})), {}},
        {"tone, pulses, pure data, pause, 48K stop",
         tzx(Bytes()
                 .add(Bytes{0x12}).u16(535).u16(666)
                 .add(Bytes{0x13, 3}).u16(772).u16(297).u16(692)
                 .add(Bytes{0x14}).u16(552).u16(1639).u8(6).u16(554).u24(3).add({1, 2, 3})
                 .add(Bytes{0x14}).u16(552).u16(1639).u8(8).u16(0).u24(1).add({0x5A})
                 .add(Bytes{0x20}).u16(618)
                 .add(Bytes{0x2A}).u32(0)),
         {}},
        {"texts, groups, archive, hardware, custom info, message, level",
         tzx(Bytes()
                 .add(Bytes{0x21, 3}).str("grp")
                 .add(text("a comment"))
                 .add(Bytes{0x22})
                 .add(Bytes{0x32}).u16(8).u8(1).u8(0).u8(5).str("Title")
                 .add(Bytes{0x33, 1, 0, 3, 1})
                 .add(Bytes{0x35}).str("Instructions    ").u32(3).str("abc")
                 .add(Bytes{0x31, 5, 4}).str("Hold")
                 .add(Bytes{0x2B}).u32(1).u8(1)
                 .add(Bytes{0x12}).u16(600).u16(10)),
         {}},
        // A run of group ends plays as one row and comes back whole.
        {"a run of group ends",
         tzx(Bytes().add(Bytes{0x21, 1}).str("g").add(Bytes{0x22, 0x22, 0x22, 0x12}).u16(600).u16(10).add(Bytes{0x22})),
         {}},
        // Loops come back unrolled, jumps followed.
        {"a loop", tzx(Bytes().add(Bytes{0x24}).u16(2).add(Bytes{0x12}).u16(500).u16(7).add(Bytes{0x25})),
         Bytes().add(Bytes{0x12}).u16(500).u16(7).add(Bytes{0x12}).u16(500).u16(7)},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zphTZXDecoder tape;
        ASSERT_TRUE(tape.load(dir.write("in.tzx", c.file)));
        ASSERT_FALSE(tape.readIncomplete());
        EXPECT_EQ(tape.fileBytes(), c.written.empty() ? c.file : tzx(c.written));
        EXPECT_EQ(rereadDiffers(tape, dir, "out.tzx"), "");
    }
}

TEST(TzxWriter, EachBlockOfThePlayerGoesOutInAnExactForm) {
    const std::vector<uint8_t> bytes{0xFF, 0x12, 0xED};
    struct Case {
        const char *what;
        std::vector<zphTapeBlockHeadS *> (*blocks)();
        Bytes written;
        bool sameSignal = true;  // false: the form written changes it as said
    };
    const Case cases[] = {
        {"a recorded standard block: 0x10 whatever its pilot count, pauses folded in",
         [] { return std::vector{standardInfo(), pulses({{3222, 2168}, {1, 667}, {1, 735}}),
                                 data({0xFF, 0x12, 0xED}, 24, 1000, {855, 855}, {1710, 1710}), pause(3500000), pause(1750000)}; },
         Bytes().u8(0x10).u16(1500).u16(3).add({0xFF, 0x12, 0xED}), false},
        {"standard timing without the standard block's info: 0x11",
         [] { return std::vector{pulses({{3223, 2168}, {1, 667}, {1, 735}}),
                                 data({0xFF, 0x12, 0xED}, 24, 0, {855, 855}, {1710, 1710})}; },
         turbo({2168, 667, 735, 855, 1710, 3223}, 8, 0, {0xFF, 0x12, 0xED})},
        {"other bit pulses after a standard info: 0x11",
         [] { return std::vector{standardInfo(), pulses({{3223, 2168}, {1, 667}, {1, 735}}),
                                 data({0xFF, 0x12, 0xED}, 24, 0, {500, 500}, {1000, 1000})}; },
         turbo({2168, 667, 735, 500, 1000, 3223}, 8, 0, {0xFF, 0x12, 0xED})},
        {"a pilot too long for 16 bits: no turbo block, nothing cut",
         [] { return std::vector{pulses({{70001, 2168}, {1, 667}, {1, 735}}),
                                 data({0xFF}, 8, 0, {855, 855}, {1710, 1710})}; },
         Bytes().u8(0x12).u16(2168).u16(65535).u8(0x12).u16(2168).u16(4466).add(Bytes{0x13, 2}).u16(667).u16(735)
             .u8(0x14).u16(855).u16(1710).u8(8).u16(0).u24(1).u8(0xFF)},
        {"a sub-millisecond pause is 1 ms, never a stop; an empty one is nothing",
         [] { return std::vector{pause(1000), pause(0), pause(kZphTapeStop)}; },
         Bytes().u8(0x20).u16(1).u8(0x20).u16(0), false},
        {"a pause over 65,535 ms is split",
         [] { return std::vector{pause(70000u * 3500)}; }, Bytes().u8(0x20).u16(65535).u8(0x20).u16(4465)},
        {"a 48K stop", [] { return std::vector{pause(kZphTapeStop48k)}; }, Bytes().u8(0x2A).u32(0)},
        {"a pulse too long for 16 bits: pieces joined by zero-length pulses",
         [] { return std::vector{pulses({{1, 70000}, {2, 300}})}; },
         Bytes().add(Bytes{0x13, 5}).u16(65535).u16(0).u16(4465).u16(300).u16(300)},
        {"absurdly many such pieces: a CSW block at 3.5 MHz",
         [] { return std::vector{pulses({{17, kZphTapeMaxPulse}, {1, 300}})}; }, Bytes()},
        {"zero-length entries: one edge each, as the player plays them",
         [] { return std::vector{pulses({{2, 500}, {2, 0}, {1, 700}, {0, 900}})}; },
         Bytes().add(Bytes{0x13, 4}).u16(500).u16(500).u16(0).u16(700)},
        {"bits of other pulse counts: generalized data",
         [] { return std::vector{data({0xA5}, 8, 0, {300, 300, 300}, {600})}; }, Bytes()},
        {"info blocks of recorded stretches are not written",
         [] { return std::vector<zphTapeBlockHeadS *>{&zphNewInfoBlock("Csw block tzx:0x18", 0, nullptr, 0)->head}; },
         Bytes()},
    };
    (void)bytes;
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zphTZXDecoder tape;
        build(tape, c.blocks());
        const Bytes written = body(tape.fileBytes());
        if (!c.written.empty() || std::string(c.what).rfind("info", 0) == 0) {
            EXPECT_EQ(written, c.written);
        }
        if (std::string(c.what).find("CSW") != std::string::npos) {
            ASSERT_FALSE(written.empty());
            EXPECT_EQ(written[0], 0x18);
        }
        if (std::string(c.what).find("generalized") != std::string::npos) {
            ASSERT_FALSE(written.empty());
            EXPECT_EQ(written[0], 0x19);
        }
        if (c.sameSignal) {
            EXPECT_EQ(rereadDiffers(tape, dir, "t.tzx"), "");
        }
    }
}

TEST(TzxWriter, TheDirectRecordingEncoderCountsSamplesByTheirEnds) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> pulses;  // length, level
        std::vector<uint8_t> samples;
        uint8_t used;
    };
    // A sample bit is the signal: high for level 0.
    const Case cases[] = {
        {{{316, 1}, {316, 0}}, {0x30}, 4},         // 2 low samples, 2 high
        {{{100, 0}, {100, 1}}, {0x80}, 2},         // 0.63 samples gives 1; 1.27 gives 1 more
        {{{158 * 8, 0}, {158, 1}}, {0xFF, 0x00}, 1},
    };
    for (const Case &c : cases) {
        zphDirectEncoder e;
        e.setRate(158);
        for (auto [length, level] : c.pulses) e.addPulse(length, level);
        e.finish();
        Bytes expected = Bytes().u8(0x15).u16(158).u16(0).u8(c.used).u24(static_cast<uint32_t>(c.samples.size())).add(c.samples);
        EXPECT_EQ(e.data(), expected);
    }
}

// Every TZX of the shared tapes: one block removed and saved; tzxlist reads
// it without error, the descriptive blocks are all there, it plays as the
// edited tape did, and loading and saving it again gives the same file.
TEST(TzxWriter, EditedTapesKeepEverythingAndDoNotGrow) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(zphtest::sharedFile("testdata/tapes"), ec))
        if (e.path().extension() == ".tzx") files.push_back(e.path());
    files.push_back(zphtest::sharedFile("testdata/media/libspectrum/complete-tzx.tzx"));
    ZPH_REQUIRE_SHARED(files.back());
    ScratchDir dir;
    auto metadata = [](zphTapeDecoderProtocol &tape) {
        std::vector<std::vector<uint8_t>> out;
        zphTapeDecoderProtocolS *p = tape.decoder();
        for (uint32_t k = 0; k < p->numberOfBlocks; ++k) {
            const auto *info = reinterpret_cast<const zphTapeInfoBlockS *>(p->blocks[k]);
            if (info->head.type == kZphTapeBlockInfo && info->data && info->data[0] >= 0x21)
                out.emplace_back(info->data, info->data + info->size);
        }
        return out;
    };
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string path = dir.write(file.filename().string(), zphtest::readFile(file));
        zphTZXDecoder tape;
        ASSERT_TRUE(tape.load(path));
        tape.setWriteProtected(false);
        ASSERT_FALSE(tape.writeProtected());
        // The block after the opening pause's neighbour: a block of the file.
        const uint32_t n = tape.decoder()->numberOfBlocks;
        ASSERT_GT(n, 4u);
        tape.removeFromBlock(n - 3, n - 3);
        const auto kept = metadata(tape);
        const auto edited = signalOf(tape, true);
        ASSERT_TRUE(tape.saveFile());
        const auto first = zphtest::readFile(path);

        zphTZXDecoder back;
        ASSERT_TRUE(back.load(path));
        EXPECT_FALSE(back.readIncomplete());
        EXPECT_EQ(metadata(back), kept);
        EXPECT_EQ(compareSignals(signalOf(back, true), edited, 0), "");
        back.setWriteProtected(false);
        ASSERT_TRUE(back.saveFile());
        EXPECT_EQ(zphtest::readFile(path), first);
        if (haveTool("tzxlist")) {
            const auto list = run("tzxlist " + quoted(path));
            ASSERT_TRUE(list) << "tzxlist failed";
            EXPECT_EQ(list->find("rror"), std::string::npos) << *list;
        }
    }
}

// ---------------------------------------------------------------------------
// PZX.

TEST(PzxWriter, BlocksAreWrittenWordForWord) {
    struct Case {
        const char *what;
        std::vector<zphTapeBlockHeadS *> (*blocks)();
        Bytes written;  // after the PZXT block
    };
    auto puls = [](const Bytes &words) { return Bytes().str("PULS").u32(static_cast<uint32_t>(words.size())).add(words); };
    const Case cases[] = {
        {"a count over 32767 is split", [] { return std::vector{pulses({{40000, 855}})}; },
         puls(Bytes().u16(0x8000 | 32767).u16(855).u16(0x8000 | 7233).u16(855))},
        {"a long duration takes two words", [] { return std::vector{pulses({{1, 40000}})}; },
         puls(Bytes().u16(0x8001).u16(0x8000).u16(0x9C40))},
        {"a block starting high begins with an edge", [] { return std::vector{pulses({{1, 500}}, 1)}; },
         puls(Bytes().u16(0).u16(0x8001).u16(500))},
        {"entries of count 0 are left out", [] { return std::vector{pulses({{0, 500}, {1, 600}})}; },
         puls(Bytes().u16(0x8001).u16(600))},
        {"a pause keeps its level; one over 31 bits is split",
         [] { return std::vector{pause(3500, 1), pause(kZphTapeMaxPulse)}; },
         Bytes().str("PAUS").u32(4).u32(3500 | 0x80000000u).str("PAUS").u32(4).u32(0x7FFFFFFF).str("PAUS").u32(4)
             .u32(kZphTapeMaxPulse - 0x7FFFFFFF)},
        {"stops", [] { return std::vector{pause(kZphTapeStop48k), pause(kZphTapeStop)}; },
         Bytes().str("STOP").u32(2).u16(1).str("STOP").u32(2).u16(0)},
        {"data", [] { return std::vector{data({0xA5, 0xC0}, 10, 945, {300, 300, 300}, {600})}; },
         Bytes().str("DATA").u32(8 + 8 + 2).u32(10 | 0x80000000u).u16(945).u8(3).u8(1).u16(300).u16(300).u16(300)
             .u16(600).add({0xA5, 0xC0})},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zphPZXDecoder tape;
        build(tape, c.blocks());
        const Bytes header = Bytes().str("PZXT").u32(2).u8(1).u8(0);
        EXPECT_EQ(tape.fileBytes(), Bytes().add(header).add(c.written));
        EXPECT_EQ(rereadDiffers(tape, dir, "t.pzx"), "");
    }
}

TEST(PzxWriter, ALoadedFileIsWrittenBackWithoutItsClosingPause) {
    const auto block = [](const char *tag, const Bytes &d) { return Bytes().str(tag).u32(static_cast<uint32_t>(d.size())).add(d); };
    const Bytes file = Bytes()
                           .add(block("PZXT", Bytes().u8(1).u8(0).str("title").u8(0)))
                           .add(block("PULS", Bytes().u16(0x8000 | 3223).u16(2168).u16(667).u16(735)))
                           .add(block("BRWS", Bytes().str("here")))
                           .add(block("DATA", Bytes().u32(8 | 0x80000000u).u16(1000).u8(2).u8(2).u16(855).u16(855)
                                                   .u16(1710).u16(1710).u8(0x5A)))
                           .add(block("PAUS", Bytes().u32(3500000)))
                           .add(block("STOP", Bytes().u16(1)));
    ScratchDir dir;
    const std::string path = dir.write("t.pzx", file);
    zphPZXDecoder tape;
    ASSERT_TRUE(tape.load(path));
    tape.setWriteProtected(false);
    ASSERT_TRUE(tape.saveFile());
    const auto first = zphtest::readFile(path);
    // The header block is written as PZX 1.0 with no text; the rest plays as
    // it did (every count has its repeat word), the browse point kept.
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 10), Bytes().str("PZXT").u32(2).u8(1).u8(0));
    EXPECT_NE(std::search(first.begin(), first.end(), file.begin() + 32, file.begin() + 44), first.end());
    zphPZXDecoder back;
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(compareSignals(signalOf(back, true), signalOf(tape, true), 0), "");
    back.setWriteProtected(false);
    ASSERT_TRUE(back.saveFile());
    EXPECT_EQ(zphtest::readFile(path), first);
    if (haveTool("tzxlist")) {
        const auto list = run("tzxlist " + quoted(path));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->find("rror"), std::string::npos) << *list;
    }
}

// ---------------------------------------------------------------------------
// CSW.

TEST(CswWriter, PulsesAreCodedInWholeSamplesWithTheRestCarried) {
    struct Case {
        std::vector<zphTapePulseS> table;
        std::vector<uint8_t> runs;
        uint32_t pulses;
    };
    const Case cases[] = {
        {{{1, 790}}, {10}, 1},
        {{{1, 30000}, {1, 100}}, {0, 123, 1, 0, 0, 2}, 2},  // 379 samples, 59 carried: 159 gives 2
        {{{1, 50}, {1, 50}}, {1}, 1},                        // the first adds nothing, its time goes on
        {{{1, 500}, {1, kZphTapeStop}}, {6}, 1},             // a stop plays no pulse
        // The longest pulse, 50 T-states carried into it: the longest run that
        // reads back whole (54,366,674 samples), nothing carried on.
        {{{1, 50}, {1, kZphTapeMaxPulse}, {1, 79}}, {0, 0xD2, 0x91, 0x3D, 0x03, 1}, 2},
    };
    for (const Case &c : cases) {
        uint32_t total = 0;
        EXPECT_EQ(zphCSWDecoder::compressRLE(c.table.data(), static_cast<uint32_t>(c.table.size()), 79, &total), c.runs);
        EXPECT_EQ(total, c.pulses);
    }
}

TEST(CswWriter, AWrittenTapeReadsBackInWholeSamplesAtItsLevel) {
    ScratchDir dir;
    zphCSWDecoder tape;
    build(tape, {pulses({{3, 2168}, {1, 667}, {2, 30000}}, 1)});
    const std::string path = dir.write("t.csw", tape.fileBytes());
    const auto file = zphtest::readFile(path);
    ASSERT_GE(file.size(), 52u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 22), "Compressed Square Wave");
    EXPECT_EQ(file[23], 2);
    EXPECT_EQ(file[25] | file[26] << 8 | file[27] << 16, 44304);
    EXPECT_EQ(file[29], 6);  // pulses
    EXPECT_EQ(file[33], 2);  // Z-RLE
    EXPECT_EQ(file[34], 1);  // starts high
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 43), "Zephyrn");
    zphCSWDecoder back;
    ASSERT_TRUE(back.load(path));
    const auto *b = reinterpret_cast<const zphTapePulsesBlockS *>(back.decoder()->blocks[0]);
    EXPECT_EQ(b->level, 1u);
    for (uint32_t k = 0; k < b->count; ++k) EXPECT_EQ(b->table[k].length % 79, 0u);
    EXPECT_EQ(compareSignals(signalOf(back), signalOf(tape), 79, 79), "");
}

// ---------------------------------------------------------------------------
// Saving: atomic, reported when it fails, never over a file not fully read.

TEST(TapeSaving, AFailedSaveIsReportedAndTheRecordingStaysToBeSavedAgain) {
    ScratchDir dir;
    // A folder that cannot exist: its parent is a regular file (root can
    // write anywhere else).
    const std::string blocker = dir.write("plain-file", {1, 2, 3});
    for (const char *ext : {"tap", "tzx", "pzx", "csw"}) {
        SCOPED_TRACE(ext);
        auto tape = zphTapeDecoderForPath(std::string("x.") + ext);
        tape->setPath(blocker + "/new." + ext);
        tape->setWriteProtected(false);
        std::vector<uint32_t> runs;
        romBlock(runs, romBytes(0xFF, 20), 3223);
        runs.insert(runs.end(), {1000, 3500000});
        EXPECT_FALSE(recordRuns(*tape, runs));
        EXPECT_TRUE(tape->recordingProblems() & kZphTapeProblemSaveFailed);
        const uint32_t blocks = tape->decoder()->numberOfBlocks;
        EXPECT_GT(blocks, 0u);
        // Saved again where it can be written, the recording is all there.
        tape->setPath(dir.file(std::string("saved.") + ext).string());
        ASSERT_TRUE(tape->saveFile());
        EXPECT_FALSE(tape->recordingProblems() & kZphTapeProblemSaveFailed);
        auto back = zphTapeDecoderForPath(tape->path());
        ASSERT_TRUE(back->load(tape->path()));
        EXPECT_GE(back->decoder()->numberOfBlocks, 1u);
    }
}

TEST(TapeSaving, ALinkedTapeStaysALinkToTheRewrittenFile) {
    ScratchDir dir;
    const auto file = concat({headerBlock(0, "linked", 3, 0), dataBlock(3)});
    const std::string target = dir.write("real.tap", file);
    const fs::path link = dir.file("link.tap");
    fs::create_symlink(target, link);
    zphTAPDecoder tape;
    ASSERT_TRUE(tape.load(link.string()));
    tape.setWriteProtected(false);
    tape.removeFromBlock(0, 3);
    ASSERT_TRUE(tape.saveFile());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(zphtest::readFile(target), std::vector<uint8_t>(file.begin() + 21, file.end()));
}

TEST(TapeSaving, ATapeNotFullyReadIsNeverWrittenBack) {
    ScratchDir dir;
    // A block this reader cannot play (0x16, passed over by its length).
    const Bytes file = tzx(Bytes().u8(0x12).u16(500).u16(10).u8(0x16).u32(2).u16(7));
    const std::string path = dir.write("t.tzx", file);
    zphTZXDecoder tape;
    tape.load(path);
    ASSERT_TRUE(tape.readIncomplete());
    tape.setWriteProtected(false);
    EXPECT_TRUE(tape.writeProtected());
    EXPECT_FALSE(tape.startRec());
    tape.removeFromBlock(1, 2);
    EXPECT_FALSE(tape.saveFile());
    EXPECT_TRUE(tape.recordingProblems() & kZphTapeProblemReadOnly);
    EXPECT_EQ(zphtest::readFile(path), file);
}
