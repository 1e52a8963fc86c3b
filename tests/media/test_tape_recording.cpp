// Recording: the MIC signal turned into blocks and written in each format.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recording_support.h"
#include "shared_data.h"
#include "media/tape/zphCSWDecoder.h"
#include "media/tape/zphPZXDecoder.h"
#include "media/tape/zphTAPDecoder.h"
#include "media/tape/zphTZXDecoder.h"
#include "media/tape/zphTapeDecoderFactory.h"
#include "tape_reference.h"
#include "tape_support.h"

using namespace tapetest;
namespace fs = std::filesystem;

namespace {

// A new, empty tape of a kind at a path, ready to record.
std::unique_ptr<zphTapeDecoderProtocol> newTape(const std::string &path) {
    auto tape = zphTapeDecoderForPath(path);
    tape->setPath(path);
    tape->setWriteProtected(false);
    return tape;
}

std::unique_ptr<zphTapeDecoderProtocol> reload(const std::string &path) {
    auto tape = zphTapeDecoderForPath(path);
    EXPECT_TRUE(tape->load(path)) << path;
    return tape;
}

// Records the signal of a tape file onto a new tape at `out`.
void recordSignal(const std::vector<Level> &signal, zphTapeDecoderProtocol &tape) {
    ASSERT_TRUE(tape.startRec());
    feed(tape, signal);
    ASSERT_TRUE(tape.endRec());
}

std::vector<std::string> blockNames(zphTapeDecoderProtocol &tape) {
    std::vector<std::string> out;
    zphTapeDecoderProtocolS *p = tape.decoder();
    for (uint32_t k = 0; k < p->numberOfBlocks; ++k) out.push_back(p->blocks[k]->name);
    return out;
}

}  // namespace

// The pulses of sierpinsky.tap, fed back as MIC levels, onto a new tape of
// each kind.
TEST(TapeRecording, SierpinskyPlayedIntoTheRecorderComesBackInEveryFormat) {
    const fs::path source = zphtest::sharedFile("testdata/tapes/sierpinsky.tap");
    ZPH_REQUIRE_SHARED(source);
    zphTAPDecoder original;
    ASSERT_TRUE(original.load(source.string()));
    const std::vector<Level> signal = signalOf(original);
    ScratchDir dir;

    // TAP: the same file byte for byte.
    {
        auto tape = newTape(dir.file("s.tap").string());
        recordSignal(signal, *tape);
        EXPECT_EQ(zphtest::readFile(dir.file("s.tap")), zphtest::readFile(source));
    }
    // PZX: the same signal; its pilots are odd, the silences within a pilot pulse.
    {
        auto tape = newTape(dir.file("s.pzx").string());
        recordSignal(signal, *tape);
        auto back = reload(dir.file("s.pzx").string());
        EXPECT_EQ(compareSignals(signalOf(*back), signal, 2168), "");
        const auto *lead = reinterpret_cast<const zphTapePulsesBlockS *>(back->decoder()->blocks[0]);
        ASSERT_EQ(lead->head.type, kZphTapeBlockPulses);
        EXPECT_EQ(lead->table[0].count, 8063u);
    }
    // CSW: the same signal within a sample (79 T-states), and tape2pulses
    // agrees (it reads 44304 Hz as 78 T-states a sample, 3500000 / 44304
    // rounded down).
    {
        auto tape = newTape(dir.file("s.csw").string());
        recordSignal(signal, *tape);
        auto back = reload(dir.file("s.csw").string());
        EXPECT_EQ(compareSignals(signalOf(*back), signal, 78, 78), "");
        if (haveTool("tape2pulses")) {
            auto theirs = referencePulses(dir.file("s.csw").string());
            ASSERT_TRUE(theirs);
            const Comparison c = compare(ourPulses(*back), *theirs, false, 79, 78);
            EXPECT_EQ(c.mismatches, 0u) << c.first;
        }
    }
    // TZX: two standard blocks whose checksums pass; tapeconv makes the TAP again.
    {
        auto tape = newTape(dir.file("s.tzx").string());
        recordSignal(signal, *tape);
        const auto bytes = zphtest::readFile(dir.file("s.tzx"));
        ASSERT_GE(bytes.size(), 10u);
        EXPECT_EQ(bytes[10], 0x10);
        if (haveTool("tzxlist") && haveTool("tapeconv")) {
            const auto list = run("tzxlist " + quoted(dir.file("s.tzx").string()));
            ASSERT_TRUE(list);
            size_t standard = 0, pass = 0;
            for (size_t at = 0; (at = list->find("Standard Speed Data", at)) != std::string::npos; ++at) ++standard;
            for (size_t at = 0; (at = list->find("(PASS)", at)) != std::string::npos; ++at) ++pass;
            EXPECT_EQ(standard, 2u) << *list;
            EXPECT_EQ(pass, 2u) << *list;
            EXPECT_EQ(list->find("rror"), std::string::npos) << *list;
            ASSERT_TRUE(run("tapeconv " + quoted(dir.file("s.tzx").string()) + " " + quoted(dir.file("x.tap").string())));
            EXPECT_EQ(zphtest::readFile(dir.file("x.tap")), zphtest::readFile(source));
        }
    }
}

// The recorder's analysis, on runs made in the test: what each kind of tape
// keeps of a stretch of signal.
TEST(TapeRecording, StandardBlocksPausesAndPulsesPerKind) {
    const auto header = romBytes(0x00, 17, 5);
    const auto data = romBytes(0xFF, 40, 9);
    auto flipped = data;
    flipped[7] ^= 0x10;
    const uint32_t silence = 3500000;

    // Header and data, each ended by a 1000 T tail and a second of silence.
    std::vector<uint32_t> clean;
    romBlock(clean, header, 8063);
    clean.insert(clean.end(), {1000, silence});
    romBlock(clean, data, 3223);
    clean.insert(clean.end(), {1000, silence});

    // The silence straight after the last data pulse: the pair that ends the
    // header is (silence, first pilot pulse), and the data block is still found.
    std::vector<uint32_t> noTail;
    romBlock(noTail, header, 8063);
    noTail.push_back(silence + 2168);
    romBlock(noTail, data, 3222);
    noTail.insert(noTail.end(), {1000, silence});

    std::vector<uint32_t> badBit;
    romBlock(badBit, flipped, 3223);
    badBit.insert(badBit.end(), {1000, silence});

    std::vector<uint32_t> leadOnly;  // a pilot and syncs at the very end
    romBlock(leadOnly, {}, 3223);

    struct Case {
        const char *what;
        const std::vector<uint32_t> &runs;
        const char *ext;
        std::vector<std::string> names;
    };
    const std::vector<uint32_t> quiet{silence};
    const Case cases[] = {
        {"clean on TAP", clean, "tap",
         {"Tap block length: 19 bytes", "Pulses Block", "Pure Data Block (152,1)", "Pause Block",
          "Tap block length: 42 bytes", "Pulses Block", "Pure Data Block (336,1)", "Pause Block"}},
        {"tail-less on TAP", noTail, "tap",
         {"Tap block length: 19 bytes", "Pulses Block", "Pure Data Block (152,1)", "Pause Block",
          "Tap block length: 42 bytes", "Pulses Block", "Pure Data Block (336,1)", "Pause Block"}},
        {"clean on PZX", clean, "pzx",
         {"Pulses Block", "Pure Data Block (152,1)", "Pause Block", "Pulses Block", "Pure Data Block (336,1)",
          "Pause Block"}},
        {"clean on TZX", clean, "tzx",
         {"Standard block tzx:0x10 length:19", "Pulses Block", "Pure Data Block (152,1)", "Pause Block",
          "Standard block tzx:0x10 length:42", "Pulses Block", "Pure Data Block (336,1)", "Pause Block"}},
        {"a flipped bit on TAP", badBit, "tap", {}},
        {"a flipped bit on PZX", badBit, "pzx", {"Pulses Block"}},
        {"a flipped bit on TZX", badBit, "tzx", {"Csw block tzx:0x18", "Pulses Block"}},
        {"a lone pilot on PZX", leadOnly, "pzx", {"Pulses Block"}},
        {"silence on TAP", quiet, "tap", {}},
        {"silence on PZX", quiet, "pzx", {"Pause Block"}},
        {"silence on CSW", quiet, "csw", {"Pause Block"}},
        {"silence on TZX", quiet, "tzx", {"Pause block tzx:0x20", "Pause Block"}},
        {"clean on CSW", clean, "csw", {"Pulses Block"}},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(std::string("t.") + c.ext).string();
        auto tape = newTape(path);
        ASSERT_TRUE(recordRuns(*tape, c.runs));
        EXPECT_EQ(blockNames(*tape), c.names);
        EXPECT_EQ(tape->recordingProblems(), 0u);
        if (std::string(c.ext) != "tap" && haveTool("tzxlist")) {
            const auto list = run("tzxlist " + quoted(path));
            ASSERT_TRUE(list) << "tzxlist failed";
            EXPECT_EQ(list->find("rror"), std::string::npos) << *list;
        }
        // What was written reads back as what the tape holds (a CSW tape
        // keeps a pause as the noise it plays, to within a sample a pulse).
        auto back = reload(path);
        const bool csw = std::string(c.ext) == "csw";
        if (csw && c.names == std::vector<std::string>{"Pause Block"})
            EXPECT_NEAR(double(back->length()), double(tape->length()), 79.0 * 64);
        else
            EXPECT_EQ(compareSignals(signalOf(*back), signalOf(*tape), csw ? 79 : 0, csw ? 79 : 0), "");
    }
    // A PZX pilot is odd: its first pulse merges with the silence before it.
    for (const auto *runs : {&clean, &noTail}) {
        auto pzx = newTape(dir.file("odd.pzx").string());
        ASSERT_TRUE(recordRuns(*pzx, *runs));
        const auto *lead = reinterpret_cast<const zphTapePulsesBlockS *>(pzx->decoder()->blocks[3]);
        EXPECT_EQ(lead->table[0].count % 2, 1u);
        if (runs == &clean) {
            EXPECT_EQ(lead->table[0].count, 3223u);
        }
    }
}

TEST(TapeRecording, RunsWithinFivePercentOfTheMeanMerge) {
    // Runs 2168, 2170, 2172 join one entry; 2300 (6 % off the mean) opens one.
    ScratchDir dir;
    auto tape = newTape(dir.file("m.pzx").string());
    ASSERT_TRUE(recordRuns(*tape, {0, 2168, 2170, 2172, 2300, 500, 500}));
    ASSERT_EQ(tape->decoder()->numberOfBlocks, 1u);
    const auto *b = reinterpret_cast<const zphTapePulsesBlockS *>(tape->decoder()->blocks[0]);
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{1, 0}, {3, 2168}, {1, 2300}, {2, 500}};
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (uint32_t k = 0; k < b->count; ++k) entries.emplace_back(b->table[k].count, b->table[k].length);
    EXPECT_EQ(entries, expected);
}

TEST(TapeRecording, ARecordingGoesInBeforeTheBlockTheTapeStandsOn) {
    ScratchDir dir;
    const auto file = concat({headerBlock(0, "first", 10, 10), dataBlock(10)});
    const std::string path = dir.write("t.tap", file);
    zphTAPDecoder tape;
    tape.load(path);
    tape.setWriteProtected(false);
    tape.go(4);  // the data block's info
    zphTapeBlockHeadS *standing = tape.decoder()->blocks[4];
    std::vector<uint32_t> runs;
    romBlock(runs, romBytes(0xFF, 3), 3223);
    runs.insert(runs.end(), {1000, 3500000});
    ASSERT_TRUE(recordRuns(tape, runs));
    EXPECT_EQ(tape.decoder()->numberOfBlocks, 12u);
    EXPECT_EQ(tape.decoder()->blockIndex, 8u);
    EXPECT_EQ(tape.decoder()->blocks[8], standing);
    EXPECT_EQ(tape.decoder()->currentT, standing->startT);
    const auto written = zphtest::readFile(path);
    const auto recorded = romBytes(0xFF, 3);
    std::vector<uint8_t> expected(file.begin(), file.begin() + 21);
    expected.push_back(static_cast<uint8_t>(recorded.size()));
    expected.push_back(0);
    expected.insert(expected.end(), recorded.begin(), recorded.end());
    expected.insert(expected.end(), file.begin() + 21, file.end());
    EXPECT_EQ(written, expected);
}

// A block of 65,537 bytes (SAVE "x" CODE 0,65535) cannot be a TAP block: the
// TAP tape refuses it and says so; a TZX tape writes it as a turbo block.
TEST(TapeRecording, ABlockOverTheTapLengthIsRefusedByTapAndKeptByTzx) {
    const auto bytes = romBytes(0xFF, 65535);
    ASSERT_EQ(bytes.size(), 65537u);
    std::vector<uint32_t> runs;
    romBlock(runs, bytes, 3223);
    runs.insert(runs.end(), {1000, 3500000});
    ScratchDir dir;

    auto tap = newTape(dir.file("big.tap").string());
    ASSERT_TRUE(recordRuns(*tap, runs));
    EXPECT_EQ(tap->decoder()->numberOfBlocks, 0u);
    EXPECT_TRUE(tap->recordingProblems() & kZphTapeProblemBlockTooLong);
    EXPECT_TRUE(zphtest::readFile(dir.file("big.tap")).empty());

    auto tzx = newTape(dir.file("big.tzx").string());
    ASSERT_TRUE(recordRuns(*tzx, runs));
    const auto file = zphtest::readFile(dir.file("big.tzx"));
    ASSERT_GT(file.size(), 10u + 19 + 65537);
    EXPECT_EQ(file[10], 0x11);
    EXPECT_EQ(file[10 + 16] | file[10 + 17] << 8 | file[10 + 18] << 16, 65537);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + 10 + 19));
    // It plays as recorded, up to the closing tail, which the reader's pause
    // after a 0x12 joins (a TZX pause starts high).
    auto back = reload(dir.file("big.tzx").string());
    auto a = signalOf(*back), b = signalOf(*tzx);
    ASSERT_GT(a.size(), 3u);
    a.resize(a.size() - 2);
    b.resize(a.size());
    EXPECT_EQ(compareSignals(a, b, 0), "");
}

TEST(TapeRecording, AFullBufferKeepsWhatWasRecordedAndSaysSo) {
    ScratchDir dir;
    auto tape = newTape(dir.file("full.pzx").string());
    std::lock_guard guard(tape->monitor);
    ASSERT_TRUE(tape->startRec());
    zphTapeDecoderProtocolS *p = tape->decoder();
    p->recIndex = kZphTapeRecBufferSize - 3;
    std::fill(p->recBuffer, p->recBuffer + p->recIndex, 500u);
    for (uint32_t k = 0; k < 20; ++k) p->stepRec(p, k & 1);
    EXPECT_FALSE(p->recording);
    EXPECT_TRUE(tape->endRec());
    EXPECT_TRUE(tape->recordingProblems() & kZphTapeProblemBufferFull);
    ASSERT_EQ(p->numberOfBlocks, 1u);
    EXPECT_EQ(p->blocks[0]->Tstates, uint64_t{500} * (kZphTapeRecBufferSize - 3) + 3);
}
