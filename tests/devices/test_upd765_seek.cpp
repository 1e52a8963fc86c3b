// Commands given while a seek runs on: the controller takes only SEEK,
// RECALIBRATE and SENSE INTERRUPT STATUS then, and answers any other (or a
// SENSE INTERRUPT with nothing pending) as an invalid command, ST0 0x80,
// leaving the seek to end by itself: its drive's busy bit clears and its
// interrupt gives the cylinder reached. The controller is clocked as a
// machine clocks it, only while it is powered, so a seek that lost its way
// (still busy, but unpowered) never ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devices/zphUpd765.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kCylinder = 30;

// A controller with a disk in unit 0 (a disk to seek on, with no sectors),
// seeking from cylinder 0 to kCylinder.
struct SeekingFdc {
    zphDskDecoder disk;
    zphUpd765 chip;
    zphUpd765S *h = chip.record();

    SeekingFdc() {
        chip.enableDrive(0);
        chip.insertDisk(&disk, 0);
        command({0x08});               // the ready change
        command({0x03, 0xDF, 0x03});   // SPECIFY: SRT 13 (6 ms steps)
        command({0x0F, 0x00, kCylinder});
    }
    // Writes the bytes; then reads the result bytes on offer.
    Bytes command(const Bytes &bytes) {
        for (uint8_t b : bytes) zphUpd765Out(h, 1, b);
        Bytes out;
        while ((zphUpd765In(h, 0) & 0xC0) == 0xC0) out.push_back(zphUpd765In(h, 1));
        return out;
    }
    // Clocks it as a machine does, up to `tstates` or until drive 0 is no
    // longer busy; whether it still is.
    bool busyAfter(uint32_t tstates) {
        uint32_t lights[2] = {};
        for (uint32_t done = 0; done < tstates && (zphUpd765Status(h) & 0x01); done += 4096)
            zphUpd765Run(h, 4096, &lights[0], &lights[1]);
        return zphUpd765Status(h) & 0x01;
    }
};

// The whole seek takes 30 steps of 6 ms: some 640,000 T-states.
constexpr uint32_t kSeekEnds = 4'000'000;

const Bytes kReadData = {0x46, 0x00, 0x00, 0x00, 0x01, 0x02, 0x09, 0x2A, 0xFF};

TEST(Upd765Seek, RefusedCommandsLeaveTheSeekToEnd) {
    const struct {
        const char *name;
        Bytes first, then;
    } rows[] = {
        {"SENSE INTERRUPT with nothing pending, then READ DATA", {0x08}, kReadData},
        {"SENSE INTERRUPT with nothing pending, then SENSE DRIVE STATUS", {0x08}, {0x04, 0x00}},
        {"an invalid code, then READ DATA", {0x1F}, kReadData},
        {"READ DATA, then READ DATA", kReadData, kReadData},
        {"SPECIFY, then READ ID", {0x03, 0xAF, 0x03}, {0x4A, 0x00}},
        {"RECALIBRATE with MF set, then READ DATA", {0x47, 0x00}, kReadData},
        {"SENSE INTERRUPT twice, then READ DATA", {0x08}, {0x08}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SeekingFdc f;
        ASSERT_TRUE(zphUpd765Seeking(f.h));
        EXPECT_EQ(f.command(row.first), Bytes{0x80});
        EXPECT_EQ(f.command(row.then), Bytes{0x80});
        EXPECT_EQ(f.command(kReadData), Bytes{0x80});
        EXPECT_TRUE(zphUpd765Seeking(f.h)) << "the seek stopped stepping";
        EXPECT_FALSE(f.busyAfter(kSeekEnds)) << "drive 0 still busy, the controller "
                                             << (f.h->power ? "powered" : "unpowered");
        EXPECT_FALSE(zphUpd765Seeking(f.h));
        EXPECT_EQ(f.command({0x08}), (Bytes{0x20, kCylinder})) << "the seek's interrupt";
        EXPECT_EQ(zphUpd765Status(f.h), 0x80);
    }
}

// A snapshot that holds a seek's steps without the seek's command phase
// (as one taken after a refused command used to) loads to a seek that
// refuses other commands and ends.
TEST(Upd765Seek, StepsWithoutTheirCommandPhaseLoadAsASeek) {
    SeekingFdc taken;
    std::map<std::string, std::vector<int>> snap = taken.chip.snapshotUpd765();
    snap["wstate"] = {int(zphUpd765Phase::idle)};
    SeekingFdc f;
    f.chip.loadUpd765(snap);
    ASSERT_TRUE(zphUpd765Seeking(f.h));
    EXPECT_EQ(f.command(kReadData), Bytes{0x80});
    EXPECT_FALSE(f.busyAfter(kSeekEnds));
    EXPECT_EQ(f.command({0x08}), (Bytes{0x20, kCylinder}));
}

} // namespace
