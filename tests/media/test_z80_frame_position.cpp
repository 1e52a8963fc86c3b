// Where in the frame a Z80 snapshot starts: the version-3 T-state counter
// read and written over every T-state of both frame lengths, versions 1 and
// 2 at frame T-state 69,664 on every model, the counter of our files and the
// start of versions 1 and 2 as Debian's snapdump reads them; and files that
// hold no memory the machine can use.
#include <gtest/gtest.h>

#include <tuple>

#include "media/snap/zphZ80Decoder.h"
#include "snap_records.h"

namespace {

using namespace snaptest;
using Bytes = std::vector<uint8_t>;

int32_t frameLength(const zphSnapshotModel &model) {
    return zphFrameLength(zphsnap::familyFields(zphsnap::familyOf(model)));
}

int32_t frameT(const zphMachineSnapshot &s) {
    return zphSnapshotFrameT(s.spectrum, zphsnap::familyFields(zphsnap::familyOf(s.model)));
}

TEST(Z80TStateCounter, ReaderAndWriterAreInverses) {
    for (const int32_t frame : {69888, 70908}) {
        SCOPED_TRACE(frame);
        const int32_t quarter = frame / 4;
        for (int32_t t = 0; t < frame; ++t) {
            const auto counter = zphZ80Decoder::tStateCounter(t, frame);
            ASSERT_LT(counter[0] | counter[1] << 8, quarter) << t;
            ASSERT_LT(counter[2], 4) << t;
            ASSERT_EQ(zphZ80Decoder::frameTOfCounter(counter, frame), t);
        }
        // And every counter a writer makes reads as the T-state it was made from.
        for (uint8_t high = 0; high < 4; ++high) {
            for (int32_t low = 0; low < quarter; ++low) {
                const std::array<uint8_t, 3> counter = {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8),
                                                        high};
                ASSERT_EQ(zphZ80Decoder::tStateCounter(zphZ80Decoder::frameTOfCounter(counter, frame), frame),
                          counter);
            }
        }
    }
    // Known points: the interrupt is the first T-state of quarter 3; 0,0,0 is
    // the last T-state of the frame's first half; a counter past its quarter
    // or a larger quarter number still reads within the frame.
    EXPECT_EQ(zphZ80Decoder::tStateCounter(0, 69888), (std::array<uint8_t, 3>{0x3F, 0x44, 3}));
    EXPECT_EQ(zphZ80Decoder::tStateCounter(0, 70908), (std::array<uint8_t, 3>{0x3E, 0x45, 3}));
    const std::array<uint8_t, 3> zeros{0, 0, 0}, last{0, 0, 2}, wild{0xFF, 0xFF, 0xFF};
    EXPECT_EQ(zphZ80Decoder::frameTOfCounter(zeros, 69888), 34943);
    EXPECT_EQ(zphZ80Decoder::frameTOfCounter(last, 69888), 69887);
    const int32_t w = zphZ80Decoder::frameTOfCounter(wild, 70908);
    EXPECT_GE(w, 0);
    EXPECT_LT(w, 70908);
}

// Version 2 of a version-3 file: the first 23 bytes of its extra header
// (mode 3 for a 128K), then its pages.
Bytes version2(const Bytes &v3) {
    constexpr size_t kHeader = 32 + 23;
    const size_t pages = 32 + size_t(v3[30] | v3[31] << 8);
    Bytes v2(kHeader + (v3.size() - pages));
    std::copy(v3.begin(), v3.begin() + kHeader, v2.begin());
    std::copy(v3.begin() + ptrdiff_t(pages), v3.end(), v2.begin() + kHeader);
    v2[30] = 23;
    if (v2[34] == 4) v2[34] = 3;
    return v2;
}

// Version 1 of a 48K snapshot: PC in the header, the 48K compressed.
Bytes version1(const zphMachineSnapshot &s) {
    Bytes file = zphZ80Decoder::exportZ80(s);
    file.resize(30);
    const uint16_t pc = zphsnap::resumePc(s.cpu);
    file[6] = static_cast<uint8_t>(pc), file[7] = static_cast<uint8_t>(pc >> 8);
    file[12] |= 0x20;
    Bytes ram;
    for (size_t b = 0; b < 3; ++b) {
        const Bytes page = zphsnap::bankOrZeros(s, b);
        ram.insert(ram.end(), page.begin(), page.end());
    }
    const Bytes packed = zphZ80Decoder::encodeMemory(ram, true);
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

// A snapshot taken at each of these T-states comes back at it from our
// version-3 file, on every family; versions 1 and 2 carry no position and
// start at frame T-state 69,664 on every family.
TEST(Z80FramePosition, ByVersionAndModel) {
    const struct {
        int version;
        zphSnapshotModel model;  // the snapshot's and the running machine's
    } rows[] = {
        {3, model48k()}, {3, model16k()}, {3, model128k()}, {3, modelPlus3()},
        {3, {"ZX Spectrum", "128k", "plus2"}},
        {2, model48k()}, {2, model16k()}, {2, model128k()}, {2, modelPlus3()},
        {1, model48k()}, {1, model128k()}, {1, modelPlus3()},
    };
    for (const auto &row : rows) {
        const int32_t frame = frameLength(row.model);
        for (const int32_t at : {0, 1, 31, 223, 224, 14335, 17471, 17472, 34943, 35453, 52000, frame - 224, frame - 1}) {
            SCOPED_TRACE(testing::Message() << "version " << row.version << ", " << row.model.submodel << ", T "
                                            << at);
            zphMachineSnapshot s = randomSnapshot(row.model, static_cast<uint32_t>(at % 5));
            zphSetSnapshotFrameT(s.spectrum, zphsnap::familyFields(zphsnap::familyOf(row.model)), at);
            const Bytes v3 = zphZ80Decoder::exportZ80(s);
            const Bytes file = row.version == 3 ? v3 : row.version == 2 ? version2(v3) : version1(s);
            std::string message;
            const auto back = zphZ80Decoder::importZ80(row.model, file, nullptr, &message);
            ASSERT_TRUE(back) << message;
            const int32_t want = row.version == 3 ? at : zphZ80Decoder::kStartWithoutCounter;
            EXPECT_EQ(frameT(*back), want);
            // The beam and the sound clock stand where a frame run from its
            // start leaves them.
            zphSnapshotSpectrum expected = s.spectrum;
            zphSetSnapshotFrameT(expected, zphsnap::familyFields(zphsnap::familyOf(row.model)), want);
            const zphSnapshotSpectrum &got = back->spectrum;
            EXPECT_EQ(std::tie(got.line, got.t, got.T, got.so, got.soc, got.soundIndex),
                      std::tie(expected.line, expected.t, expected.T, expected.so, expected.soc, expected.soundIndex));
            EXPECT_EQ(back->cpu, s.cpu);
        }
    }
    // A 48K file on the 128K family keeps its T-state from the interrupt.
    zphMachineSnapshot s = randomSnapshot(model48k(), 1);
    zphSetSnapshotFrameT(s.spectrum, kZphFamily48k, 69000);
    const auto on128 = zphZ80Decoder::importZ80(model128k(), zphZ80Decoder::exportZ80(s), nullptr);
    ASSERT_TRUE(on128);
    EXPECT_EQ(frameT(*on128), 69000);
}

// The counter is written from the beam and the CPU's countdown together:
// the T-state at which the next instruction starts.
TEST(Z80FramePosition, WrittenFromTheBeamAndTheCountdown) {
    zphMachineSnapshot s = randomSnapshot(model48k(), 2);
    s.spectrum.line = 311;
    s.spectrum.t = 220;
    s.spectrum.T = 10;  // runs into the next frame: T-state 6 of it
    const Bytes file = zphZ80Decoder::exportZ80(s);
    const std::array<uint8_t, 3> counter = {file[55], file[56], file[57]};
    EXPECT_EQ(zphZ80Decoder::frameTOfCounter(counter, 69888), 6);
}

// Debian's fuse-emulator-utils reads the T-state of our files as we wrote it,
// and starts versions 1 and 2 where we do, on every family.
TEST(Z80FramePosition, SnapdumpReadsOurCounter) {
    if (!haveTool("snapdump"))
        GTEST_SKIP() << "snapdump not installed (Debian package fuse-emulator-utils)";
    Scratch dir;
    for (const auto &model : {model48k(), model16k(), model128k(), modelPlus3()}) {
        const int32_t frame = frameLength(model);
        for (const int32_t at : {0, 1, 14335, 17471, 17472, 34943, 52000, frame - 224, frame - 1}) {
            SCOPED_TRACE(testing::Message() << model.submodel << ", T " << at);
            zphMachineSnapshot s = randomSnapshot(model, 1);
            zphSetSnapshotFrameT(s.spectrum, zphsnap::familyFields(zphsnap::familyOf(model)), at);
            const Bytes v3 = zphZ80Decoder::exportZ80(s);
            const Dump d = snapdump(dir.write("ours.z80", v3));
            ASSERT_TRUE(d.values.count("tstates")) << d.text;
            EXPECT_EQ(static_cast<int32_t>(d.values.at("tstates")), at);
            // Versions 1 and 2 start where it starts them: at 69,664 on every
            // family (1,244 T-states before the 128K family's interrupt).
            if (at != 0) continue;
            std::vector<Bytes> others = {version2(v3)};
            if (model.submodel == "48k") others.push_back(version1(s));
            for (const Bytes &other : others) {
                std::string message;
                const auto ours = zphZ80Decoder::importZ80(model, other, nullptr, &message);
                ASSERT_TRUE(ours) << message;
                const Dump o = snapdump(dir.write("other.z80", other));
                ASSERT_TRUE(o.values.count("tstates")) << o.text;
                EXPECT_EQ(static_cast<int32_t>(o.values.at("tstates")), frameT(*ours)) << "version " << (other[6] ? 1 : 2);
            }
        }
    }
}

// A version-2/3 header of `extra` bytes for hardware `mode`, then `pages`
// (number, stored bytes) with their stored lengths.
Bytes craft(uint16_t extra, uint8_t mode, const std::vector<std::pair<uint8_t, Bytes>> &pages) {
    Bytes f(32 + extra, 0);
    f[30] = static_cast<uint8_t>(extra);
    f[32] = 0x00, f[33] = 0x80;
    f[34] = mode;
    for (const auto &[number, data] : pages) {
        f.insert(f.end(), {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8), number});
        f.insert(f.end(), data.begin(), data.end());
    }
    return f;
}

// Files that hold no memory the machine could run are refused with the
// reason, not loaded as zeros.
TEST(Z80Import, RefusesFilesWithoutUsableMemory) {
    const Bytes page = zphZ80Decoder::encodeMemory(Bytes(16384, 0x5A), false);
    // 1024 blocks of 255 zeros: about 255 KB from one page.
    Bytes huge;
    for (int i = 0; i < 1024; ++i) huge.insert(huge.end(), {0xED, 0xED, 0xFF, 0x00});
    // Exactly 16384 bytes and then one more literal; and a last block that
    // reaches past the page's end.
    Bytes oneOver = page;
    oneOver.push_back(0x01);
    Bytes blockOver(65, 0);
    for (int i = 0; i < 64; ++i) blockOver.insert(blockOver.end(), {0xED, 0xED, 0xFF, 0x00});
    const struct {
        const char *name;
        zphSnapshotModel model;
        Bytes file;
        const char *reason;
    } rows[] = {
        {"v3, only page 0xFF", model48k(), craft(54, 0, {{0xFF, page}}), "holds no memory"},
        {"v3 128K, only page 0xFF", model128k(), craft(54, 4, {{0xFF, page}}), "pages 3 to 10"},
        {"v2, only page 200", model48k(), craft(23, 0, {{200, page}}), "pages 4, 5 and 8"},
        {"v3 48K, only a 128K page", model48k(), craft(54, 0, {{3, page}}), "holds no memory"},
        {"v3 16K, only page 4", model48k(), [&] {
             Bytes f = craft(54, 0, {{4, page}});
             f[37] = 0x80;
             return f;
         }(), "(page 8)"},
        {"v3, a page of 255 KB", model48k(), craft(54, 0, {{8, huge}}), "expands past 16384 bytes"},
        {"v3, a byte past the page", model48k(), craft(54, 0, {{8, oneOver}}), "expands past 16384 bytes"},
        {"v3, a block past the page", model48k(), craft(54, 0, {{8, blockOver}}), "Page 8"},
        {"v3, no pages", model128k(), craft(55, 7, {}), "holds no memory"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string message;
        EXPECT_FALSE(zphZ80Decoder::importZ80(row.model, row.file, nullptr, &message));
        EXPECT_NE(message.find(row.reason), std::string::npos) << message;
    }
    // One usable page is enough; the rest are zeros.
    EXPECT_TRUE(zphZ80Decoder::importZ80(model48k(), craft(54, 0, {{0xFF, page}, {5, page}}), nullptr));
}

}  // namespace
