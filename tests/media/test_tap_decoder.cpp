// TAP decoding on fixtures made here: blocks, browser rows, transport,
// saving and block removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "shared_data.h"
#include "media/tape/zphTapeDecoderFactory.h"
#include "tape_support.h"

using namespace tapetest;

namespace {

// A program "hello" (autostart line 10) and its 6 bytes: N = 19 and N = 8.
std::vector<uint8_t> programTape() { return concat({headerBlock(0, "hello", 6, 10, 6), dataBlock(6)}); }

constexpr uint64_t kLongPilot = 8063ull * 2168 + 667 + 735;
constexpr uint64_t kShortPilot = 3223ull * 2168 + 667 + 735;

std::vector<Pulse> take(zphTapeDecoderProtocolS *p, size_t n) {
    std::vector<Pulse> out;
    for (size_t k = 0; k < n; ++k) out.push_back(next(p));
    return out;
}

// Plays until the player stands on `index` and has played `extra` pulses of it.
void playInto(zphTapeDecoderProtocolS *p, uint32_t index, size_t extra) {
    p->running = true;
    while (p->blockIndex < index) ASSERT_NE(next(p).length, 0u);
    take(p, extra);
}

}  // namespace

// The browser rows of programTape(): the program group and its two blocks.
constexpr const char *kProgramTapeRows =
    "00: Program 'hello     ' line 10 [0] (2)\n"
    "  00: Tap block length: 19 bytes [0] (3)\n"
    "    01: Pulses Block [1] (0)\n"
    "    02: Pure Data Block (152,1) [2] (0)\n"
    "    03: Pause Block [3] (0)\n"
    "  04: Tap block length: 8 bytes [4] (3)\n"
    "    05: Pulses Block [5] (0)\n"
    "    06: Pure Data Block (64,1) [6] (0)\n"
    "    07: Pause Block [7] (0)\n";

TEST(TapDecoder, ProgramAndDataGiveEightBlocksAndOneGroupedRow) {
    ScratchDir dir;
    const auto bytes = programTape();
    const std::string path = dir.write("prog.tap", bytes);
    zphTAPDecoder tape;
    ASSERT_TRUE(tape.load(path));
    EXPECT_EQ(tape.path(), path);
    EXPECT_EQ(tape.image(), "TAPCassette");
    EXPECT_TRUE(tape.writeProtected());

    zphTapeDecoderProtocolS *p = tape.decoder();
    ASSERT_EQ(p->numberOfBlocks, 8u);
    const uint32_t types[] = {1, 3, 2, 0, 1, 3, 2, 0};
    const char *names[] = {"Tap block length: 19 bytes", "Pulses Block", "Pure Data Block (152,1)", "Pause Block",
                           "Tap block length: 8 bytes",  "Pulses Block", "Pure Data Block (64,1)",  "Pause Block"};
    uint64_t start = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(p->blocks[k]->type, types[k]);
        EXPECT_STREQ(p->blocks[k]->name, names[k]);
        EXPECT_EQ(p->blocks[k]->startT, start);
        start += p->blocks[k]->Tstates;
    }
    EXPECT_EQ(p->totalTStates, start);
    EXPECT_EQ(tape.length(), static_cast<double>(start));

    // Info blocks keep the file's own bytes of the block, length included.
    const auto *header = blockAs<zphTapeInfoBlockS>(p, 0);
    EXPECT_EQ(std::vector<uint8_t>(header->data, header->data + header->size),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 21));
    EXPECT_EQ(blockAs<zphTapeInfoBlockS>(p, 4)->size, 10u);
    // The header (flag 0x00) has the long pilot, its data (flag 0xFF) the short one.
    EXPECT_EQ(blockAs<zphTapePulsesBlockS>(p, 1)->table[0].count, 8063u);
    EXPECT_EQ(p->blocks[1]->Tstates, kLongPilot);
    EXPECT_EQ(blockAs<zphTapePulsesBlockS>(p, 5)->table[0].count, 3223u);
    EXPECT_EQ(p->blocks[5]->Tstates, kShortPilot);
    const auto *data = blockAs<zphTapeDataBlockS>(p, 6);
    EXPECT_EQ(data->tail, 1000u);
    EXPECT_EQ(data->data[0], 0xFF);
    EXPECT_EQ(p->blocks[3]->Tstates, 7000000u);

    EXPECT_EQ(dumpRows(tape.tapeBlocksDescription()),
              std::string(kProgramTapeRows) +
              "End of tape [8] (0)\n");
}

TEST(TapDecoder, PilotIsShortWhenTheFlagHasBit7Set) {
    ScratchDir dir;
    for (uint8_t flag : {0x00, 0x7F, 0x80, 0xFF}) {
        SCOPED_TRACE(int{flag});
        zphTAPDecoder tape;
        tape.load(dir.write("f.tap", tapBlock(flag, {1, 2, 3})));
        ASSERT_EQ(tape.decoder()->numberOfBlocks, 4u);
        EXPECT_EQ(blockAs<zphTapePulsesBlockS>(tape.decoder(), 1)->table,
                  flag & 0x80 ? pilotShort : pilot);
    }
}

TEST(TapDecoder, HeaderNamesByType) {
    // A header whose flag is not 0x00: the flag is not examined.
    std::vector<uint8_t> flagged = headerBlock(3, "code", 100, 32768);
    flagged[2] = 0xFF;
    flagged.back() ^= 0xFF;
    struct Case {
        std::vector<uint8_t> header;
        const char *row;  // null: not a header, listed as a plain row
    };
    const Case cases[] = {
        {headerBlock(0, "hello", 6, 10), "00: Program 'hello     ' line 10"},
        {headerBlock(0, "hello", 6, 32767), "00: Program 'hello     ' line 32767"},
        {headerBlock(0, "hello", 6, 32768), "00: Program 'hello     '"},
        {headerBlock(1, "a", 6, 0), "00: Number array 'a         '"},
        {headerBlock(2, "b", 6, 0), "00: Char array 'b         '"},
        {headerBlock(3, "screen", 6912, 16384), "00: Bytes 'screen    ' 16384,6912"},
        {headerBlock(0, std::string("AB\0CD", 5), 6, 1), "00: Program 'AB' line 1"},
        {flagged, "00: Bytes 'code      ' 32768,100"},
        {headerBlock(4, "odd", 6, 0), nullptr},
        {headerBlock(0xFF, "odd", 6, 0), nullptr},
        {tapBlock(0x00, std::vector<uint8_t>(18, 0)), nullptr},  // 20 bytes: not a header
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row ? c.row : "plain");
        zphTAPDecoder tape;
        tape.load(dir.write("h.tap", concat({c.header, dataBlock(6)})));
        const auto rows = tape.tapeBlocksDescription();
        ASSERT_EQ(rows.size(), c.row ? 2u : 3u);
        if (c.row) {
            EXPECT_EQ(rows[0].name, c.row);
            EXPECT_EQ(rows[0].index, 0u);
            EXPECT_EQ(rows[0].count, 2u);
            ASSERT_EQ(rows[0].childs.size(), 2u);
            EXPECT_EQ(rows[0].childs[0].index, 0u);
            EXPECT_EQ(rows[0].childs[1].index, 4u);
        } else {
            EXPECT_EQ(rows[0].name, "00: Tap block length: " + std::to_string(c.header.size() - 2) + " bytes");
            EXPECT_EQ(rows[0].count, 3u);
            EXPECT_EQ(rows[1].name, "04: Tap block length: 8 bytes");
        }
        EXPECT_EQ(rows.back().name, "End of tape");
        EXPECT_EQ(rows.back().index, 8u);
    }
}

TEST(TapDecoder, GroupsAreNamedByTheirOwnIndexAndALastHeaderStandsAlone) {
    ScratchDir dir;
    zphTAPDecoder tape;
    tape.load(dir.write("t.tap", concat({programTape(), headerBlock(3, "scr", 6912, 16384), dataBlock(4),
                                         headerBlock(1, "tail", 6, 0)})));
    EXPECT_EQ(dumpRows(tape.tapeBlocksDescription()),
              std::string(kProgramTapeRows) +
              "08: Bytes 'scr       ' 16384,6912 [8] (2)\n"
              "  08: Tap block length: 19 bytes [8] (3)\n"
              "    09: Pulses Block [9] (0)\n"
              "    10: Pure Data Block (152,1) [10] (0)\n"
              "    11: Pause Block [11] (0)\n"
              "  12: Tap block length: 6 bytes [12] (3)\n"
              "    13: Pulses Block [13] (0)\n"
              "    14: Pure Data Block (48,1) [14] (0)\n"
              "    15: Pause Block [15] (0)\n"
              "16: Number array 'tail      ' [16] (1)\n"
              "  16: Tap block length: 19 bytes [16] (3)\n"
              "    17: Pulses Block [17] (0)\n"
              "    18: Pure Data Block (152,1) [18] (0)\n"
              "    19: Pause Block [19] (0)\n"
              "End of tape [20] (0)\n");
}

TEST(TapDecoder, GoMovesTheTapeAndABlockPlaysAfreshEachTime) {
    ScratchDir dir;
    zphTAPDecoder tape;
    tape.load(dir.write("t.tap", programTape()));
    zphTapeDecoderProtocolS *p = tape.decoder();
    EXPECT_EQ(tape.progress(), 0.0);

    p->running = true;
    tape.go(8);
    EXPECT_EQ(p->blockIndex, 8u);
    EXPECT_EQ(p->currentT, p->totalTStates);
    EXPECT_EQ(tape.progress(), 1.0);
    EXPECT_TRUE(p->running) << "go leaves running alone";
    tape.go(9);
    EXPECT_EQ(p->blockIndex, 8u) << "beyond the end is ignored";
    EXPECT_EQ(next(p).length, kZphTapeEnd) << "nothing is left to play at the end";
    EXPECT_FALSE(p->running);

    // From the data's info block: the short pilot, the sync, then the data.
    tape.go(4);
    EXPECT_EQ(p->currentT, p->blocks[4]->startT);
    EXPECT_EQ(p->block.head.type, kZphTapeBlockInfo);
    p->running = true;
    const auto lead = take(p, 3225);
    EXPECT_EQ(lead[0], (Pulse{2168, 0}));
    EXPECT_EQ(lead[3222], (Pulse{2168, 0}));
    EXPECT_EQ(lead[3223], (Pulse{667, 1}));
    EXPECT_EQ(lead[3224], (Pulse{735, 0}));
    EXPECT_EQ(next(p).level, 1) << "data starts high";
    EXPECT_EQ(p->blockIndex, 6u);

    tape.go(6);
    const auto first = take(p, 20);
    tape.go(6);
    EXPECT_EQ(take(p, 20), first);
    uint64_t played = 0;
    for (const Pulse &q : first) played += q.length;
    EXPECT_EQ(p->currentT, p->blocks[6]->startT + played);
}

TEST(TapDecoder, PlayingToTheEndCoversTheTapeAndTheTails) {
    ScratchDir dir;
    zphTAPDecoder tape;
    tape.load(dir.write("t.tap", programTape()));
    bool finished = false;
    const uint64_t sum = playToEnd(tape, 100000, &finished);
    EXPECT_TRUE(finished);
    EXPECT_EQ(sum, tape.decoder()->totalTStates + 2 * 1000);
    EXPECT_EQ(tape.decoder()->blockIndex, 8u);
    EXPECT_FALSE(tape.decoder()->running);
    EXPECT_EQ(tape.progress(), 1.0);
}

TEST(TapDecoder, EmptyOrUnreadableFileGivesOnlyTheEndOfTape) {
    ScratchDir dir;
    struct Case {
        const char *what;
        std::string path;
        bool read;
    };
    const Case cases[] = {
        {"empty", dir.write("empty.tap", {}), true},
        {"lone byte", dir.write("one.tap", {0x13}), true},
        {"missing", dir.file("missing.tap").string(), false},
        {"folder", dir.file("").string(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zphTAPDecoder tape;
        EXPECT_EQ(tape.load(c.path), c.read);
        EXPECT_EQ(tape.decoder()->numberOfBlocks, 0u);
        EXPECT_EQ(tape.length(), 0.0);
        EXPECT_EQ(tape.progress(), 0.0);
        EXPECT_EQ(dumpRows(tape.tapeBlocksDescription()), "End of tape [0] (0)\n");
        tape.decoder()->running = true;
        EXPECT_EQ(next(tape.decoder()).length, kZphTapeEnd);
        EXPECT_FALSE(tape.decoder()->running);
    }
}

TEST(TapDecoder, MalformedBlocksAreReadOnlyAsFarAsTheyAreWhole) {
    const auto block = tapBlock(0xFF, {1, 2, 3});
    const std::vector<uint8_t> empty{0x00, 0x00};
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        uint32_t blocks;
        std::vector<uint8_t> saved;
    };
    const Case cases[] = {
        {"empty block kept as its info", concat({empty, block}), 5, concat({empty, block})},
        {"a run of empty blocks kept as one info", concat({empty, empty, empty, block, empty}), 6,
         concat({empty, empty, empty, block, empty})},
        {"truncated last block dropped", concat({block, {0x10, 0x00, 1, 2, 3}}), 4, block},
        {"lone last byte dropped", concat({block, {0x05}}), 4, block},
        {"length past the end", {0xFF, 0xFF, 0xFF}, 0, {}},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zphTAPDecoder tape;
        tape.load(dir.write("in.tap", c.file));
        EXPECT_EQ(tape.decoder()->numberOfBlocks, c.blocks);
        tape.setPath(dir.file("out.tap").string());
        ASSERT_TRUE(tape.saveFile());
        EXPECT_EQ(zphtest::readFile(dir.file("out.tap")), c.saved);
    }
    zphTAPDecoder tape;
    tape.load(dir.write("in.tap", concat({empty, block})));
    EXPECT_EQ(dumpRows(tape.tapeBlocksDescription()),
              "00: Tap block length: 0 bytes [0] (0)\n"
              "01: Tap block length: 5 bytes [1] (3)\n"
              "  02: Pulses Block [2] (0)\n"
              "  03: Pure Data Block (40,1) [3] (0)\n"
              "  04: Pause Block [4] (0)\n"
              "End of tape [5] (0)\n");
}

TEST(TapDecoder, SaveWritesTheFileBackAndReportsFailures) {
    ScratchDir dir;
    const auto bytes = programTape();
    zphTAPDecoder tape;
    tape.load(dir.write("t.tap", bytes));
    ASSERT_TRUE(tape.saveFile());
    EXPECT_EQ(zphtest::readFile(dir.file("t.tap")), bytes);

    // Through a link: the linked file is replaced and the link stays a link.
    const auto target = dir.file("real.tap");
    dir.write("real.tap", {1, 2, 3});
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    std::filesystem::create_symlink(target, dir.file("link.tap"));
    tape.setPath(dir.file("link.tap").string());
    ASSERT_TRUE(tape.saveFile());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.tap")));
    EXPECT_EQ(zphtest::readFile(target), bytes);
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));

    for (const std::string &bad : {dir.file("no/such/folder/t.tap").string(), std::string(), dir.file("").string()}) {
        SCOPED_TRACE(bad);
        tape.setPath(bad);
        EXPECT_FALSE(tape.saveFile());
    }
    // No temporary files are left behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.file(""))) ++files;
    EXPECT_EQ(files, 3u);
}

TEST(TapDecoder, RemovedBlocksLeaveTheTapeAndTheSavedFile) {
    ScratchDir dir;
    const auto extra = dataBlock(12, 9);
    const auto bytes = concat({programTape(), extra});
    zphTAPDecoder tape;
    tape.setWriteProtected(false);
    tape.load(dir.write("t.tap", bytes));
    zphTapeDecoderProtocolS *p = tape.decoder();
    ASSERT_EQ(p->numberOfBlocks, 12u);
    const uint64_t firstLength = p->blocks[4]->startT;

    const uint64_t before = p->totalTStates;
    tape.removeFromBlock(0, 3);
    EXPECT_EQ(p->numberOfBlocks, 8u);
    EXPECT_EQ(p->totalTStates, before - firstLength);
    EXPECT_EQ(tape.length(), static_cast<double>(before - firstLength));
    EXPECT_EQ(p->blocks[0]->startT, 0u);
    ASSERT_TRUE(tape.saveFile());
    EXPECT_EQ(zphtest::readFile(dir.file("t.tap")), concat({dataBlock(6), extra}));

    // An info block whose blocks were removed lists only what is left.
    tape.removeFromBlock(5, 7);
    EXPECT_EQ(dumpRows(tape.tapeBlocksDescription()),
              "00: Tap block length: 8 bytes [0] (3)\n"
              "  01: Pulses Block [1] (0)\n"
              "  02: Pure Data Block (64,1) [2] (0)\n"
              "  03: Pause Block [3] (0)\n"
              "04: Tap block length: 14 bytes [4] (0)\n"
              "End of tape [5] (0)\n");
    tape.removeFromBlock(4, 4);
    ASSERT_TRUE(tape.saveFile());
    EXPECT_EQ(zphtest::readFile(dir.file("t.tap")), dataBlock(6));
    EXPECT_EQ(tape.tapeBlocksDescription().front().name, "00: Tap block length: 8 bytes");

    // Ranges that are not inside the tape change nothing.
    for (auto [first, to] : {std::pair{2u, 1u}, {0u, 4u}, {4u, 4u}, {9u, 12u}}) {
        tape.removeFromBlock(first, to);
        EXPECT_EQ(p->numberOfBlocks, 4u) << first << ".." << to;
    }
}

TEST(TapDecoder, RemovalNeverLeavesThePlayerOnReleasedRecords) {
    ScratchDir dir;
    const std::string path = dir.write("t.tap", concat({programTape(), dataBlock(12, 9)}));
    const uint64_t pairLength = [&] {
        zphTAPDecoder t;
        t.load(path);
        return t.decoder()->blocks[4]->startT;
    }();
    struct Case {
        const char *what;
        uint32_t playTo;  // block played into (12: at the end)
        size_t extra;     // pulses played of it
        uint32_t first, to;
        uint32_t index;   // where the player stands afterwards
        bool keepsPlayState;
    };
    const Case cases[] = {
        {"playing pause removed", 3, 2, 0, 3, 0, false},
        {"playing data removed", 2, 100, 0, 7, 0, false},
        {"playing block after the cut", 6, 50, 0, 3, 2, true},
        {"playing block before the cut", 5, 10, 8, 11, 5, true},
        {"last blocks removed while playing", 11, 1, 8, 11, 8, false},
        {"at the end", 12, 0, 8, 11, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zphTAPDecoder kept, cut;
        kept.load(path);
        cut.load(path);
        zphTapeDecoderProtocolS *a = kept.decoder(), *b = cut.decoder();
        if (c.playTo < 12) {
            playInto(a, c.playTo, c.extra);
            playInto(b, c.playTo, c.extra);
        } else {
            kept.go(12);
            cut.go(12);
        }
        cut.removeFromBlock(c.first, c.to);
        EXPECT_EQ(b->blockIndex, c.index);
        if (c.keepsPlayState) {
            const uint64_t shift = c.first <= c.playTo ? pairLength : 0;
            EXPECT_EQ(b->currentT, a->currentT - shift);
            EXPECT_EQ(take(b, 40), take(a, 40));
        } else if (c.index < b->numberOfBlocks) {
            EXPECT_EQ(b->currentT, b->blocks[c.index]->startT);
            EXPECT_EQ(b->block.head.type, b->blocks[c.index]->type);
        } else {
            EXPECT_EQ(b->currentT, b->totalTStates);
            b->running = true;
            EXPECT_EQ(next(b).length, kZphTapeEnd);
        }
        // The rest of the tape still plays through to its end.
        b->running = true;
        uint64_t steps = 0;
        while (next(b).length != kZphTapeEnd && ++steps < 200000) {
        }
        EXPECT_LT(steps, 200000u);
        EXPECT_EQ(b->blockIndex, b->numberOfBlocks);
    }
}

TEST(TapDecoder, ARecordStandingTwiceIsReleasedOnce) {
    zphTAPDecoder tape;
    auto *shared = static_cast<zphTapePulsesBlockS *>(std::calloc(1, sizeof(zphTapePulsesBlockS)));
    zphInitPauseBlock(shared, 1000, 0);
    shared->head.length(&shared->head);
    tape.insertBlock(&shared->head, 0);
    tape.insertBlock(&shared->head, 1);
    tape.updateMetrics();
    tape.removeFromBlock(0, 0);
    ASSERT_EQ(tape.decoder()->numberOfBlocks, 1u);
    bool finished = false;
    EXPECT_EQ(playToEnd(tape, 100, &finished), 1000u) << "the record still standing is intact";
    tape.insertBlock(&shared->head, 0);
    // The destructor releases it once (a double release fails under the sanitizer).
}

TEST(TapeDecoderFactory, PicksTheClassByTheLowerCasedExtension) {
    for (const char *path : {"game.tap", "GAME.TAP", "/a/b.Tap"}) {
        auto tape = zphTapeDecoderForPath(path);
        ASSERT_NE(tape, nullptr) << path;
        EXPECT_NE(dynamic_cast<zphTAPDecoder *>(tape.get()), nullptr);
        EXPECT_EQ(tape->image(), "TAPCassette");
    }
    const std::pair<const char *, const char *> others[] = {
        {"game.TZX", "TZXCassette"}, {"game.pzx", "PZXCassette"}, {"game.Csw", "CSWCassette2"}};
    for (const auto &[path, image] : others) {
        auto tape = zphTapeDecoderForPath(path);
        ASSERT_NE(tape, nullptr) << path;
        EXPECT_EQ(tape->image(), image) << path;
    }
    for (const char *path : {"game", "", "tap", "game.wav"})
        EXPECT_EQ(zphTapeDecoderForPath(path), nullptr) << path;
}
