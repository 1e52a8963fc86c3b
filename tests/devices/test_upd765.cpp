// The floppy controller at the command level: bytes in and out of its data
// register, time in T-states, on disks made here through the disk record's
// own callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "spectrum/zphMachineSnapshot.h"
#include "devices/zphUpd765.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The stored byte i of sector (C, H, R): differs from sector to sector.
uint8_t patternByte(unsigned c, unsigned h, unsigned r, unsigned i) {
    return uint8_t(c * 7 + h * 13 + r * 31 + i * 3 + (i >> 8));
}
Bytes pattern(unsigned c, unsigned h, unsigned r, unsigned size = 512) {
    Bytes b(size);
    for (unsigned i = 0; i < size; ++i) b[i] = patternByte(c, h, r, i);
    return b;
}
Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes fill(size_t n, uint8_t v) { return Bytes(n, v); }

// A disk of `cylinders` x `sides`, the first `formatted` cylinders holding
// nine 512-byte sectors R = 1..9 (C, H of their place) with the pattern.
// sides 0: a disk without tracks (an image that was not one).
std::unique_ptr<zphDskDecoder> makeDisk(unsigned sides, unsigned cylinders = 42, unsigned formatted = 40) {
    auto d = std::make_unique<zphDskDecoder>();
    Bytes image(256, 0);
    const char sig[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
    std::copy(sig, sig + 34, image.begin());
    image[48] = uint8_t(cylinders);
    image[49] = uint8_t(sides ? sides : 7);   // refused: no tracks
    d->parseFile(image);
    zphDskS *disk = d->handle();
    for (unsigned c = 0; sides && c < formatted; ++c)
        for (unsigned h = 0; h < sides; ++h) {
            zphDskTrackS *t = formatTrack(disk, uint8_t(c), uint8_t(h), 2, 9, 0x2A, 0xE5);
            for (unsigned r = 1; r <= 9; ++r) {
                formatSector(disk, t, uint8_t(r - 1), uint8_t(c), uint8_t(h), uint8_t(r), 2);
                for (unsigned i = 0; i < 512; ++i) t->sectors[r - 1]->data[i] = patternByte(c, h, r, i);
            }
        }
    return d;
}

zphDskSectorInfoS *sectorOf(zphDskS *disk, unsigned c, unsigned h, unsigned index) {
    return disk->tracks[disk->sidesN == 1 ? c : c * 2 + h]->sectors[index];
}

struct Fdc {
    zphUpd765 chip;
    zphUpd765S *h = chip.record();

    void run(uint32_t tstates) {
        for (uint32_t i = 0; i < tstates && h->power; ++i) zphUpd765Step(h);
    }
    // Sends bytes and reads the result bytes that follow at once.
    Bytes command(const Bytes &bytes) {
        for (uint8_t b : bytes) zphUpd765Out(h, 1, b);
        Bytes out;
        while ((zphUpd765In(h, 0) & 0xC0) == 0xC0) out.push_back(zphUpd765In(h, 1));
        return out;
    }
    Bytes settle() {
        run(20'000'000);
        return command({0x08});
    }
    // Drive 0 with the disk (or none), SRT 10, HUT 15, HLT 2, the head at `cylinder`.
    void attach(zphDskDecoder *disk) {
        for (unsigned u = 0; u < 4; ++u) chip.enableDrive(u);
        chip.insertDisk(disk, 0);
    }
    void setUp(zphDskDecoder *disk, uint8_t cylinder) {
        attach(disk);
        command({0x08});
        command({0x03, 0xAF, 0x03});
        h->pc[0] = h->dpc[0] = cylinder;
    }
};

// What the processor saw of a command: the execution-phase bytes, the
// result and the T-states from the last command byte to the result phase.
struct Transfer {
    Bytes data, result;
    uint64_t tstates = 0;
};

// The processor's side, as the ROM does it: polls the main status register
// and takes or gives each byte as soon as RQM says so, up to `serviced`
// bytes (then it stops answering: an overrun); then reads the result.
struct Processor {
    Fdc &f;
    const Bytes *give = nullptr;
    size_t serviced = SIZE_MAX;
    size_t pauseAt = SIZE_MAX;   // returns once this many bytes are done
    size_t n = 0;
    Transfer t;

    explicit Processor(Fdc &fdc, const Bytes *bytes = nullptr, size_t count = SIZE_MAX)
        : f(fdc), give(bytes), serviced(count) {}

    // Runs until the result phase or `steps` T-states; true at the result.
    bool run(uint64_t steps = 60'000'000) {
        for (uint64_t i = 0; i < steps; ++i) {
            uint8_t st = zphUpd765In(f.h, 0);
            if ((st & 0xF0) == 0xD0) return true;
            if ((st & 0xA0) == 0xA0 && n < serviced) {
                if (st & 0x40) t.data.push_back(zphUpd765In(f.h, 1));
                else zphUpd765Out(f.h, 1, give && n < give->size() ? (*give)[n] : 0);
                if (++n == pauseAt) return false;
            }
            if (!f.h->power) return false;
            zphUpd765Step(f.h);
            ++t.tstates;
        }
        return false;
    }
    void readResult() {
        for (int i = 0; i < 16 && (zphUpd765In(f.h, 0) & 0xC0) == 0xC0; ++i) t.result.push_back(zphUpd765In(f.h, 1));
    }
};

Transfer transfer(Fdc &f, const Bytes &cmd, const Bytes *give = nullptr, size_t serviced = SIZE_MAX) {
    for (uint8_t b : cmd) zphUpd765Out(f.h, 1, b);
    Processor p{f, give, serviced};
    p.run();
    p.readResult();
    return p.t;
}

TEST(Upd765, SenseInterruptReadyChangeAndInvalid) {
    Fdc f;
    EXPECT_EQ(zphUpd765In(f.h, 0), 0x80);
    EXPECT_EQ(f.command({0x08}), (Bytes{0x80}));          // nothing pending
    auto d = makeDisk(1);
    f.chip.enableDrive(0);
    f.chip.insertDisk(d.get(), 0);
    EXPECT_EQ(f.command({0x08}), (Bytes{0xC0, 0x00}));
    f.chip.insertDisk(d.get(), 0);                         // the same disk: no change
    EXPECT_EQ(f.command({0x08}), (Bytes{0x80}));
    f.chip.insertDisk(nullptr, 0);
    EXPECT_EQ(f.command({0x08}), (Bytes{0xC8, 0x00}));
    EXPECT_EQ(f.command({0x1F}), (Bytes{0x80}));           // invalid code
    EXPECT_EQ(f.command({0x47}), (Bytes{0x80}));           // RECALIBRATE with MF set
    EXPECT_EQ(zphUpd765In(f.h, 0), 0x80);
}

// One command on a fresh controller and disk.
struct Case {
    const char *name;
    int sides;                                // 1 or 2; 0 no disk; -1 a disk without tracks
    std::function<void(zphDskS *)> prepare;   // the disk's particulars, or null
    uint8_t cylinder;                         // where the head is
    Bytes cmd;
    Bytes give;                               // bytes the processor writes in the execution phase
    size_t serviced;                          // bytes it services before it stops (overrun)
    Bytes result;                             // of the command, or of SENSE INTERRUPT after a seek
    std::function<Bytes()> data;              // the bytes it reads, or null: none
    uint64_t minT, maxT;                      // T-states to the result (or the interrupt); 0: any
    std::function<void(zphDskS *)> check;     // what the disk holds afterwards, or null
};

constexpr uint32_t kSrt10 = 42563;   // SRT 10 of SPECIFY 0xAF
constexpr uint8_t C = 5;             // the cylinder most cases work on

void deleted2(zphDskS *d) { sectorOf(d, C, 0, 1)->st2 |= 0x40; }
void protect(zphDskS *d) { d->writeProtect = true; }
// Sector R = 1 stores 256 bytes under an ID of N = 6; R = 2 stores 128 (N = 0).
void oddSizes(zphDskS *d) {
    zphDskTrackS *t = formatTrack(d, C, 0, 2, 2, 0x2A, 0x77);
    formatSector(d, t, 0, C, 0, 1, 1);
    t->sectors[0]->sSize = 6;
    formatSector(d, t, 1, C, 0, 2, 0);
}
// Stored order 1 3 5 7 9 2 4 6 8.
void interleaved(zphDskS *d) {
    zphDskTrackS *t = formatTrack(d, C, 0, 2, 9, 0x2A, 0xE5);
    const uint8_t order[9] = {1, 3, 5, 7, 9, 2, 4, 6, 8};
    for (unsigned i = 0; i < 9; ++i) {
        formatSector(d, t, uint8_t(i), C, 0, order[i], 2);
        for (unsigned b = 0; b < 512; ++b) t->sectors[i]->data[b] = patternByte(C, 0, order[i], b);
    }
}
Bytes plus(const Bytes &b, int delta) {
    Bytes out(b);
    for (auto &v : out)
        if (v != 0xFF) v = uint8_t(std::clamp(int(v) + delta, 0, 0xFE));
    return out;
}
Bytes ids(std::initializer_list<std::array<uint8_t, 4>> list) {
    Bytes b;
    for (const auto &id : list) b.insert(b.end(), id.begin(), id.end());
    return b;
}
Bytes manyIds(unsigned count, uint8_t n) {
    Bytes b;
    for (unsigned i = 0; i < count; ++i) b.insert(b.end(), {C, 0, uint8_t(i), n});
    return b;
}

const std::vector<Case> &cases() {
    const uint64_t sector = 512 * 128;             // one sector's bytes, 128 T-states apart
    const uint64_t slack = 4000 + 10500 + 600;      // head load, search delay, sector ends
    static const std::vector<Case> table{
        // Interrupts, seeks, drive status.
        {"SENSE INTERRUPT, nothing pending", 1, nullptr, 0, {0x08}, {}, SIZE_MAX, {0x80}, nullptr, 0, 0, nullptr},
        {"invalid command", 1, nullptr, 0, {0x1F}, {}, SIZE_MAX, {0x80}, nullptr, 0, 0, nullptr},
        {"SEEK 0 to 10 at SRT 10", 1, nullptr, 0, {0x0F, 0x00, 10}, {}, SIZE_MAX, {0x20, 10}, nullptr,
         10 * kSrt10, 10 * kSrt10 + 20, nullptr},
        {"SEEK 30 to 27", 1, nullptr, 30, {0x0F, 0x00, 27}, {}, SIZE_MAX, {0x20, 27}, nullptr, 3 * kSrt10,
         3 * kSrt10 + 10, nullptr},
        {"SEEK beyond the image completes", 1, nullptr, 0, {0x0F, 0x00, 60}, {}, SIZE_MAX, {0x20, 60}, nullptr, 0,
         0, nullptr},
        {"SEEK on a disk without tracks", -1, nullptr, 0, {0x0F, 0x00, 4}, {}, SIZE_MAX, {0x20, 4}, nullptr, 0, 0,
         nullptr},
        {"SEEK without a disk: not ready", 0, nullptr, 0, {0x0F, 0x00, 5}, {}, SIZE_MAX, {0x68, 0}, nullptr, 0, 0,
         nullptr},
        {"RECALIBRATE from 12", 1, nullptr, 12, {0x07, 0x00}, {}, SIZE_MAX, {0x20, 0}, nullptr, 12 * kSrt10,
         12 * kSrt10 + 20, nullptr},
        {"RECALIBRATE from 80 stops at 3", 1, nullptr, 80, {0x07, 0x00}, {}, SIZE_MAX, {0x70, 3}, nullptr, 0, 0,
         nullptr},
        {"SENSE DRIVE STATUS at track 0", 1, nullptr, 0, {0x04, 0x00}, {}, SIZE_MAX, {0x38}, nullptr, 0, 0, nullptr},
        {"SENSE DRIVE STATUS protected, head 1", 1, protect, 3, {0x04, 0x04}, {}, SIZE_MAX, {0x68 | 0x04}, nullptr,
         0, 0, nullptr},
        // READ ID.
        {"READ ID", 1, nullptr, C, {0x4A, 0x00}, {}, SIZE_MAX, {0x00, 0, 0, C, 0, 1, 2}, nullptr, 0, 0, nullptr},
        {"READ ID unformatted track", 1, nullptr, 41, {0x4A, 0x00}, {}, SIZE_MAX, {0x40, 0x01, 0, 0, 0, 0, 0},
         nullptr, 0, 0, nullptr},
        {"READ ID disk without tracks", -1, nullptr, 0, {0x4A, 0x00}, {}, SIZE_MAX, {0x40, 0x01, 0, 0, 0, 0, 0},
         nullptr, 0, 0, nullptr},
        {"READ ID no disk", 0, nullptr, 0, {0x4A, 0x00}, {}, SIZE_MAX, {0x88, 0, 0, 0, 0, 0, 0}, nullptr, 0, 0,
         nullptr},
        // READ DATA.
        {"READ DATA R 1-2", 1, nullptr, C, {0x46, 0x00, C, 0, 1, 2, 2, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x00, 0, 0, C + 1, 0, 2, 2}, [] { return pattern(C, 0, 1) + pattern(C, 0, 2); }, 2 * sector,
         2 * sector + 2 * slack, nullptr},
        {"READ DATA R = EOT", 1, nullptr, C, {0x46, 0x00, C, 0, 4, 2, 4, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x00, 0, 0, C + 1, 0, 4, 2}, [] { return pattern(C, 0, 4); }, sector, sector + slack, nullptr},
        {"READ DATA MT goes on with head 1", 2, nullptr, C, {0xC6, 0x00, C, 0, 9, 2, 9, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x04, 0, 0, C + 1, 1, 9, 2},
         [] {
             Bytes b = pattern(C, 0, 9);
             for (unsigned r = 1; r <= 9; ++r) b = b + pattern(C, 1, r);
             return b;
         },
         0, 0, nullptr},
        {"READ DATA missing sector", 1, nullptr, C, {0x46, 0x00, C, 0, 0x20, 2, 0x20, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x40, 0x04, 0, C, 0, 0x20, 2}, nullptr, 0, 0, nullptr},
        {"READ DATA no disk", 0, nullptr, C, {0x46, 0x00, C, 0, 1, 2, 1, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x40, 0x04, 0, C, 0, 1, 2}, nullptr, 0, 0, nullptr},
        {"READ DATA disk without tracks", -1, nullptr, 0, {0x46, 0x00, 0, 0, 1, 2, 1, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x40, 0x04, 0, 0, 0, 1, 2}, nullptr, 0, 0, nullptr},
        {"READ DATA stops at a deleted sector", 1, deleted2, C, {0x46, 0x00, C, 0, 1, 2, 3, 0x2A, 0xFF}, {},
         SIZE_MAX, {0x00, 0, 0x40, C + 1, 0, 2, 2}, [] { return pattern(C, 0, 1) + pattern(C, 0, 2); }, 0, 0,
         nullptr},
        {"READ DATA SK skips a deleted sector", 1, deleted2, C, {0x66, 0x00, C, 0, 1, 2, 3, 0x2A, 0xFF}, {},
         SIZE_MAX, {0x00, 0, 0, C + 1, 0, 3, 2}, [] { return pattern(C, 0, 1) + pattern(C, 0, 3); }, 0, 0,
         nullptr},
        {"READ DELETED DATA", 1, deleted2, C, {0x4C, 0x00, C, 0, 2, 2, 2, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x00, 0, 0, C + 1, 0, 2, 2}, [] { return pattern(C, 0, 2); }, 0, 0, nullptr},
        {"READ DATA N = 0 finds N = 2", 1, nullptr, C, {0x46, 0x00, C, 0, 4, 0, 4, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x00, 0, 0, C + 1, 0, 4, 0}, [] { return pattern(C, 0, 4); }, 0, 0, nullptr},
        {"READ DATA N = 6 of 256 stored bytes", 1, oddSizes, C, {0x46, 0x00, C, 0, 1, 6, 1, 0x2A, 0xFF}, {},
         SIZE_MAX, {0x00, 0, 0, C + 1, 0, 1, 6}, [] { return fill(256, 0x77); }, 0, 0, nullptr},
        {"READ DATA N = 0, DTL 255 of 128 bytes", 1, oddSizes, C, {0x46, 0x00, C, 0, 2, 0, 2, 0x2A, 0xFF}, {},
         SIZE_MAX, {0x00, 0, 0, C + 1, 0, 2, 0}, [] { return fill(128, 0x77); }, 0, 0, nullptr},
        {"READ DATA overrun", 1, nullptr, C, {0x46, 0x00, C, 0, 1, 2, 3, 0x2A, 0xFF}, {}, 10,
         {0x40, 0x10, 0, C, 0, 1, 2}, [] {
             Bytes b = pattern(C, 0, 1);
             b.resize(10);
             return b;
         },
         0, 0, nullptr},
        {"READ DATA of a data-error sector leaves it stored", 1,
         [](zphDskS *d) { sectorOf(d, C, 0, 0)->st1 = sectorOf(d, C, 0, 0)->st2 = 0x20; }, C,
         {0x46, 0x00, C, 0, 1, 2, 1, 0x2A, 0xFF}, {}, SIZE_MAX, {0x00, 0x20, 0x20, C + 1, 0, 1, 2},
         [] {
             Bytes b = pattern(C, 0, 1);
             b[511] = uint8_t(b[511] - 1);
             return b;
         },
         0, 0, [](zphDskS *d) { EXPECT_EQ(Bytes(sectorOf(d, C, 0, 0)->data, sectorOf(d, C, 0, 0)->data + 512), pattern(C, 0, 1)); }},
        // WRITE DATA.
        {"WRITE DATA R = EOT", 1, nullptr, C, {0x45, 0x00, C, 0, 4, 2, 4, 0x2A, 0xFF}, fill(512, 0x5A), SIZE_MAX,
         {0x00, 0, 0, C + 1, 0, 4, 2}, nullptr, sector, sector + slack,
         [](zphDskS *d) {
             EXPECT_EQ(Bytes(sectorOf(d, C, 0, 3)->data, sectorOf(d, C, 0, 3)->data + 512), fill(512, 0x5A));
             EXPECT_EQ(Bytes(sectorOf(d, C, 0, 4)->data, sectorOf(d, C, 0, 4)->data + 512), pattern(C, 0, 5));
             EXPECT_EQ(d->dirty, 64);
         }},
        {"WRITE DATA MT onto head 1", 2, nullptr, C, {0xC5, 0x00, C, 0, 9, 2, 1, 0x2A, 0xFF}, fill(1024, 0x33),
         SIZE_MAX, {0x04, 0, 0, C + 1, 1, 1, 2}, nullptr, 0, 0,
         [](zphDskS *d) {
             EXPECT_EQ(sectorOf(d, C, 0, 8)->data[511], 0x33);
             EXPECT_EQ(sectorOf(d, C, 1, 0)->data[0], 0x33);
             EXPECT_EQ(sectorOf(d, C, 1, 1)->data[0], patternByte(C, 1, 2, 0));
         }},
        {"WRITE DELETED DATA marks the sector", 1, nullptr, C, {0x49, 0x00, C, 0, 3, 2, 3, 0x2A, 0xFF},
         fill(512, 1), SIZE_MAX, {0x00, 0, 0x40, C + 1, 0, 3, 2}, nullptr, 0, 0,
         [](zphDskS *d) { EXPECT_EQ(sectorOf(d, C, 0, 2)->st2 & 0x40, 0x40); }},
        {"WRITE DATA write-protected", 1, protect, C, {0x45, 0x00, C, 0, 4, 2, 4, 0x2A, 0xFF}, fill(512, 0x5A),
         SIZE_MAX, {0x40, 0x02, 0, C, 0, 4, 2}, nullptr, 0, 0,
         [](zphDskS *d) {
             EXPECT_EQ(Bytes(sectorOf(d, C, 0, 3)->data, sectorOf(d, C, 0, 3)->data + 512), pattern(C, 0, 4));
             EXPECT_EQ(d->dirty, 0);
         }},
        {"WRITE DATA no disk", 0, nullptr, C, {0x45, 0x00, C, 0, 4, 2, 4, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x40, 0x04, 0, C, 0, 4, 2}, nullptr, 0, 0, nullptr},
        {"WRITE DATA N = 6 of 256 stored bytes", 1, oddSizes, C, {0x45, 0x00, C, 0, 1, 6, 1, 0x2A, 0xFF},
         fill(40000, 0x11), SIZE_MAX, {0x00, 0, 0, C + 1, 0, 1, 6}, nullptr, 0, 0,
         [](zphDskS *d) {
             EXPECT_EQ(sectorOf(d, C, 0, 0)->rsize, 256);
             EXPECT_EQ(Bytes(sectorOf(d, C, 0, 0)->data, sectorOf(d, C, 0, 0)->data + 256), fill(256, 0x11));
             EXPECT_EQ(sectorOf(d, C, 0, 1)->data[0], 0x77);
         }},
        {"WRITE DATA N = 0, DTL 255 into 128 bytes", 1, oddSizes, C, {0x45, 0x00, C, 0, 2, 0, 2, 0x2A, 0xFF},
         fill(40000, 0x22), SIZE_MAX, {0x00, 0, 0, C + 1, 0, 2, 0}, nullptr, 0, 0,
         [](zphDskS *d) { EXPECT_EQ(Bytes(sectorOf(d, C, 0, 1)->data, sectorOf(d, C, 0, 1)->data + 128), fill(128, 0x22)); }},
        {"WRITE DATA overrun", 1, nullptr, C, {0x45, 0x00, C, 0, 1, 2, 3, 0x2A, 0xFF}, fill(512, 0x44), 10,
         {0x40, 0x10, 0, C, 0, 1, 2}, nullptr, 0, 0,
         [](zphDskS *d) {
             EXPECT_EQ(sectorOf(d, C, 0, 0)->data[9], 0x44);
             EXPECT_EQ(sectorOf(d, C, 0, 0)->data[10], patternByte(C, 0, 1, 10));
         }},
        // SCAN.
        {"SCAN EQUAL hit", 1, nullptr, C, {0x11, 0x00, C, 0, 1, 2, 1, 0x2A, 1}, pattern(C, 0, 1), SIZE_MAX,
         {0x00, 0, 0x08, C, 0, 1, 2}, nullptr, 0, 0, nullptr},
        {"SCAN EQUAL hit on the second sector", 1, nullptr, C, {0x11, 0x00, C, 0, 1, 2, 3, 0x2A, 1},
         fill(512, 0) + pattern(C, 0, 2), SIZE_MAX, {0x00, 0, 0x08, C, 0, 2, 2}, nullptr, 0, 0, nullptr},
        {"SCAN EQUAL no match", 1, nullptr, C, {0x11, 0x00, C, 0, 1, 2, 2, 0x2A, 1}, fill(1024, 0), SIZE_MAX,
         {0x00, 0, 0x04, C, 0, 2, 2}, nullptr, 0, 0, nullptr},
        {"SCAN EQUAL 0xFF matches anything", 1, nullptr, C, {0x11, 0x00, C, 0, 1, 2, 1, 0x2A, 1}, fill(512, 0xFF),
         SIZE_MAX, {0x00, 0, 0x08, C, 0, 1, 2}, nullptr, 0, 0, nullptr},
        {"SCAN EQUAL STP 2", 1, nullptr, C, {0x11, 0x00, C, 0, 1, 2, 5, 0x2A, 2},
         fill(1024, 0) + pattern(C, 0, 5), SIZE_MAX, {0x00, 0, 0x08, C, 0, 5, 2}, nullptr, 0, 0, nullptr},
        {"SCAN LOW OR EQUAL, disk below", 1, nullptr, C, {0x19, 0x00, C, 0, 1, 2, 1, 0x2A, 1},
         plus(pattern(C, 0, 1), 1), SIZE_MAX, {0x00, 0, 0x00, C, 0, 1, 2}, nullptr, 0, 0, nullptr},
        {"SCAN LOW OR EQUAL, disk above", 1, nullptr, C, {0x19, 0x00, C, 0, 1, 2, 1, 0x2A, 1},
         plus(pattern(C, 0, 1), -1), SIZE_MAX, {0x00, 0, 0x04, C, 0, 1, 2}, nullptr, 0, 0, nullptr},
        {"SCAN LOW OR EQUAL, equal", 1, nullptr, C, {0x19, 0x00, C, 0, 1, 2, 1, 0x2A, 1}, pattern(C, 0, 1),
         SIZE_MAX, {0x00, 0, 0x08, C, 0, 1, 2}, nullptr, 0, 0, nullptr},
        {"SCAN HIGH OR EQUAL, disk above", 1, nullptr, C, {0x1D, 0x00, C, 0, 1, 2, 1, 0x2A, 1},
         plus(pattern(C, 0, 1), -1), SIZE_MAX, {0x00, 0, 0x00, C, 0, 1, 2}, nullptr, 0, 0, nullptr},
        {"SCAN HIGH OR EQUAL, disk below", 1, nullptr, C, {0x1D, 0x00, C, 0, 1, 2, 2, 0x2A, 1},
         plus(pattern(C, 0, 1), 1) + plus(pattern(C, 0, 2), 1), SIZE_MAX, {0x00, 0, 0x04, C, 0, 2, 2}, nullptr, 0,
         0, nullptr},
        {"SCAN missing sector", 1, nullptr, C, {0x11, 0x00, C, 0, 0x20, 2, 0x20, 0x2A, 1}, {}, SIZE_MAX,
         {0x40, 0x04, 0x04, C, 0, 0x20, 2}, nullptr, 0, 0, nullptr},
        {"SCAN no disk", 0, nullptr, C, {0x11, 0x00, C, 0, 1, 2, 1, 0x2A, 1}, {}, SIZE_MAX,
         {0x40, 0x04, 0x04, C, 0, 1, 2}, nullptr, 0, 0, nullptr},
        {"SCAN overrun", 1, nullptr, C, {0x11, 0x00, C, 0, 1, 2, 1, 0x2A, 1}, pattern(C, 0, 1), 10,
         {0x40, 0x10, 0, C, 0, 1, 2}, nullptr, 0, 0, nullptr},
        // READ TRACK.
        {"READ TRACK 3 sectors", 1, nullptr, C, {0x42, 0x00, C, 0, 1, 2, 3, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x00, 0, 0, C + 1, 0, 3, 2}, [] { return pattern(C, 0, 1) + pattern(C, 0, 2) + pattern(C, 0, 3); }, 0, 0,
         nullptr},
        {"READ TRACK in stored order, IDs unlike R", 1, interleaved, C, {0x42, 0x00, C, 0, 1, 2, 3, 0x2A, 0xFF},
         {}, SIZE_MAX, {0x40, 0x04, 0, C + 1, 0, 3, 2},
         [] { return pattern(C, 0, 1) + pattern(C, 0, 3) + pattern(C, 0, 5); }, 0, 0, nullptr},
        {"READ TRACK past the last sector", 1, nullptr, C, {0x42, 0x00, C, 0, 1, 2, 12, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x40, 0x04, 0, C, 0, 10, 2},
         [] {
             Bytes b;
             for (unsigned r = 1; r <= 9; ++r) b = b + pattern(C, 0, r);
             return b;
         },
         0, 0, nullptr},
        {"READ TRACK of stored sizes", 1, oddSizes, C, {0x42, 0x00, C, 0, 1, 7, 2, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x40, 0x04, 0, C + 1, 0, 2, 7}, [] { return fill(384, 0x77); }, 0, 0, nullptr},
        {"READ TRACK unformatted", 1, nullptr, 41, {0x42, 0x00, 41, 0, 1, 2, 9, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x40, 0x04, 0, 41, 0, 1, 2}, nullptr, 0, 0, nullptr},
        {"READ TRACK disk without tracks", -1, nullptr, 0, {0x42, 0x00, 0, 0, 1, 2, 9, 0x2A, 0xFF}, {}, SIZE_MAX,
         {0x40, 0x04, 0, 0, 0, 1, 2}, nullptr, 0, 0, nullptr},
        // FORMAT TRACK.
        {"FORMAT TRACK", 1, nullptr, C, {0x4D, 0x00, 2, 3, 0x2A, 0xAA},
         ids({{C, 0, 0x11, 2}, {C, 0, 0x12, 2}, {C, 0, 0x13, 2}}), SIZE_MAX, {0x00, 0, 0, C + 1, 0, 0x13, 2},
         nullptr, 0, 0,
         [](zphDskS *d) {
             zphDskTrackS *t = d->tracks[C];
             ASSERT_EQ(t->nsector, 3);
             EXPECT_EQ(t->sectors[2]->sID, 0x13);
             EXPECT_EQ(t->sectors[2]->rsize, 512);
             EXPECT_EQ(t->sectors[2]->data[511], 0xAA);
             EXPECT_EQ(d->dirty, 64);
         }},
        {"FORMAT TRACK of 31 sectors keeps 29", 1, nullptr, C, {0x4D, 0x00, 3, 31, 0x2A, 0x00}, manyIds(31, 3),
         SIZE_MAX, {0x00, 0, 0, C + 1, 0, 30, 3}, nullptr, 0, 0,
         [](zphDskS *d) {
             ASSERT_EQ(d->tracks[C]->nsector, 29);
             EXPECT_EQ(d->tracks[C]->sectors[28]->sID, 28);
         }},
        {"FORMAT TRACK N = 40", 1, nullptr, C, {0x4D, 0x00, 40, 1, 0x2A, 0x00}, ids({{C, 0, 1, 40}}), SIZE_MAX,
         {0x00, 0, 0, C + 1, 0, 1, 40}, nullptr, 0, 0,
         [](zphDskS *d) { EXPECT_EQ(d->tracks[C]->sectors[0]->rsize, 32768); }},
        {"FORMAT TRACK write-protected", 1, protect, C, {0x4D, 0x00, 2, 3, 0x2A, 0xAA}, {}, SIZE_MAX,
         {0x40, 0x02, 0, C, 0, 0, 2}, nullptr, 0, 0,
         [](zphDskS *d) { EXPECT_EQ(d->tracks[C]->nsector, 9); }},
        {"FORMAT TRACK no disk", 0, nullptr, C, {0x4D, 0x00, 2, 3, 0x2A, 0xAA}, {}, SIZE_MAX,
         {0x88, 0, 0, 0, 0, 0, 0}, nullptr, 0, 0, nullptr},
        {"FORMAT TRACK disk without tracks", -1, nullptr, 0, {0x4D, 0x00, 2, 3, 0x2A, 0xAA}, {}, SIZE_MAX,
         {0x40, 0x04, 0, 0, 0, 0, 0}, nullptr, 0, 0, nullptr},
    };
    return table;
}

TEST(Upd765, Commands) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<zphDskDecoder> disk = c.sides ? makeDisk(c.sides > 0 ? unsigned(c.sides) : 0) : nullptr;
        if (disk && c.prepare) c.prepare(disk->handle());
        if (disk) disk->handle()->dirty = 0;
        Fdc f;
        f.setUp(disk.get(), c.cylinder);
        Transfer t;
        uint8_t code = c.cmd[0] & 0x1F;
        if (code == 7 || code == 15) {
            // Seeks end with an interrupt, read by SENSE INTERRUPT STATUS.
            f.command(c.cmd);
            while (!f.h->irq && t.tstates < 20'000'000) {
                zphUpd765Step(f.h);
                ++t.tstates;
            }
            t.result = f.command({0x08});
            EXPECT_EQ(f.h->pc[0], c.result[1]);
        } else {
            t = transfer(f, c.cmd, &c.give, c.serviced);
        }
        EXPECT_EQ(t.result, c.result);
        EXPECT_EQ(t.data, c.data ? c.data() : Bytes{});
        if (c.maxT) {
            EXPECT_GE(t.tstates, c.minT);
            EXPECT_LE(t.tstates, c.maxT);
        }
        if (c.check && disk) c.check(disk->handle());
        // Back to idle, ready for the next command.
        EXPECT_EQ(zphUpd765In(f.h, 0) & 0xF0, 0x80);
    }
}

// A disk taken out, or another put in, while a command works on its unit
// ends the command at once: ready changed.
TEST(Upd765, DiskChangeEndsTheCommand) {
    const struct {
        const char *name;
        Bytes cmd;
        Bytes give;
    } rows[] = {
        {"READ DATA", {0x46, 0x00, C, 0, 1, 2, 9, 0x2A, 0xFF}, {}},
        {"WRITE DATA", {0x45, 0x00, C, 0, 1, 2, 9, 0x2A, 0xFF}, fill(5000, 1)},
        {"SCAN EQUAL", {0x11, 0x00, C, 0, 1, 2, 9, 0x2A, 1}, fill(5000, 0)},
        {"READ TRACK", {0x42, 0x00, C, 0, 1, 2, 9, 0x2A, 0xFF}, {}},
        {"FORMAT TRACK", {0x4D, 0x00, 2, 9, 0x2A, 0xE5}, manyIds(9, 2)},
    };
    for (const auto &row : rows) {
        for (bool swap : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (swap ? ", another disk" : ", taken out"));
            auto disk = makeDisk(1);
            auto other = makeDisk(1);
            Fdc f;
            f.setUp(disk.get(), C);
            for (uint8_t b : row.cmd) zphUpd765Out(f.h, 1, b);
            Processor p{f, &row.give};
            EXPECT_FALSE(p.run(600 * 128));
            f.chip.insertDisk(swap ? other.get() : nullptr, 0);
            disk.reset();   // nothing may point into it any more
            p.serviced = SIZE_MAX;
            EXPECT_TRUE(p.run(1000));
            p.readResult();
            ASSERT_EQ(p.t.result.size(), 7u);
            EXPECT_EQ(p.t.result[0], swap ? 0xC0 : 0xC8);
            f.run(5'000'000);
            EXPECT_EQ(f.command({0x08}), (Bytes{uint8_t(swap ? 0xC0 : 0xC8), 0}));
            EXPECT_EQ(zphUpd765In(f.h, 0), 0x80);
        }
    }
}

// Taken in the execution phase, between two bytes, a snapshot loaded into a
// fresh controller with the same disk goes on to the same bytes and result.
TEST(Upd765, SnapshotResumesATransfer) {
    const struct {
        const char *name;
        int sides;
        std::function<void(zphDskS *)> prepare;
        Bytes cmd;
        Bytes give;
        size_t at;   // bytes done when the snapshot is taken
    } rows[] = {
        {"READ DATA MT", 2, nullptr, {0xC6, 0x00, C, 0, 8, 2, 9, 0x2A, 0xFF}, {}, 1500},
        {"READ DATA of a data-error sector", 1,
         [](zphDskS *d) { sectorOf(d, C, 0, 1)->st1 = sectorOf(d, C, 0, 1)->st2 = 0x20; },
         {0x46, 0x00, C, 0, 2, 2, 2, 0x2A, 0xFF}, {}, 300},
        {"READ TRACK", 1, interleaved, {0x42, 0x00, C, 0, 1, 2, 4, 0x2A, 0xFF}, {}, 1100},
        {"SCAN EQUAL", 1, nullptr, {0x11, 0x00, C, 0, 1, 2, 3, 0x2A, 1}, fill(512, 0) + pattern(C, 0, 2), 700},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto disk = makeDisk(unsigned(row.sides));
        auto copy = makeDisk(unsigned(row.sides));
        if (row.prepare) row.prepare(disk->handle());
        if (row.prepare) row.prepare(copy->handle());
        Fdc whole;
        whole.setUp(copy.get(), C);
        Transfer all = transfer(whole, row.cmd, &row.give);
        ASSERT_EQ(all.result.size(), 7u);

        Fdc first;
        first.setUp(disk.get(), C);
        for (uint8_t b : row.cmd) zphUpd765Out(first.h, 1, b);
        Processor p{first, &row.give};
        p.pauseAt = row.at;
        EXPECT_FALSE(p.run());
        auto saved = first.chip.snapshotUpd765();
        EXPECT_NE(saved.at("transfer")[0], 0);

        Fdc second;
        second.attach(disk.get());
        second.chip.loadUpd765(saved);
        EXPECT_EQ(second.chip.snapshotUpd765(), saved);
        Processor q{second, &row.give};
        q.n = p.n;
        EXPECT_TRUE(q.run());
        q.readResult();
        EXPECT_EQ(p.t.data + q.t.data, all.data);
        EXPECT_EQ(q.t.result, all.result);

        // Without that sector on the disk, the command ends abnormally.
        auto blank = makeDisk(unsigned(row.sides), 42, 0);
        Fdc third;
        third.attach(blank.get());
        third.chip.loadUpd765(saved);
        Processor r{third, &row.give};
        EXPECT_TRUE(r.run(10));
        r.readResult();
        ASSERT_EQ(r.t.result.size(), 7u);
        EXPECT_EQ(r.t.result[0] & 0xC0, 0x40);
    }
}

// The state travels as JSON in the machine snapshot: write, read, load, and
// the controller is where it was.
TEST(Upd765, SnapshotThroughJson) {
    auto disk = makeDisk(1);
    Fdc f;
    f.setUp(disk.get(), C);
    Bytes give = fill(4000, 0x66);
    for (uint8_t b : Bytes{0x45, 0x00, C, 0, 2, 2, 4, 0x2A, 0xFF}) zphUpd765Out(f.h, 1, b);
    Processor p{f, &give};
    p.pauseAt = 900;
    EXPECT_FALSE(p.run());
    zphMachineSnapshot snap;
    snap.spectrum.upd765 = f.chip.snapshotUpd765();
    auto back = zphMachineSnapshot::fromJsonText(snap.toJsonText());
    ASSERT_TRUE(back && back->spectrum.upd765);
    Fdc g;
    g.attach(disk.get());
    g.chip.loadUpd765(*back->spectrum.upd765);
    EXPECT_EQ(g.chip.snapshotUpd765(), *snap.spectrum.upd765);
    Processor q{g, &give};
    q.n = p.n;
    EXPECT_TRUE(q.run());
    q.readResult();
    EXPECT_EQ(q.t.result, (Bytes{0x00, 0, 0, C + 1, 0, 4, 2}));
    EXPECT_EQ(sectorOf(disk->handle(), C, 0, 3)->data[511], 0x66);
    EXPECT_EQ(sectorOf(disk->handle(), C, 0, 4)->data[0], patternByte(C, 0, 5, 0));
}

// ---- Snapshots from elsewhere ---------------------------------------------

using Snapshot = std::map<std::string, std::vector<int>>;

using P = zphUpd765Phase;

bool isOneOf(P v, std::initializer_list<P> values) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

// What holds of a controller whatever snapshot it loaded: each phase one the
// chip has, counts within the buffer, the main status register telling the
// phase, and a transfer pointing into a sector of the disk in its unit (or
// that disk's data-error copy) with room for the bytes still to move.
void expectConsistent(const zphUpd765S &h, const zphDskS *disk) {
    EXPECT_TRUE(isOneOf(h.rstate, {P::idle, P::read, P::readLast, P::readTrack, P::result})) << int(h.rstate);
    EXPECT_TRUE(isOneOf(h.wstate, {P::idle, P::formatIds, P::parameters, P::seek, P::write, P::writeLast, P::scan,
                                   P::scanLast}))
        << int(h.wstate);
    EXPECT_TRUE(isOneOf(h.sstate, {P::idle, P::formatIds, P::seek, P::read, P::readLast, P::write, P::writeLast,
                                   P::readTrack, P::scan, P::scanLast}))
        << int(h.sstate);
    EXPECT_LE(h.bIndex, 8u);
    if (h.rstate == P::result) {
        EXPECT_GT(h.length, 0u);
        EXPECT_LE(h.bIndex + h.length, 8u);
        EXPECT_EQ(h.status & 0xF0, 0xD0);
    }
    if (h.wstate == P::parameters) {
        EXPECT_LE(h.bIndex + h.length, 8u);
    }
    if (h.rstate == P::idle && (h.wstate == P::idle || h.wstate == P::seek) &&
        (h.sstate == P::idle || h.sstate == P::seek)) {
        EXPECT_EQ(h.status & 0xF0, 0x80);
    }
    if (h.wstate == P::parameters) {
        EXPECT_EQ(h.status & 0x80, 0x80);
    }
    for (unsigned u = 0; u < 4; ++u) EXPECT_LE(h.led[u], 2u);
    EXPECT_LE(h.fdrive, 3u);
    EXPECT_LE(h.findex, h.flength);
    EXPECT_LE(h.fside, 1u);
    if (h.formatingTrack) {
        bool ofTheDisk = false;
        for (unsigned t = 0; disk && t < unsigned(disk->tracksN) * disk->sidesN; ++t)
            ofTheDisk |= disk->tracks[t] == h.formatingTrack;
        EXPECT_TRUE(ofTheDisk) << "formatting a track of no disk";
    }
    if (!h.xferSector) {
        EXPECT_EQ(h.pt, nullptr);
        return;
    }
    EXPECT_TRUE(h.sstate >= P::read && h.sstate <= P::scanLast)
        << "a transfer outside a transfer phase: " << int(h.sstate);
    ASSERT_LT(h.xferUnit, 4u);
    ASSERT_EQ(h.disks[h.xferUnit], disk) << "a transfer on a unit without the disk";
    bool ofTheDisk = false;
    for (unsigned t = 0; t < unsigned(disk->tracksN) * disk->sidesN; ++t)
        for (unsigned i = 0; disk->tracks[t] && i < disk->tracks[t]->nsector; ++i)
            ofTheDisk |= disk->tracks[t]->sectors[i] == h.xferSector;
    ASSERT_TRUE(ofTheDisk) << "a transfer from a sector of no track";
    const zphDskSectorInfoS *sec = h.xferSector;
    ASSERT_TRUE(h.xferBase == sec->data || h.xferBase == disk->scratch);
    const size_t room = h.xferBase == sec->data ? sec->rsize : zphDskSectorBytes(sec->sSize);
    ASSERT_NE(h.pt, nullptr);
    EXPECT_GE(h.pt, h.xferBase);
    EXPECT_LE(h.pt + h.length, h.xferBase + room);
}

// Brings a controller in any phase back to idle as a program that knows
// nothing of it would, clocked as a machine clocks it (only while powered):
// takes results and execution-phase bytes, gives 0 for every byte asked
// for, lets time pass (an unserviced transfer overruns and ends, a seek
// finishes), and clears the interrupts. False when it is still not idle.
bool settle(Fdc &f) {
    uint32_t lights[2] = {};
    for (int i = 0; i < 100'000; ++i) {
        const uint8_t st = zphUpd765In(f.h, 0);
        if ((st & 0xF0) == 0x80 && !f.h->irq) {
            if (st == 0x80) return true;
            zphUpd765Run(f.h, 4096, &lights[0], &lights[1]);   // a seek under way
        } else if ((st & 0xF0) == 0x80) {
            f.command({0x08});
        } else if ((st & 0xC0) == 0xC0) {
            zphUpd765In(f.h, 1);
        } else if (st & 0x80) {
            zphUpd765Out(f.h, 1, 0);
        } else {
            zphUpd765Run(f.h, 4096, &lights[0], &lights[1]);
        }
    }
    return false;
}

// After any snapshot and `settle`, the controller does as a fresh one with
// the same disk: a SPECIFY, a SEEK to cylinder C and a READ DATA of a sector
// there give the same results and bytes.
void expectBehavesAsNew(Fdc &f, zphDskDecoder *disk) {
    Fdc fresh;
    fresh.attach(disk);
    ASSERT_TRUE(settle(fresh));
    for (Fdc *c : {&f, &fresh}) {
        SCOPED_TRACE(c == &f ? "the loaded controller" : "a fresh one");
        c->command({0x03, 0xAF, 0x03});
        c->command({0x0F, 0x00, C});
        for (int i = 0; i < 10'000 && !c->h->irq; ++i) zphUpd765Advance(c->h, 4096);
        EXPECT_EQ(c->command({0x08}), (Bytes{0x20, C}));
    }
    const Transfer a = transfer(f, {0x46, 0x00, C, 0, 1, 2, 1, 0x2A, 0xFF});
    const Transfer b = transfer(fresh, {0x46, 0x00, C, 0, 1, 2, 1, 0x2A, 0xFF});
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(zphUpd765In(f.h, 0), 0x80);
}

// Where a controller is: between commands, taking command bytes, seeking,
// in the execution phase of a transfer or format, or with results to give.
enum class Phase { Idle, Command, Seek, Execution, Result };
const char *phaseName(Phase p) {
    static const char *const names[] = {"idle", "command", "seek", "execution", "result"};
    return names[int(p)];
}
std::ostream &operator<<(std::ostream &out, Phase p) { return out << phaseName(p); }

// Loads `snap` into a controller with `disk` in unit 0 (as a machine has it
// when it loads a snapshot) and checks what must hold after any snapshot:
// the state consistent, its own snapshot loading to itself, and back to
// idle the controller works as a new one. Returns the phase it was in.
Phase loadAndCheck(const Snapshot &snap, zphDskDecoder *disk, const Bytes *give = nullptr, size_t serviced = SIZE_MAX,
                   std::mt19937 *rng = nullptr) {
    Fdc g;
    g.chip.enableDrive(0);
    g.chip.insertDisk(disk, 0);
    g.chip.loadUpd765(snap);
    expectConsistent(*g.h, disk->handle());
    const Snapshot loaded = g.chip.snapshotUpd765();
    Fdc again;
    again.chip.enableDrive(0);
    again.chip.insertDisk(disk, 0);
    again.chip.loadUpd765(loaded);
    EXPECT_EQ(again.chip.snapshotUpd765(), loaded) << "a loaded state does not load to itself";
    const P s = g.h->sstate;
    const Phase phase = g.h->rstate == P::result                                  ? Phase::Result
                        : s == P::formatIds || (s >= P::read && s <= P::scanLast) ? Phase::Execution
                        : g.h->wstate == P::parameters                            ? Phase::Command
                        : s == P::seek                                            ? Phase::Seek
                                                                                  : Phase::Idle;
    // Run on as the processor would; whatever it reached must settle.
    Processor q{g, give, serviced};
    q.run(300'000);
    q.readResult();
    expectConsistent(*g.h, disk->handle());
    EXPECT_TRUE(settle(g)) << "status " << int(zphUpd765In(g.h, 0)) << ", phases " << int(g.h->rstate) << "/"
                           << int(g.h->wstate) << "/" << int(g.h->sstate);
    expectBehavesAsNew(g, disk);
    // And bytes written and registers read at random stay within the
    // controller's and the disk's memory.
    for (int i = 0; rng && i < 20; ++i) {
        zphUpd765Out(g.h, 1, uint8_t((*rng)()));
        zphUpd765In(g.h, 1);
        zphUpd765In(g.h, 0);
        zphUpd765Step(g.h);
    }
    return phase;
}

// A controller 100 bytes into READ DATA of sectors 1-9 of cylinder C.
Snapshot readingSnapshot(zphDskDecoder *disk) {
    Fdc f;
    f.setUp(disk, C);
    for (uint8_t b : Bytes{0x46, 0x00, C, 0, 1, 2, 9, 0x2A, 0xFF}) zphUpd765Out(f.h, 1, b);
    Processor p{f};
    p.pauseAt = 100;
    EXPECT_FALSE(p.run());
    return f.chip.snapshotUpd765();
}

// Snapshots of a controller in the middle of a transfer, each with one thing
// wrong in it: refused in part and brought to a state of the chip's own (the
// command ending abnormally where the transfer cannot go on), never loaded
// as it stands.
TEST(Upd765, CorruptedSnapshotsLoadToAKnownState) {
    using Change = std::function<void(Snapshot &)>;
    auto set = [](const char *key, std::vector<int> values) -> Change {
        return [key, values](Snapshot &s) { s[key] = values; };
    };
    auto setAt = [](const char *key, size_t i, int value) -> Change {
        return [key, i, value](Snapshot &s) { s[key].at(i) = value; };
    };
    auto everyValue = [](int value) -> Change {
        return [value](Snapshot &s) {
            for (auto &[key, values] : s) std::fill(values.begin(), values.end(), value);
        };
    };
    const struct {
        const char *name;
        Change change;
        Phase phase;    // where the loaded controller is
        uint8_t st0;    // of the result, when it is in the result phase
    } rows[] = {
        {"as taken", [](Snapshot &) {}, Phase::Execution, 0},
        {"no keys at all", [](Snapshot &s) { s.clear(); }, Phase::Idle, 0},
        {"every list empty", [](Snapshot &s) { for (auto &[k, v] : s) v.clear(); }, Phase::Idle, 0},
        {"every list 40 long", [](Snapshot &s) { for (auto &[k, v] : s) v.resize(40, 255); }, Phase::Execution, 0},
        {"every value -1", everyValue(-1), Phase::Idle, 0},
        {"every value INT_MIN", everyValue(INT_MIN), Phase::Idle, 0},
        {"every value INT_MAX", everyValue(INT_MAX), Phase::Idle, 0},
        {"phases the chip has not", [](Snapshot &s) { s["rstate"] = {5}, s["wstate"] = {6}, s["sstate"] = {9}; },
         Phase::Idle, 0},
        {"result longer than the buffer", [](Snapshot &s) {
             s["rstate"] = {128}, s["wstate"] = {0}, s["sstate"] = {0}, s["length"] = {1 << 20}, s["bIndex"] = {7};
         }, Phase::Result, 0},
        {"transfer offset past the sector", setAt("transfer", 9, 600), Phase::Result, 0x40},
        {"transfer offset negative", setAt("transfer", 9, -5), Phase::Result, 0x40},
        {"transfer of a sector not on the disk", setAt("transfer", 6, 0x20), Phase::Result, 0x40},
        {"transfer on a cylinder beyond the disk", setAt("transfer", 3, 200), Phase::Result, 0x40},
        {"transfer on a unit without a disk", setAt("transfer", 1, 1), Phase::Result, 0x48},
        {"transfer of an unknown kind", setAt("transfer", 0, 9), Phase::Result, 0x40},
        {"no transfer in a transfer phase", set("transfer", {}), Phase::Result, 0x40},
        {"bytes left beyond the sector", set("length", {INT_MAX}), Phase::Result, 0x40},
        {"head beyond every cylinder", set("pc", {255, 255, 255, 255}), Phase::Execution, 0},
        {"timers huge", [](Snapshot &s) {
             s["headUnload"] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, s["delay"] = {INT_MAX};
             s["timing"] = {INT_MAX, INT_MAX, INT_MAX, 1};
         }, Phase::Execution, 0},
        {"formatting a track beyond the disk", [](Snapshot &s) {
             s["wstate"] = {3}, s["sstate"] = {3}, s["rstate"] = {0}, s["format"] = {9, 0, 12, 1};
             s["pc"] = {250, 0, 0, 0};
         }, Phase::Result, 0x40},
        {"unpowered in a transfer", set("power", {0}), Phase::Execution, 0},
        {"command bytes still to come", [](Snapshot &s) {
             s["rstate"] = {0}, s["wstate"] = {7}, s["sstate"] = {0}, s["bIndex"] = {2}, s["length"] = {3};
             s["command"] = {0x46}, s["status"] = {0x10};
         }, Phase::Command, 0},
        {"no command bytes to come", [](Snapshot &s) {
             s["rstate"] = {0}, s["wstate"] = {7}, s["sstate"] = {0}, s["bIndex"] = {8}, s["length"] = {3};
         }, Phase::Idle, 0},
        {"a seek's command without its steps", [](Snapshot &s) {
             s["rstate"] = {0}, s["wstate"] = {8}, s["sstate"] = {0}, s["dstatus"] = {1, 0, 0, 0};
         }, Phase::Idle, 0},
        {"a seek under way", [](Snapshot &s) {
             s["rstate"] = {0}, s["wstate"] = {8}, s["sstate"] = {8}, s["dstatus"] = {1, 0, 0, 0};
             s["dpc"] = {9, 0, 0, 0}, s["status"] = {0x70};
         }, Phase::Seek, 0},
        {"half a transfer: its read side alone", set("sstate", {0}), Phase::Idle, 0},
        {"half a transfer: its step alone", set("rstate", {0}), Phase::Idle, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto disk = makeDisk(2);
        Snapshot snap = readingSnapshot(disk.get());
        ASSERT_NE(snap.at("transfer")[0], 0);
        row.change(snap);
        Fdc g;
        g.chip.enableDrive(0);
        g.chip.insertDisk(disk.get(), 0);
        g.chip.loadUpd765(snap);
        if (row.phase == Phase::Result && g.h->rstate == P::result) {
            if (row.st0) {
                EXPECT_EQ(g.h->buffer[g.h->bIndex] & 0xF8, row.st0);
            }
        }
        EXPECT_EQ(loadAndCheck(snap, disk.get()), row.phase);
    }
}

// Random ones: wrong sizes, huge and negative values, in every key, at any
// phase of three commands. Loading and running on never reaches outside
// the disk's data (the sanitizer build checks every access), and each lands
// in a state that holds together and settles to a working controller.
TEST(Upd765, CorruptedSnapshotsLoadSafely) {
    std::mt19937 rng(7);
    const int extremes[] = {0, 1, 2, 3, 7, 8, 17, 18, 19, 20, 21, 22, 23, 128, 255, 256, 511, 512, 513,
                            65535, 1 << 20, INT_MAX, INT_MIN, -1, -128};
    auto pick = [&] { return rng() % 3 ? extremes[rng() % std::size(extremes)] : int(rng()); };
    int phases[5] = {};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto disk = makeDisk(2);
        Fdc f;
        f.setUp(disk.get(), C);
        Bytes cmd = round % 3 == 0   ? Bytes{0x46, 0x00, C, 0, 1, 2, 9, 0x2A, 0xFF}
                    : round % 3 == 1 ? Bytes{0x45, 0x00, C, 0, 1, 2, 9, 0x2A, 0xFF}
                                     : Bytes{0x42, 0x04, C, 1, 1, 2, 9, 0x2A, 0xFF};
        for (uint8_t b : cmd) zphUpd765Out(f.h, 1, b);
        Processor p{f};
        p.pauseAt = rng() % 1500;
        p.run(rng() % 250'000);
        auto snap = f.chip.snapshotUpd765();
        for (auto &[key, values] : snap) {
            if (rng() % 4) continue;
            if (rng() % 3 == 0) values.resize(rng() % 20);
            for (int &v : values)
                if (rng() % 2) v = pick();
        }
        if (rng() % 10 == 0) snap.erase(snap.begin());
        Bytes give = fill(3000, 0x12);
        const size_t serviced = rng() % 4 ? SIZE_MAX : 50;
        ++phases[int(loadAndCheck(snap, disk.get(), &give, serviced, &rng))];
        if (HasFatalFailure()) return;
    }
    // The rounds reached every phase, so each kind of state was checked.
    for (Phase ph : {Phase::Idle, Phase::Execution, Phase::Result})
        EXPECT_GT(phases[int(ph)], 0) << ph;
}

// Two controllers set up alike, each with a disk of its own.
struct Twins {
    std::unique_ptr<zphDskDecoder> diskA = makeDisk(1), diskB = makeDisk(1);
    Fdc a, b;
    Twins() {
        a.setUp(diskA.get(), 0);
        b.setUp(diskB.get(), 0);
    }
};

// zphUpd765Advance(n) is n steps, whatever the controller is doing.
TEST(Upd765, AdvanceEqualsSteps) {
    Twins twins;
    Fdc &a = twins.a, &b = twins.b;
    // A seek, a read left unserviced (overrun), then idle with the head unloading.
    const Bytes script[] = {{0x0F, 0x00, 3}, {0x08}, {0x46, 0x00, 3, 0, 1, 2, 2, 0x2A, 0xFF}};
    const uint32_t chunks[] = {1, 0, 5, 127, 128, 129, 4000, 42563, 100'000, 3, 1'000'000, 2'500'000};
    for (const Bytes &cmd : script) {
        std::srand(1);
        a.command(cmd);
        std::srand(1);
        b.command(cmd);
        for (uint32_t n : chunks) {
            std::srand(n);
            for (uint32_t i = 0; i < n; ++i) zphUpd765Step(a.h);
            std::srand(n);
            zphUpd765Advance(b.h, n);
            ASSERT_EQ(a.chip.snapshotUpd765(), b.chip.snapshotUpd765()) << "after " << n;
        }
    }
}

TEST(Upd765, RunEqualsPoweredStepsWithTheirLights) {
    // As a machine clocks the controller: a step unpowered does nothing,
    // and each step leaves a drive's light on or off. Two reads in a row
    // (the second finds the head still loaded, its unload timer running
    // through the transfer) with every byte taken after a short run of
    // T-states, a SEEK whose steps fall inside long runs, then idle runs
    // until the head unloads.
    Twins twins;
    Fdc &a = twins.a, &b = twins.b;
    using Runs = std::vector<uint32_t>;
    const Runs reading = {300, 1, 2, 5, 37, 127, 3, 64, 90, 128, 1};   // the first within the search
    const Runs seeking = {1, 4000, 42563, 50'000, 3, 100'000};
    const struct {
        Bytes command;
        const Runs &runs;
    } script[] = {
        {{0x46, 0x00, 0, 0, 1, 2, 2, 0x2A, 0xFF}, reading},
        {{0x46, 0x00, 0, 0, 3, 2, 4, 0x2A, 0xFF}, reading},
        {{0x0F, 0x00, 2}, seeking},
        {{0x08}, seeking},
        {{}, {1, 4000, 42563, 100'000, 3, 1'000'000, 2'500'000}},
    };
    uint32_t stepLights[2] = {}, runLights[2] = {};
    auto both = [&](uint32_t n) {
        std::srand(n);
        for (uint32_t i = 0; i < n && a.h->power; ++i) {
            zphUpd765Step(a.h);
            stepLights[0] += a.h->led[0] || a.h->led[2];
            stepLights[1] += a.h->led[1] || a.h->led[3];
        }
        std::srand(n);
        zphUpd765Run(b.h, n, &runLights[0], &runLights[1]);
        ASSERT_EQ(a.chip.snapshotUpd765(), b.chip.snapshotUpd765()) << "after " << n;
        ASSERT_EQ(stepLights[0], runLights[0]);
        ASSERT_EQ(stepLights[1], runLights[1]);
    };
    size_t taken = 0;
    for (const auto &[command, runs] : script) {
        std::srand(1);
        const Bytes result = a.command(command);
        std::srand(1);
        ASSERT_EQ(result, b.command(command));
        // Until the result phase, nothing busy or seeking, or the last run.
        for (size_t i = 0; i < (command.empty() ? runs.size() : 100'000); ++i) {
            const uint8_t st = zphUpd765In(a.h, 0);
            if (!command.empty() && ((st & 0xF0) == 0xD0 || (i && !(st & 0x1F)))) break;
            both(runs[i < runs.size() ? i : 1 + (i - 1) % (runs.size() - 1)]);
            if ((zphUpd765In(a.h, 0) & 0xE0) == 0xE0) {
                ASSERT_EQ(zphUpd765In(a.h, 1), zphUpd765In(b.h, 1));
                ++taken;
            }
        }
        ASSERT_EQ(a.command({}), b.command({}));
    }
    EXPECT_GT(taken, 1024u) << "the reads' bytes were taken";
    EXPECT_GT(runLights[0], 0u);
    EXPECT_EQ(0u, b.h->power) << "the head unloaded";
}

} // namespace
