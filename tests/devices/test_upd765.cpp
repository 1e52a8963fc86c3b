// The floppy controller at the command level: bytes in and out of its data
// register, time in T-states.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "zphUpd765.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Fdc {
    zphUpd765 chip;
    zphUpd765S *h = chip.record();

    void run(uint32_t tstates) {
        for (uint32_t i = 0; i < tstates && h->power; ++i) zphUpd765Step(h);
    }
    // Sends a command and its parameters; returns the result bytes (none
    // when the command has no result phase).
    Bytes command(const Bytes &bytes) {
        for (uint8_t b : bytes) zphUpd765Out(h, 1, b);
        Bytes out;
        while ((zphUpd765In(h, 0) & 0xC0) == 0xC0) out.push_back(zphUpd765In(h, 1));
        return out;
    }
    // Seeks end with an interrupt, read by SENSE INTERRUPT STATUS.
    Bytes settle() {
        run(10'000'000);
        return command({0x08});
    }
};

struct DiskFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zph_fdc_" + std::to_string(::getpid()) + ".dsk");
    std::unique_ptr<zphDskDecoder> disk = zphDskDecoder::new40Track(path.string());
    DiskFile() { disk->formatStandard(); }
    ~DiskFile() { std::filesystem::remove(path); }
};

TEST(Upd765, SenseInterruptReadyChangeAndInvalid) {
    Fdc f;
    EXPECT_EQ(zphUpd765In(f.h, 0), 0x80);
    EXPECT_EQ(f.command({0x08}), (Bytes{0x80}));          // nothing pending
    DiskFile d;
    f.chip.enableDrive(0);
    f.chip.insertDisk(d.disk.get(), 0);
    EXPECT_EQ(f.command({0x08}), (Bytes{0xC0, 0x00}));
    f.chip.insertDisk(d.disk.get(), 0);                    // the same disk: no change
    EXPECT_EQ(f.command({0x08}), (Bytes{0x80}));
    f.chip.insertDisk(nullptr, 0);
    EXPECT_EQ(f.command({0x08}), (Bytes{0xC8, 0x00}));
    EXPECT_EQ(f.command({0x1F}), (Bytes{0x80}));           // invalid code
    EXPECT_EQ(f.command({0x47}), (Bytes{0x80}));           // RECALIBRATE with MF set
    EXPECT_EQ(zphUpd765In(f.h, 0), 0x80);
}

TEST(Upd765, SeekRecalibrateAndSenseDrive) {
    Fdc f;
    DiskFile d;
    f.chip.enableDrive(0);
    f.chip.insertDisk(d.disk.get(), 0);
    f.command({0x08});
    EXPECT_TRUE(f.command({0x03, 0xAF, 0x03}).empty());   // SPECIFY: SRT 10, HUT 15
    EXPECT_EQ(f.h->srt, 42563u);

    struct Case { Bytes cmd; uint8_t pc; Bytes sense; };
    const std::vector<Case> cases{
        {{0x0F, 0x00, 10}, 10, {0x20, 10}},    // SEEK to 10
        {{0x0F, 0x00, 3}, 3, {0x20, 3}},       // back to 3
        {{0x0F, 0x00, 60}, 60, {0x20, 60}},    // beyond the image: the head still gets there
        {{0x07, 0x00}, 0, {0x20, 0}},          // RECALIBRATE
    };
    for (const Case &c : cases) {
        f.command(c.cmd);
        EXPECT_EQ(zphUpd765In(f.h, 0) & 0x01, 0x01);       // unit 0 seeking
        EXPECT_EQ(f.settle(), c.sense);
        EXPECT_EQ(f.h->pc[0], c.pc);
        EXPECT_EQ(zphUpd765In(f.h, 0), 0x80);
    }
    // Step timing: ten cylinders take ten step times.
    f.command({0x0F, 0x00, 10});
    f.run(9 * 42563);
    EXPECT_LT(f.h->pc[0], 10);
    f.run(2 * 42563 + 10);
    EXPECT_EQ(f.h->pc[0], 10);
    f.settle();
    // RECALIBRATE from 80 gives up after 77 steps with an equipment check.
    f.command({0x0F, 0x00, 80});
    f.settle();
    f.command({0x07, 0x00});
    EXPECT_EQ(f.settle(), (Bytes{0x70, 3}));

    // SENSE DRIVE STATUS: ready, write-protect, track 0 and the head/unit bits.
    f.command({0x07, 0x00});
    f.settle();
    EXPECT_EQ(f.command({0x04, 0x00}), (Bytes{0x38}));
    d.disk->handle()->writeProtect = true;
    EXPECT_EQ(f.command({0x04, 0x04}), (Bytes{0x7C}));
    // A seek on a unit without a disk ends with not ready.
    f.command({0x0F, 0x01, 5});
    EXPECT_EQ(f.settle(), (Bytes{0x69, 0}));
}

TEST(Upd765, ReadId) {
    Fdc f;
    DiskFile d;
    EXPECT_EQ(f.command({0x0A, 0x00}), (Bytes{0x88, 0, 0, 0, 0, 0, 0}));   // no disk
    f.chip.enableDrive(0);
    f.chip.insertDisk(d.disk.get(), 0);
    f.command({0x08});
    f.command({0x0F, 0x00, 5});
    f.settle();
    EXPECT_EQ(f.command({0x4A, 0x00}), (Bytes{0x00, 0, 0, 5, 0, 1, 2}));
    f.command({0x0F, 0x00, 42});                           // unformatted cylinder
    f.settle();
    EXPECT_EQ(f.command({0x4A, 0x00}), (Bytes{0x40, 0x01, 0, 0, 0, 0, 0}));
}

} // namespace
