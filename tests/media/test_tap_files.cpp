// TAP decoding of real tapes and of malformed files from other projects'
// test suites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shared_data.h"
#include "tape_support.h"

using namespace tapetest;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> filesIn(const std::string &folder, const std::string &extension = "") {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(zphtest::sharedFile(folder), ec))
        if (e.is_regular_file() && (extension.empty() || e.path().extension() == extension)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<fs::path> tapFixtures() {
    auto out = filesIn("testdata/tapes", ".tap");
    for (const auto &p : filesIn("testdata/media/libspectrum", ".tap")) out.push_back(p);
    return out;
}

// The raw bytes of every info block, in order: what saveFile writes.
std::vector<uint8_t> infoBytes(zphTapeDecoderProtocolS *p) {
    std::vector<uint8_t> out;
    for (uint32_t k = 0; k < p->numberOfBlocks; ++k)
        if (p->blocks[k]->type == kZphTapeBlockInfo) {
            const auto *info = blockAs<zphTapeInfoBlockS>(p, k);
            out.insert(out.end(), info->data, info->data + info->size);
        }
    return out;
}

// Playing a tape to its end must finish: a generous bound on the steps.
uint64_t stepBound(size_t fileSize) { return 1000000 + 40 * uint64_t{fileSize}; }

}  // namespace

// Expected block facts from tzxlist (fuse-emulator-utils 1.4.3, libspectrum
// 1.5.0) run on these files. tzxlist counts a one-second pause after each
// block where this tape plays two seconds of noise.
TEST(TapFiles, RealTapesMatchTheReferenceListing) {
    struct Block {
        uint32_t length;  // N
        uint8_t flag;
        const char *seconds;  // tzxlist's duration: pilot, sync, data and 1 s pause
    };
    struct Tape {
        const char *file;
        std::vector<Block> blocks;
        const char *header;  // the grouped row of the header and its data
    };
    const Tape tapes[] = {
        {"3dbasic.tap", {{19, 0x00, "6.09"}, {760, 0xFF, "7.01"}}, "00: Program '3DBasic   '"},
        {"grafica-bits.tap", {{19, 0x00, "6.10"}, {993, 0xFF, "8.16"}}, "00: Program 'grafbits  '"},
        {"sierpinsky.tap", {{19, 0x00, "6.10"}, {463, 0xFF, "5.55"}}, "00: Program 'sierpinsky'"},
        {"sonido.tap", {{19, 0x00, "6.10"}, {577, 0xFF, "6.00"}}, "00: Bytes 'SONIDO.GEN' 35066,575"},
    };
    for (const Tape &t : tapes) {
        SCOPED_TRACE(t.file);
        const fs::path path = zphtest::sharedFile(std::string("testdata/tapes/") + t.file);
        ZPH_REQUIRE_SHARED(path);
        zphTAPDecoder tape;
        ASSERT_TRUE(tape.load(path.string()));
        zphTapeDecoderProtocolS *p = tape.decoder();
        ASSERT_EQ(p->numberOfBlocks, 4 * t.blocks.size());
        for (uint32_t k = 0; k < t.blocks.size(); ++k) {
            const Block &b = t.blocks[k];
            const auto *info = blockAs<zphTapeInfoBlockS>(p, 4 * k);
            ASSERT_EQ(info->head.type, kZphTapeBlockInfo);
            EXPECT_EQ(info->size, b.length + 2);
            EXPECT_EQ(info->data[2], b.flag);
            const uint64_t played = p->blocks[4 * k + 1]->Tstates + p->blocks[4 * k + 2]->Tstates + 3500000;
            char seconds[16];
            std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(played) / 3500000.0);
            EXPECT_STREQ(seconds, b.seconds) << "block " << k;
        }
        const auto rows = tape.tapeBlocksDescription();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].name, t.header);
        ASSERT_EQ(rows[0].childs.size(), 2u);
        EXPECT_EQ(rows[0].childs[1].index, 4u);
        EXPECT_EQ(rows[1].name, "End of tape");
        EXPECT_EQ(rows[1].index, 8u);
    }
}

TEST(TapFiles, SavingALoadedTapeWritesItBackByteForByte) {
    const auto files = filesIn("testdata/tapes", ".tap");
    if (files.empty()) GTEST_SKIP() << "shared test data not found: " << zphtest::sharedFile("testdata/tapes");
    ScratchDir dir;
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto bytes = zphtest::readFile(file);
        zphTAPDecoder tape;
        ASSERT_TRUE(tape.load(file.string()));
        tape.setPath(dir.file(file.filename().string()).string());
        ASSERT_TRUE(tape.saveFile());
        EXPECT_EQ(zphtest::readFile(dir.file(file.filename().string())), bytes);
    }
}

TEST(TapFiles, EveryOtherProjectsTestFileLoadsAsATapeAndPlaysToItsEnd) {
    const auto files = filesIn("testdata/media/libspectrum");
    if (files.empty()) GTEST_SKIP() << "shared test data not found: " << zphtest::sharedFile("testdata/media");
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        zphTAPDecoder tape;
        ASSERT_TRUE(tape.load(file.string()));
        EXPECT_EQ(tape.tapeBlocksDescription().back().index, tape.decoder()->numberOfBlocks);
        bool finished = false;
        playToEnd(tape, stepBound(fs::file_size(file)), &finished);
        EXPECT_TRUE(finished);
    }
    // An empty block and then a length that runs past the end: only the
    // empty block's info is kept.
    zphTAPDecoder tape;
    tape.load(zphtest::sharedFile("testdata/media/libspectrum/invalid-warajevo-blockoffset.tap").string());
    ASSERT_EQ(tape.decoder()->numberOfBlocks, 1u);
    EXPECT_STREQ(tape.decoder()->blocks[0]->name, "Tap block length: 0 bytes");
}

// Every prefix of every TAP file (lengths 0 to its size) loads the whole
// blocks it holds, reads nothing outside the data (checked under the address
// sanitizer) and plays to its end.
TEST(TapFiles, EveryTruncatedPrefixLoadsItsWholeBlocksAndPlaysToItsEnd) {
    const auto files = tapFixtures();
    if (files.empty()) GTEST_SKIP() << "shared test data not found: " << zphtest::sharedFile("testdata");
    ScratchDir dir;
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto bytes = zphtest::readFile(file);
        // Where the file's whole blocks end.
        std::vector<size_t> ends{0};
        std::vector<uint32_t> lengths;
        for (size_t at = 0; bytes.size() - at >= 2;) {
            const size_t n = bytes[at] | bytes[at + 1] << 8;
            if (n > bytes.size() - at - 2) break;
            at += 2 + n;
            ends.push_back(at);
            lengths.push_back(static_cast<uint32_t>(n));
        }
        // One decoder loads every prefix in turn, which also checks that a
        // load replaces the tape before it.
        zphTAPDecoder tape;
        for (size_t size = 0; size <= bytes.size(); ++size) {
            SCOPED_TRACE(size);
            const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
            ASSERT_TRUE(tape.load(dir.write("prefix.tap", prefix)));
            const size_t whole = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), size) - ends.begin()) - 1;
            uint32_t expectedBlocks = 0;
            for (size_t k = 0; k < whole; ++k) expectedBlocks += lengths[k] ? 4 : 1;
            ASSERT_EQ(tape.decoder()->numberOfBlocks, expectedBlocks);
            ASSERT_EQ(infoBytes(tape.decoder()), std::vector<uint8_t>(bytes.begin(), bytes.begin() + ends[whole]));
            tape.tapeBlocksDescription();
            bool finished = false;
            playToEnd(tape, stepBound(size), &finished);
            ASSERT_TRUE(finished);
        }
    }
}
