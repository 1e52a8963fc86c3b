// DSK and EDSK images: reading, the controller's callbacks, EDSK writing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "temp_folder.h"
#include "media/disk/zphDskDecoder.h"
#include "shared_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::filesystem::path testDsk() { return zphtest::sharedFile("testdata/disks/testdsk.dsk"); }

// One sector of a hand-made EDSK track.
struct FixSector {
    uint8_t c, h, r, n, st1, st2;
    Bytes data;
};

// An EDSK image of one side, one track per entry (an empty entry leaves the
// slot unformatted).
Bytes makeEdsk(const std::vector<std::vector<FixSector>> &tracks, const std::vector<bool> &present = {}) {
    Bytes out(256, 0);
    std::memcpy(out.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
    std::memcpy(&out[34], "ZPH           ", 14);
    out[48] = uint8_t(tracks.size());
    out[49] = 1;
    for (size_t t = 0; t < tracks.size(); ++t) {
        if (!present.empty() && !present[t]) continue;
        Bytes track(256, 0);
        std::memcpy(track.data(), "Track-Info\r\n", 12);
        track[16] = uint8_t(t);
        track[20] = 2;
        track[21] = uint8_t(tracks[t].size());
        track[22] = 0x4E;
        track[23] = 0xE5;
        for (size_t i = 0; i < tracks[t].size(); ++i) {
            const FixSector &s = tracks[t][i];
            uint8_t *e = &track[24 + 8 * i];
            e[0] = s.c; e[1] = s.h; e[2] = s.r; e[3] = s.n; e[4] = s.st1; e[5] = s.st2;
            e[6] = uint8_t(s.data.size()); e[7] = uint8_t(s.data.size() >> 8);
            track.insert(track.end(), s.data.begin(), s.data.end());
        }
        track.resize((track.size() + 255) / 256 * 256, 0);
        out[52 + t] = uint8_t(track.size() / 256);
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// Sector-by-sector comparison of two disks.
void expectSameSectors(zphDskS *a, zphDskS *b) {
    ASSERT_EQ(a->tracksN, b->tracksN);
    ASSERT_EQ(a->sidesN, b->sidesN);
    for (unsigned slot = 0; slot < unsigned(a->tracksN) * a->sidesN; ++slot) {
        zphDskTrackS *ta = a->tracks[slot], *tb = b->tracks[slot];
        ASSERT_EQ(ta == nullptr, tb == nullptr) << "slot " << slot;
        if (!ta) continue;
        ASSERT_EQ(ta->nsector, tb->nsector);
        EXPECT_EQ(ta->sectorSize, tb->sectorSize);
        EXPECT_EQ(ta->gap3, tb->gap3);
        EXPECT_EQ(ta->filler, tb->filler);
        for (unsigned i = 0; i < ta->nsector; ++i) {
            zphDskSectorInfoS *sa = ta->sectors[i], *sb = tb->sectors[i];
            EXPECT_EQ(0, std::memcmp(sa, sb, 8)) << "slot " << slot << " sector " << i;
            ASSERT_EQ(sa->rsize, sb->rsize);
            EXPECT_EQ(0, std::memcmp(sa->data, sb->data, sa->rsize)) << "slot " << slot << " sector " << i;
        }
    }
}

// Everything the controller and the panel do with a disk, to run over
// damaged images.
void exercise(zphDskDecoder &d) {
    zphDskS *disk = d.handle();
    for (unsigned c = 0; c < 256; ++c) {
        for (uint8_t side = 0; side < 2; ++side) {
            zphDskSectorInfoS *first = disk->first(disk, uint8_t(c), side);
            if (!first) continue;
            zphDskSectorInfoS *found = nullptr;
            uint8_t *data = disk->seek(disk, side, uint8_t(c), first->side, first->track, first->sID, 0, &found);
            if (data && disk->foundLength) {
                volatile uint8_t sink = data[0];
                sink = data[disk->foundLength - 1];
                (void)sink;
            }
        }
        (void)disk->chtrack(disk, uint8_t(c));
    }
    Bytes out;
    (void)d.encodeEDsk(out);
    d.parseDirectory();
}

TEST(DskImages, TestDskReadsWritesAsEdskAndRereadsIdentical) {
    ZPH_REQUIRE_SHARED(testDsk());
    auto dsk = zphDskDecoder::loadDisk(testDsk().string());
    zphDskS *disk = dsk->handle();
    ASSERT_EQ(disk->tracksN, 40);
    ASSERT_EQ(disk->sidesN, 1);
    EXPECT_EQ(disk->sizeOfTrack, 0x1300);
    EXPECT_EQ(disk->type, 0u);
    EXPECT_TRUE(disk->writeProtect);
    for (unsigned c = 0; c < 40; ++c) {
        ASSERT_NE(disk->tracks[c], nullptr);
        ASSERT_EQ(disk->tracks[c]->nsector, 9);
        for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(disk->tracks[c]->sectors[i]->rsize, 512);
    }
    // The sector data is the file's, slot after slot.
    Bytes raw = zphtest::readFile(testDsk());
    zphDskSectorInfoS *s = nullptr;
    uint8_t *data = disk->seek(disk, 0, 7, 0, 7, 4, 2, &s);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(disk->foundLength, 512);
    EXPECT_EQ(0, std::memcmp(data, &raw[256 + 7 * 0x1300 + 256 + 3 * 512], 512));

    Bytes edsk;
    ASSERT_TRUE(dsk->encodeEDsk(edsk));
    EXPECT_EQ(0, std::memcmp(edsk.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34));
    EXPECT_EQ(0, std::memcmp(&edsk[34], "ZPH           ", 14));
    for (unsigned c = 0; c < 40; ++c) EXPECT_EQ(edsk[52 + c], 0x13);
    EXPECT_EQ(edsk.size(), 256u + 40 * 0x1300);

    // Through a file, as the machine saves it.
    const zphtest::TempFolder scratch("dsk");
    const std::filesystem::path &dir = scratch.path();
    std::string path = (dir / "copy.dsk").string();
    dsk->setPath(path);
    ASSERT_TRUE(dsk->saveEDsk());
    EXPECT_EQ(zphtest::readFile(path), edsk);
    auto again = zphDskDecoder::loadDisk(path);
    EXPECT_EQ(again->handle()->type, 1u);
    expectSameSectors(disk, again->handle());
    // A folder that cannot be written: the save fails and says so.
    dsk->setPath((dir / "missing" / "x.dsk").string());
    EXPECT_FALSE(dsk->saveEDsk());
}

TEST(DskImages, TruncatedAndDamagedImagesLoadSafely) {
    ZPH_REQUIRE_SHARED(testDsk());
    Bytes raw = zphtest::readFile(testDsk());
    ASSERT_EQ(raw.size(), 256u + 40 * 0x1300);
    zphDskDecoder d;
    // Every prefix: a file that ends inside a track loads as a disk without tracks.
    for (size_t n = 0; n < raw.size(); ++n) {
        d.parseFile(std::span(raw.data(), n));
        ASSERT_EQ(d.handle()->tracksN, 0) << n;
        ASSERT_EQ(d.dirEntries()->size(), 0u);
    }
    d.parseFile(raw);
    EXPECT_EQ(d.handle()->tracksN, 40);

    // Byte-flipped copies, half of the flips in the headers; the same for the EDSK form.
    Bytes edsk;
    ASSERT_TRUE(d.encodeEDsk(edsk));
    std::mt19937 rng(1234);
    for (const Bytes *base : {&raw, &edsk}) {
        for (int copy = 0; copy < 200; ++copy) {
            Bytes b = *base;
            int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; ++f) {
                size_t at = rng() % 2 ? rng() % 256 : 256 + (rng() % 40) * 0x1300 + rng() % 256;
                if (at >= b.size()) at = rng() % b.size();
                b[at] ^= uint8_t(1u << (rng() % 8)) | uint8_t(rng() % 2 ? 0x80 : 0);
            }
            d.parseFile(b);
            exercise(d);
        }
    }
}

TEST(DskImages, EdskCutAtItsBoundariesOrClaimingMoreThanTheFileLoadsEmpty) {
    ZPH_REQUIRE_SHARED(testDsk());
    auto dsk = zphDskDecoder::loadDisk(testDsk().string());
    Bytes edsk;
    ASSERT_TRUE(dsk->encodeEDsk(edsk));
    // Every structure boundary of the EDSK form: the Disk-Info block, each
    // Track-Info block and each sector, one byte either side.
    std::vector<size_t> cuts{0, 1, 33, 34, 48, 52, 255};
    for (unsigned t = 0; t < 40; ++t) {
        size_t track = 256 + t * 0x1300;
        for (size_t at : {track, track + 24, track + 255, track + 256})
            cuts.push_back(at);
        for (unsigned i = 1; i <= 9; ++i) cuts.push_back(track + 256 + i * 512);
    }
    zphDskDecoder d;
    for (size_t cut : cuts) {
        for (size_t n : {cut - (cut ? 1 : 0), cut, cut + 1}) {
            if (n >= edsk.size()) continue;
            d.parseFile(std::span(edsk.data(), n));
            ASSERT_EQ(d.handle()->tracksN, 0) << n;
            EXPECT_TRUE(d.dirEntries()->empty()) << n;
            exercise(d);
        }
    }
    // Lengths inside the file larger than the file.
    struct Case { const char *what; size_t at; std::vector<uint8_t> value; };
    const std::vector<Case> cases{
        {"last track size byte 0xFF", 52 + 39, {0xFF}},
        {"first track size byte 0xFF", 52, {0xFF}},
        {"sector stored length 0xFFFF", 256 + 39 * 0x1300 + 24 + 8 * 8 + 6, {0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        Bytes b = edsk;
        std::copy(c.value.begin(), c.value.end(), b.begin() + long(c.at));
        d.parseFile(b);
        EXPECT_EQ(d.handle()->tracksN, 0) << c.what;
        exercise(d);
    }
    // The DSK form claiming longer tracks than the file holds.
    Bytes raw = zphtest::readFile(testDsk());
    for (uint16_t size : {uint16_t(0x1301), uint16_t(0xFFFF)}) {
        Bytes b = raw;
        b[50] = uint8_t(size);
        b[51] = uint8_t(size >> 8);
        d.parseFile(b);
        EXPECT_EQ(d.handle()->tracksN, 0) << size;
        exercise(d);
    }
}

TEST(DskImages, MalformedHeadersLoadEmpty) {
    std::vector<FixSector> one{{0, 0, 1, 2, 0, 0, Bytes(512, 1)}};
    struct Case { const char *what; Bytes image; };
    std::vector<Case> cases;
    Bytes many = makeEdsk({one});
    many[48] = 103; many[49] = 2;             // 206 slots: more than the size table holds
    cases.push_back({"more than 204 slots", many});
    Bytes sides = makeEdsk({one});
    sides[49] = 3;
    cases.push_back({"three sides", sides});
    Bytes count = makeEdsk({one});
    count[256 + 21] = 30;
    cases.push_back({"30 sectors", count});
    Bytes past = makeEdsk({one});
    past[256 + 24 + 7] = 0x04;                // stored length 1024: past its 768-byte track
    past.resize(past.size() + 1024, 0);       // ... though not past the file
    cases.push_back({"sector data past its track", past});
    Bytes dskSmall = makeEdsk({one});
    std::memcpy(dskSmall.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    dskSmall[50] = 0x80; dskSmall[51] = 0x00; // track of 128 bytes: no room for its Track-Info
    cases.push_back({"DSK track smaller than Track-Info", dskSmall});
    Bytes dskN = makeEdsk({one});
    std::memcpy(dskN.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    dskN[50] = 0x00; dskN[51] = 0x03;         // 768-byte tracks
    dskN[256 + 20] = 0xFF;                    // sectors of N = 255
    cases.push_back({"DSK sector size past its track", dskN});
    cases.push_back({"no signature", Bytes(4096, 0x41)});
    for (const Case &c : cases) {
        zphDskDecoder d;
        d.parseFile(c.image);
        EXPECT_EQ(d.handle()->tracksN, 0) << c.what;
        exercise(d);
    }
}

TEST(DskImages, SeekMatchesSizeWeakCopiesAndDataErrors) {
    Bytes weak;
    for (uint8_t copy = 0; copy < 3; ++copy) {
        Bytes p = pattern(512, uint8_t(copy * 50));
        weak.insert(weak.end(), p.begin(), p.end());
    }
    std::vector<FixSector> t0{
        {0, 0, 0xC1, 1, 0, 0, pattern(256, 1)},
        {0, 0, 0xC1, 2, 0, 0, pattern(512, 2)},
        {0, 0, 0xC2, 2, 0, 0, weak},
        {0, 0, 0xC3, 2, 0x20, 0x20, pattern(512, 3)},
        {0, 0, 0xC4, 6, 0, 0, pattern(300, 4)},   // stored shorter than its size
    };
    std::vector<FixSector> t1{{1, 0, 1, 2, 0, 0, pattern(512, 5)}};
    Bytes image = makeEdsk({t0, {}, t1}, {true, false, true});
    zphDskDecoder d;
    d.parseFile(image);
    zphDskS *disk = d.handle();
    ASSERT_EQ(disk->tracksN, 3);
    EXPECT_EQ(disk->tracks[1], nullptr);

    zphDskSectorInfoS *s = nullptr;
    ASSERT_NE(disk->seek(disk, 0, 0, 0, 0, 0xC1, 2, &s), nullptr);
    EXPECT_EQ(s->sSize, 2);                   // not the N = 1 sector of the same R
    EXPECT_EQ(disk->seek(disk, 0, 1, 0, 1, 1, 2, &s), nullptr);   // unformatted
    EXPECT_EQ(disk->seek(disk, 0, 3, 0, 3, 1, 2, &s), nullptr);   // past the last slot
    EXPECT_EQ(disk->seek(disk, 1, 0, 0, 0, 0xC1, 2, &s), nullptr); // no side 1

    // Weak sector: successive finds go round its three copies.
    std::vector<uint8_t> firsts;
    for (int i = 0; i < 6; ++i) {
        uint8_t *data = disk->seek(disk, 0, 0, 0, 0, 0xC2, 2, &s);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(disk->foundLength, 512);
        firsts.push_back(data[0]);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(firsts[i], firsts[i + 3]);
    EXPECT_NE(firsts[0], firsts[1]);
    EXPECT_NE(firsts[1], firsts[2]);
    EXPECT_NE(firsts[0], firsts[2]);

    // Data error: each read differs in its last byte, the stored data never changes.
    Bytes before;
    ASSERT_TRUE(d.encodeEDsk(before));
    Bytes stored = pattern(512, 3);
    uint8_t previous = stored[511];
    for (int i = 0; i < 3; ++i) {
        uint8_t *data = disk->seek(disk, 0, 0, 0, 0, 0xC3, 2, &s);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(0, std::memcmp(data, stored.data(), 511));
        EXPECT_EQ(data[511], uint8_t(previous - 1));
        previous = data[511];
        EXPECT_EQ(0, std::memcmp(s->data, stored.data(), 512));
    }
    Bytes after;
    ASSERT_TRUE(d.encodeEDsk(after));
    EXPECT_EQ(before, after);

    // What is stored bounds what may be transferred.
    ASSERT_NE(disk->seek(disk, 0, 0, 0, 0, 0xC4, 6, &s), nullptr);
    EXPECT_EQ(disk->foundLength, 300);

    // Unformatted slot saves as size 0 and no Track-Info.
    EXPECT_EQ(after[52 + 1], 0);
    EXPECT_EQ(image, after);                  // our fixture is already what we write

    EXPECT_FALSE(checkTrack(disk, 3));
    EXPECT_TRUE(checkTrack(disk, 2));
}

TEST(DskImages, FormatCallbacksStayWithinTheDisk) {
    const zphtest::TempFolder scratch("fmt");
    const auto path = scratch.path() / "formatted.dsk";
    auto d = zphDskDecoder::new40Track(path.string());
    ASSERT_NE(d, nullptr);
    zphDskS *disk = d->handle();
    EXPECT_FALSE(disk->writeProtect);
    EXPECT_FALSE(checkTrack(disk, 44));
    EXPECT_TRUE(checkTrack(disk, 43));
    EXPECT_EQ(formatTrack(disk, 44, 0, 2, 9, 42, 0xE5), nullptr);
    EXPECT_EQ(formatTrack(disk, 0, 1, 2, 9, 42, 0xE5), nullptr);   // one-sided disk
    // Oversized requests from a program's FORMAT: 29 sectors at most, N capped at 8.
    zphDskTrackS *t = formatTrack(disk, 3, 0, 0xFF, 200, 42, 0x11);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nsector, 29);
    formatSector(disk, t, 0, 3, 0, 1, 0xFF);
    formatSector(disk, t, 29, 3, 0, 2, 2);    // no such index: ignored
    ASSERT_NE(t->sectors[0], nullptr);
    EXPECT_EQ(t->sectors[0]->rsize, 32768);
    EXPECT_EQ(t->sectors[0]->data[32767], 0x11);
    // A track too large for the size table is refused, the file left as it was.
    for (uint8_t i = 1; i < 3; ++i) formatSector(disk, t, i, 3, 0, uint8_t(1 + i), 8);
    Bytes before = zphtest::readFile(path);
    EXPECT_FALSE(d->saveEDsk());
    EXPECT_EQ(zphtest::readFile(path), before);
    // Reformatting the track releases the old one.
    t = formatTrack(disk, 3, 0, 2, 9, 42, 0xE5);
    for (uint8_t i = 0; i < 9; ++i) formatSector(disk, t, i, 3, 0, uint8_t(1 + i), 2);
    EXPECT_TRUE(d->saveEDsk());
}

} // namespace
