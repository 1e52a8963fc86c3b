// New disks in the seven layouts and the CP/M directory listing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cpm_directory.h"
#include "media/disk/zphDskDecoder.h"
#include "shared_data.h"
#include "temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One line of the listing, cut down to the fields the tests compare. The defaulted equality lets
// whole vectors be compared, so a test fails on a wrong order of rows as well as on wrong
// contents.
struct Row {
    std::string name;
    int user;
    bool hasSize;
    int size;
    bool operator==(const Row &) const = default;
};

std::vector<Row> rowsOf(const zphDskDecoder &d) {
    std::vector<Row> rows;
    for (const auto &e : *d.dirEntries()) rows.push_back({e.filename, e.user, e.hasSize, e.size});
    return rows;
}

// The three rows that follow the files in a listing: a separator with no size, the used total and
// what is left. With closing(47, 173) the last two hold 47 and 126.
std::vector<Row> closing(int used, int capacity) {
    return {{"-----------", 0, false, 0}, {"Total size:", 0, true, used}, {"Free:", 0, true, capacity - used}};
}

// A CP/M 2.2 directory entry: user, name, extension, extent, block numbers.
Bytes entry(uint8_t user, const char *name, const char *ext, uint8_t extent, int blocks, int firstBlock) {
    Bytes e(32, 0);
    e[0] = user;
    // Eleven spaces cover name (bytes 1 to 8) and extension (bytes 9 to 11), so shorter text stays
    // padded. The copies below are unchecked: callers must keep to 8 and 3 characters.
    std::memset(&e[1], ' ', 11);
    std::memcpy(&e[1], name, std::strlen(name));
    std::memcpy(&e[9], ext, std::strlen(ext));
    e[12] = extent;
    // Records of 128 bytes in this extent, eight to each 1 KB block: 4 blocks give 32, and a full
    // extent of 16 gives 128, the cap.
    e[15] = uint8_t(blocks * 8 > 128 ? 128 : blocks * 8);
    // Only 16 block numbers fit in the entry, so blocks must not exceed 16. Those not written stay
    // 0, which the readers count as no block.
    for (int i = 0; i < blocks; ++i) e[16 + i] = uint8_t(firstBlock + i);
    return e;
}

// Writes the 64 entries (empty ones 0xE5) into the four directory sectors.
void writeDirectory(zphDskDecoder &d, uint8_t cylinder, uint8_t firstId, const std::vector<Bytes> &entries) {
    zphDskS *disk = d.handle();
    Bytes dir(2048, 0xE5);
    // There is room for 64 entries, and this copy does not check the count. Slots after the last
    // entry keep 0xE5, so a second call replaces the whole earlier directory.
    for (size_t i = 0; i < entries.size(); ++i) std::memcpy(&dir[32 * i], entries[i].data(), 32);
    for (unsigned s = 0; s < 4; ++s) {
        zphDskSectorInfoS *sector = nullptr;
        uint8_t *data = disk->seek(disk, 0, cylinder, 0, cylinder, uint8_t(firstId + s), 2, &sector);
        // A fatal assertion in a helper leaves only the helper: the calling test goes on, with the
        // directory partly written and not parsed again.
        ASSERT_NE(data, nullptr);
        std::memcpy(data, &dir[512 * s], 512);
    }
    // The bytes were changed through raw sector pointers, so the listing has to be rebuilt before
    // a caller reads it with rowsOf.
    d.parseDirectory();
}

TEST(DskDirectory, SevenLayoutsHaveTheirGeometry) {
    struct Layout {
        int tag;
        bool eighty;
        unsigned sectors;
        uint8_t firstId;
        // Bytes expected at the very start of the disk; when empty, the first sector must be all
        // filler like the others.
        Bytes spec;
        bool listed;
        // Kilobytes free for files when the layout is listed: the cylinders from the directory
        // onwards at 4.5 KB each, rounded down, less 2 KB of directory. Tag 1 has its directory on
        // cylinder 1, so 39 x 4.5 = 175.5, and 175 - 2 = 173.
        int capacity;
    };
    const std::vector<Layout> layouts{
        {1, false, 9, 0x01, {}, true, 173},
        {2, false, 9, 0x41, {}, true, 169},
        {3, false, 9, 0xC1, {}, true, 178},
        {4, false, 8, 0x01, {0x03, 0x80, 0x28, 0x08, 0x02, 0x01, 0x03, 0x02, 0x2A, 0x50}, false, 0},
        {5, false, 10, 0x01, {0x03, 0x80, 0x28, 0x0A, 0x02, 0x01, 0x03, 0x03, 0x0C, 0x17}, false, 0},
        {6, true, 9, 0x01, {0x03, 0x81, 0x50, 0x09, 0x02, 0x01, 0x04, 0x04, 0x2A, 0x52}, false, 0},
        {7, true, 10, 0x01, {0x03, 0x81, 0x50, 0x0A, 0x02, 0x01, 0x05, 0x02, 0x0C, 0x17}, false, 0},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.tag);
        const zphtest::TempFolder temp("dsk");
        const std::string tmp = temp / "layout.dsk";
        auto d = l.eighty ? zphDskDecoder::new80Track(tmp) : zphDskDecoder::new40Track(tmp);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->formatWithTag(l.tag));
        // What was saved is read back the same.
        auto back = zphDskDecoder::loadDisk(tmp);
        zphDskS *disk = back->handle();
        Bytes raw = zphtest::readFile(tmp);
        // Sector-identical to the disk that was made: both encode to the file.
        Bytes made, reread;
        ASSERT_TRUE(d->encodeEDsk(made));
        ASSERT_TRUE(back->encodeEDsk(reread));
        EXPECT_EQ(made, raw);
        EXPECT_EQ(reread, raw);
        unsigned sides = l.eighty ? 2 : 1, cylinders = l.eighty ? 80 : 40;
        // The disk has four more cylinders of slots than get formatted; the loop below checks that
        // these stay null and have size 0 in the file.
        ASSERT_EQ(disk->tracksN, l.eighty ? 84 : 44);
        ASSERT_EQ(disk->sidesN, sides);
        for (unsigned slot = 0; slot < unsigned(disk->tracksN) * sides; ++slot) {
            // Slots alternate between sides within a cylinder: on a two-sided disk slot 5 is
            // cylinder 2, side 1.
            unsigned c = slot / sides, side = slot % sides;
            zphDskTrackS *t = disk->tracks[slot];
            if (c >= cylinders) {
                EXPECT_EQ(t, nullptr) << slot;
                EXPECT_EQ(raw[52 + slot], 0) << slot;
                continue;
            }
            ASSERT_NE(t, nullptr) << slot;
            // The file's size table starts at byte 52 and counts units of 256 bytes, rounded up,
            // with the 256-byte track header included. Nine sectors take 256 + 4608 = 4864 bytes,
            // which is 19 units.
            EXPECT_EQ(raw[52 + slot], (256 + 512 * l.sectors + 255) / 256);
            ASSERT_EQ(t->nsector, l.sectors);
            EXPECT_EQ(t->sectorSize, 2);
            EXPECT_EQ(t->gap3, 42);
            EXPECT_EQ(t->filler, 0xE5);
            for (unsigned i = 0; i < l.sectors; ++i) {
                zphDskSectorInfoS *s = t->sectors[i];
                EXPECT_EQ(s->track, c);
                EXPECT_EQ(s->side, side);
                EXPECT_EQ(s->sID, l.firstId + i);
                EXPECT_EQ(s->sSize, 2);
                ASSERT_EQ(s->rsize, 512);
                // Only the first sector of the first slot can carry the spec bytes; the filler
                // check then starts right after them.
                size_t from = slot == 0 && i == 0 ? l.spec.size() : 0;
                // An empty vector may return a null data pointer, which memcmp must not be given
                // even for a length of 0.
                if (from) {
                    EXPECT_EQ(0, std::memcmp(s->data, l.spec.data(), from));
                }
                for (size_t b = from; b < 512; ++b) ASSERT_EQ(s->data[b], 0xE5);
            }
        }
        // An unlisted layout must give no rows at all, not even the closing ones, while an empty
        // listed disk still shows its totals.
        EXPECT_EQ(rowsOf(*back), l.listed ? closing(0, l.capacity) : std::vector<Row>{});
    }
}

TEST(DskDirectory, UnformattedAndMismatchedDisks) {
    const zphtest::TempFolder temp("dsk");
    const std::string tmp = temp / "blank.dsk";
    auto d = zphDskDecoder::new40Track(tmp);
    EXPECT_TRUE(rowsOf(*d).empty());
    // A two-sided layout does not fit a one-sided disk: nothing is formatted.
    ASSERT_TRUE(d->formatStandard80());
    for (unsigned slot = 0; slot < 44; ++slot) EXPECT_EQ(d->handle()->tracks[slot], nullptr);
    // A tag outside the seven layouts also returns true and leaves the disk unformatted, so the
    // return value alone does not show that tracks were made.
    ASSERT_TRUE(d->formatWithTag(9));
    EXPECT_EQ(d->handle()->tracks[0], nullptr);
    // A first track without sectors lists nothing.
    formatTrack(d->handle(), 0, 0, 2, 0, 42, 0xE5);
    d->parseDirectory();
    EXPECT_TRUE(rowsOf(*d).empty());
}

TEST(DskDirectory, ListsFilesWithTheirExtents) {
    const zphtest::TempFolder temp("dsk");
    const std::string tmp = temp / "files.dsk";
    auto d = zphDskDecoder::new40Track(tmp);
    ASSERT_TRUE(d->formatStandard());
    Bytes attr = entry(0, "READ", "ME", 0, 1, 60);
    // The attribute is the top bit of the first extension character. The listing must mask it off,
    // or the name would not come out as READ.ME.
    attr[9] |= 0x80;                          // read-only attribute
    writeDirectory(*d, 1, 1, {
        entry(0, "ONE", "BIN", 0, 16, 2),     // 20 KB in two extents
        entry(3, "GAME", "BAS", 0, 2, 18),
        entry(0, "ONE", "BIN", 1, 4, 20),
        entry(0, "SIXTEEN", "", 0, 16, 24),   // exactly one full extent ...
        entry(0, "NEXT", "TXT", 0, 3, 40),    // ... does not swallow the next file
        Bytes(32, 0xE5),
        entry(0, "ONE", "", 0, 5, 43),        // same name, no extension: another file
        attr,
    });
    // Files appear in the order of their first extent. ONE.BIN adds 16 + 4 although another file's
    // entry lies between its two, and a user other than 0 is put before the name.
    std::vector<Row> expected{
        {"ONE.BIN", 0, true, 20}, {"3:GAME.BAS", 3, true, 2}, {"SIXTEEN", 0, true, 16},
        {"NEXT.TXT", 0, true, 3}, {"ONE", 0, true, 5},        {"READ.ME", 0, true, 1},
    };
    // 20 + 2 + 16 + 3 + 5 + 1 = 47 KB used.
    auto tail = closing(47, 173);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(rowsOf(*d), expected);

    // More used than the disk holds: no listing.
    std::vector<Bytes> full;
    // Twelve extents of 16 blocks add up to 192 KB, over the 173 available. They all name the same
    // blocks 2 to 17, so the excess comes from summing entries, not from counting distinct blocks.
    for (int i = 0; i < 12; ++i) full.push_back(entry(0, "BIG", "", uint8_t(i), 16, 2));
    writeDirectory(*d, 1, 1, full);
    EXPECT_TRUE(rowsOf(*d).empty());
}

TEST(DskDirectory, SystemAndDataLayoutsReadTheirCylinders) {
    struct Case { int tag; uint8_t cylinder, firstId; int capacity; };
    for (const Case &c : {Case{2, 2, 0x41, 169}, Case{3, 0, 0xC1, 178}}) {
        const zphtest::TempFolder temp("dsk");
        const std::string tmp = temp / "cpc.dsk";
        auto d = zphDskDecoder::new40Track(tmp);
        ASSERT_TRUE(d->formatWithTag(c.tag));
        writeDirectory(*d, c.cylinder, c.firstId, {entry(0, "PROG", "BAS", 0, 7, 2)});
        std::vector<Row> expected{{"PROG.BAS", 0, true, 7}};
        auto tail = closing(7, c.capacity);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(rowsOf(*d), expected) << c.tag;
        // Saving rebuilds the listing from what is stored.
        ASSERT_TRUE(d->saveEDsk());
        EXPECT_EQ(rowsOf(*zphDskDecoder::loadDisk(tmp)), expected);
    }
}

// An independent reading of the +3 directory straight from the DSK file:
// cylinder 1, sectors 1 to 4, CP/M 2.2 entries of 32 bytes, 1 KB blocks with
// one byte per block number, the extents of a file summed.
std::vector<Row> independentListing(const Bytes &raw) {
    std::vector<Row> rows;
    // The DSK form has one track size for the whole disk, so on a one-sided image cylinder 1
    // starts one track after the 256-byte disk header.
    size_t trackSize = raw[50] | (raw[51] << 8);
    size_t track = 256 + 1 * trackSize;
    const uint8_t *info = &raw[track];
    size_t size = 128u << info[20];
    Bytes dir;
    // Sectors are picked by ID, not by position, so the directory comes out in order even when the
    // track is interleaved.
    for (uint8_t id = 1; id <= 4; ++id)
        for (unsigned i = 0; i < info[21]; ++i)
            if (info[24 + 8 * i + 2] == id)
                dir.insert(dir.end(), &raw[track + 256 + i * size], &raw[track + 256 + i * size] + 512);
    if (dir.size() != 2048) return rows;
    std::map<std::tuple<int, std::string>, size_t> at;
    int used = 0;
    for (size_t e = 0; e < 2048; e += 32) {
        // Users run from 0 to 15; this also drops empty entries, whose first byte is 0xE5.
        if (dir[e] > 15) continue;
        std::string name, ext;
        for (int i = 1; i <= 8; ++i) if ((dir[e + i] & 0x7F) != ' ') name += char(dir[e + i] & 0x7F);
        for (int i = 9; i <= 11; ++i) if ((dir[e + i] & 0x7F) != ' ') ext += char(dir[e + i] & 0x7F);
        std::string full = ext.empty() ? name : name + "." + ext;
        if (dir[e]) full = std::to_string(dir[e]) + ":" + full;
        int blocks = 0;
        for (int i = 16; i < 32; ++i) blocks += dir[e + i] != 0;
        used += blocks;
        auto key = std::make_tuple(int(dir[e]), full);
        if (auto f = at.find(key); f != at.end()) {
            rows[f->second].size += blocks;
        } else {
            // The map keeps an index, taken before the push, because a pointer into rows could
            // dangle once the vector grows.
            at[key] = rows.size();
            rows.push_back({full, dir[e], true, blocks});
        }
    }
    auto tail = closing(used, 173);
    rows.insert(rows.end(), tail.begin(), tail.end());
    return rows;
}

TEST(DskDirectory, TestDskListsWhatAnIndependentReaderReads) {
    auto path = zphtest::sharedFile("testdata/disks/testdsk.dsk");
    ZPH_REQUIRE_SHARED(path);
    auto d = zphDskDecoder::loadDisk(path.string());
    std::vector<Row> ours = rowsOf(*d);
    EXPECT_EQ(ours, independentListing(zphtest::readFile(path)));
    // This must be fatal, since front() on an empty vector is undefined.
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours.front(), (Row{"DISK", 0, true, 1}));
    // Listing the directory leaves the disk as it was.
    Bytes a, b;
    ASSERT_TRUE(d->encodeEDsk(a));
    d->parseDirectory();
    ASSERT_TRUE(d->encodeEDsk(b));
    EXPECT_EQ(a, b);
}

// The rows our listing should show for what the CP/M reader finds.
std::vector<Row> rowsFromCpm(const zphtest::CpmDirectory &dir) {
    std::vector<Row> rows;
    int used = 0;
    for (const zphtest::CpmFile &f : dir.files) {
        std::string name = f.user ? std::to_string(f.user) + ":" + f.name : f.name;
        rows.push_back({name, f.user, true, int(f.kilobytes(dir.geometry))});
        used += int(f.kilobytes(dir.geometry));
    }
    // The capacity is rebuilt as used plus free, so closing() gives back the reader's own free
    // figure and the comparison checks it too.
    auto tail = closing(used, used + int(dir.freeKilobytes()));
    rows.insert(rows.end(), tail.begin(), tail.end());
    return rows;
}

TEST(DskDirectory, ListingAgreesWithTheCpmReader) {
    struct Case {
        const char *what;
        int tag;
        uint8_t cylinder, firstId;
        std::vector<Bytes> entries;
    };
    Bytes hidden = entry(0, "HIDDEN", "SYS", 0, 2, 70);
    hidden[10] |= 0x80;                       // system attribute
    const std::vector<Case> cases{
        {"+3 files in extents", 1, 1, 1,
         {entry(0, "ONE", "BIN", 0, 16, 2), entry(3, "GAME", "BAS", 0, 2, 18), entry(0, "ONE", "BIN", 1, 4, 20),
          entry(0, "SIXTEEN", "", 0, 16, 24), entry(0, "NEXT", "TXT", 0, 3, 40), hidden}},
        {"system layout", 2, 2, 0x41, {entry(0, "PROG", "BAS", 0, 7, 2), entry(1, "DATA", "", 0, 1, 9)}},
        {"data layout", 3, 0, 0xC1, {entry(0, "PROG", "BAS", 0, 7, 2)}},
        {"empty +3", 1, 1, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const zphtest::TempFolder temp("dsk");
        const std::string tmp = temp / "agree.dsk";
        auto d = zphDskDecoder::new40Track(tmp);
        ASSERT_TRUE(d->formatWithTag(c.tag));
        writeDirectory(*d, c.cylinder, c.firstId, c.entries);
        auto cpm = zphtest::cpmDirectoryOf(*d);
        ASSERT_TRUE(cpm);
        std::set<std::pair<int, std::string>> names;
        // User and the 11 raw name bytes identify a file, so extents collapse: the six entries of
        // the first case make five names.
        for (const Bytes &e : c.entries) names.insert({e[0], std::string(e.begin() + 1, e.begin() + 12)});
        EXPECT_EQ(cpm->files.size(), names.size());
        EXPECT_EQ(rowsOf(*d), rowsFromCpm(*cpm));
    }
    auto path = zphtest::sharedFile("testdata/disks/testdsk.dsk");
    // Without the shared image only this last part is left out; the disks built above have been
    // compared by then.
    if (std::filesystem::exists(path)) {
        auto d = zphDskDecoder::loadDisk(path.string());
        auto cpm = zphtest::cpmDirectoryOf(*d);
        ASSERT_TRUE(cpm);
        EXPECT_EQ(rowsOf(*d), rowsFromCpm(*cpm));
        // 172 of 173 KB free leaves 1 KB used, the size the test above expects for DISK.
        EXPECT_EQ(cpm->freeKilobytes(), 172u);
    }
}

} // namespace
