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

namespace {

// Reads the execution-phase bytes as the ROM does, then the result.
struct Transfer {
    Bytes data, result;
};

Transfer transfer(Fdc &f, const Bytes &cmd, const Bytes *toWrite = nullptr, size_t stopAfter = SIZE_MAX) {
    for (uint8_t b : cmd) zphUpd765Out(f.h, 1, b);
    Transfer t;
    size_t n = 0;
    for (int guard = 0; guard < 50'000'000 && f.h->power; ++guard) {
        uint8_t st = zphUpd765In(f.h, 0);
        if ((st & 0xF0) == 0xD0) break;            // result phase
        if ((st & 0xA0) == 0xA0 && n < stopAfter) {  // RQM in execution
            if (st & 0x40) t.data.push_back(zphUpd765In(f.h, 1));
            else zphUpd765Out(f.h, 1, toWrite && n < toWrite->size() ? (*toWrite)[n] : 0);
            ++n;
        }
        zphUpd765Step(f.h);
    }
    while ((zphUpd765In(f.h, 0) & 0xC0) == 0xC0) t.result.push_back(zphUpd765In(f.h, 1));
    return t;
}

} // namespace

TEST(Upd765, ReadWriteDataProtectionAndOverrun) {
    Fdc f;
    DiskFile d;
    f.chip.enableDrive(0);
    f.chip.insertDisk(d.disk.get(), 0);
    f.command({0x08});
    f.command({0x03, 0xDF, 0x02});
    f.command({0x0F, 0x00, 2});
    f.settle();
    zphDskS *disk = d.disk->handle();
    Bytes payload(512);
    for (size_t i = 0; i < 512; ++i) payload[i] = uint8_t(i * 3 + 1);

    // WRITE DATA of sector 4 (R = EOT): one sector, C + 1 in the result, disk to be saved.
    Transfer w = transfer(f, {0x45, 0x00, 2, 0, 4, 2, 4, 0x2A, 0xFF}, &payload);
    EXPECT_EQ(w.result, (Bytes{0x00, 0x00, 0x00, 3, 0, 4, 2}));
    EXPECT_EQ(disk->dirty, 64);
    zphDskSectorInfoS *s = nullptr;
    uint8_t *stored = disk->seek(disk, 0, 2, 0, 2, 4, 2, &s);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(Bytes(stored, stored + 512), payload);

    // READ DATA of sectors 3 and 4.
    Transfer r = transfer(f, {0x46, 0x00, 2, 0, 3, 2, 4, 0x2A, 0xFF});
    ASSERT_EQ(r.data.size(), 1024u);
    EXPECT_EQ(Bytes(r.data.begin() + 512, r.data.end()), payload);
    EXPECT_EQ(r.result, (Bytes{0x00, 0x00, 0x00, 3, 0, 4, 2}));

    // A missing sector: no data.
    EXPECT_EQ(transfer(f, {0x46, 0x00, 2, 0, 0x20, 2, 0x20, 0x2A, 0xFF}).result,
              (Bytes{0x40, 0x04, 0x00, 2, 0, 0x20, 2}));

    // N larger than the stored sector: only what is stored moves.
    Transfer big = transfer(f, {0x46, 0x00, 2, 0, 4, 0, 4, 0x2A, 0xFF});   // N = 0 finds N = 2 too
    EXPECT_EQ(big.data.size(), 512u);
    Bytes huge(40000, 0x77);
    formatTrack(disk, 2, 0, 2, 2, 42, 0xE5);
    formatSector(disk, disk->tracks[2], 0, 2, 0, 1, 1);    // 256 bytes stored ...
    disk->tracks[2]->sectors[0]->sSize = 6;                // ... under an ID of N = 6
    formatSector(disk, disk->tracks[2], 1, 2, 0, 2, 0);    // 128 bytes
    Transfer wbig = transfer(f, {0x45, 0x00, 2, 0, 1, 6, 1, 0x2A, 0xFF}, &huge);
    EXPECT_EQ(wbig.result, (Bytes{0x00, 0x00, 0x00, 3, 0, 1, 6}));
    Transfer rbig = transfer(f, {0x46, 0x00, 2, 0, 1, 6, 1, 0x2A, 0xFF});
    EXPECT_EQ(rbig.data, Bytes(256, 0x77));
    Transfer wdtl = transfer(f, {0x45, 0x00, 2, 0, 2, 0, 2, 0xFF, 0xFF}, &huge);   // N = 0, DTL 255
    EXPECT_EQ(wdtl.result, (Bytes{0x00, 0x00, 0x00, 3, 0, 2, 0}));
    EXPECT_EQ(transfer(f, {0x46, 0x00, 2, 0, 2, 0, 2, 0xFF, 0xFF}).data.size(), 128u);

    // Overrun: the processor stops taking bytes; the command fails after the sector.
    Transfer o = transfer(f, {0x46, 0x00, 2, 0, 1, 1, 1, 0x2A, 0xFF}, nullptr, 10);
    ASSERT_EQ(o.result.size(), 7u);
    EXPECT_EQ(o.result[0] & 0xC0, 0x40);
    EXPECT_EQ(o.result[1] & 0x10, 0x10);

    // Write protection: refused, nothing written, nothing to save.
    disk->writeProtect = true;
    disk->dirty = 0;
    f.command({0x0F, 0x00, 3});
    f.settle();
    stored = disk->seek(disk, 0, 3, 0, 3, 4, 2, &s);
    Bytes before(stored, stored + 512);
    Transfer p = transfer(f, {0x45, 0x00, 3, 0, 4, 2, 4, 0x2A, 0xFF}, &huge);
    EXPECT_EQ(p.result, (Bytes{0x40, 0x02, 0x00, 3, 0, 4, 2}));
    EXPECT_EQ(Bytes(stored, stored + 512), before);
    EXPECT_EQ(disk->dirty, 0);
}

TEST(Upd765, FormatTrack) {
    Fdc f;
    DiskFile d;
    f.chip.enableDrive(0);
    f.chip.insertDisk(d.disk.get(), 0);
    f.command({0x08});
    f.command({0x0F, 0x00, 5});
    f.settle();
    zphDskS *disk = d.disk->handle();
    disk->dirty = 0;
    Bytes ids{5, 0, 0x11, 2, 5, 0, 0x12, 2, 5, 0, 0x13, 2};
    Transfer t = transfer(f, {0x4D, 0x00, 2, 3, 0x2A, 0xAA}, &ids);
    EXPECT_EQ(t.result, (Bytes{0x00, 0x00, 0x00, 6, 0, 0x13, 2}));
    EXPECT_EQ(disk->dirty, 64);
    zphDskTrackS *track = disk->tracks[5];
    ASSERT_EQ(track->nsector, 3);
    EXPECT_EQ(track->sectors[2]->sID, 0x13);
    EXPECT_EQ(track->sectors[2]->rsize, 512);
    EXPECT_EQ(track->sectors[2]->data[511], 0xAA);

    // Oversized: 31 sectors become 29, the extra IDs go nowhere; N = 9 makes 32 KB.
    Bytes many;
    for (int i = 0; i < 31; ++i) many.insert(many.end(), {5, 0, uint8_t(i), 3});
    Transfer o = transfer(f, {0x4D, 0x00, 3, 31, 0x2A, 0x00}, &many);
    EXPECT_EQ(o.result, (Bytes{0x00, 0x00, 0x00, 6, 0, 30, 3}));
    ASSERT_EQ(disk->tracks[5]->nsector, 29);
    EXPECT_EQ(disk->tracks[5]->sectors[28]->sID, 28);
    Bytes one{5, 0, 1, 9};
    EXPECT_EQ(transfer(f, {0x4D, 0x00, 9, 1, 0x2A, 0x00}, &one).result, (Bytes{0x00, 0x00, 0x00, 6, 0, 1, 9}));
    ASSERT_EQ(disk->tracks[5]->nsector, 1);
    EXPECT_EQ(disk->tracks[5]->sectors[0]->rsize, 32768);

    // Write-protected: refused, the track untouched.
    disk->writeProtect = true;
    EXPECT_EQ(transfer(f, {0x4D, 0x00, 2, 3, 0x2A, 0xAA}, &ids).result, (Bytes{0x40, 0x02, 0x00, 5, 0, 0, 2}));
    EXPECT_EQ(disk->tracks[5]->nsector, 1);
}
