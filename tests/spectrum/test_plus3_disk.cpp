// The +3 with disks, end to end: CAT lists what a CP/M reader finds on the
// image; a damaged image gives a disk error and the machine goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "plus3_disk.h"

namespace {

using namespace zphtest;

const char kPlus3Rom[] = "roms/ZXSpectrumPlus3.4.0-0.rom";

std::filesystem::path testDsk() { return sharedFile("testdata/disks/testdsk.dsk"); }

struct CatLine {
    std::string name;
    unsigned kilobytes;
    bool operator==(const CatLine &) const = default;
};

std::ostream &operator<<(std::ostream &out, const CatLine &l) { return out << l.name << " " << l.kilobytes << "K"; }

// The files and the free space CAT printed: rows "NAME    .EXT    nK" (the
// name padded to 8, the extension to 3) and the line "nK free".
struct Cat {
    std::vector<CatLine> files;
    int free = -1;
};

Cat parseCat(const std::string &screen) {
    Cat cat;
    std::istringstream lines(screen);
    std::string line;
    const std::regex file(R"(^ *([A-Z0-9!#$%&'()\-@^_{}~]{1,8}) *\.([A-Z0-9!#$%&'()\-@^_{}~]{0,3}) +([0-9]+)K *$)");
    const std::regex free(R"(^ *([0-9]+)K free *$)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, file)) {
            std::string name = m[1].str();
            if (!m[2].str().empty()) name += "." + m[2].str();
            cat.files.push_back({name, unsigned(std::stoul(m[3].str()))});
        } else if (std::regex_match(line, m, free)) {
            cat.free = std::stoi(m[1].str());
        }
    }
    return cat;
}

// What CAT should list: the files of user 0 that are not system files.
std::vector<CatLine> expectedCat(const CpmDirectory &dir) {
    std::vector<CatLine> lines;
    for (const CpmFile &f : dir.files)
        if (f.user == 0 && !f.system) lines.push_back({f.name, f.kilobytes(dir.geometry)});
    return lines;
}

// A CP/M directory entry: user, name, extension, extent, blocks from `first`.
std::vector<uint8_t> entry(uint8_t user, const char *name, const char *ext, uint8_t extent, int blocks, int first) {
    std::vector<uint8_t> e(32, 0);
    e[0] = user;
    std::memset(&e[1], ' ', 11);
    std::memcpy(&e[1], name, std::strlen(name));
    std::memcpy(&e[9], ext, std::strlen(ext));
    e[12] = extent;
    e[15] = uint8_t(blocks * 8);
    for (int i = 0; i < blocks; ++i) e[16 + i] = uint8_t(first + i);
    return e;
}

// A new +3 disk whose directory holds files of several users, extents and
// attributes (only the directory: CAT reads nothing else).
std::shared_ptr<zphDskDecoder> diskWithFiles(const std::string &path) {
    std::shared_ptr<zphDskDecoder> d = zphDskDecoder::new40Track(path);
    if (!d || !d->formatStandard()) return nullptr;
    auto system = entry(0, "HIDDEN", "SYS", 0, 2, 60);
    system[10] |= 0x80;
    auto readOnly = entry(0, "KEEP", "TXT", 0, 3, 62);
    readOnly[9] |= 0x80;
    const std::vector<std::vector<uint8_t>> entries{
        entry(0, "PROGRAM", "BAS", 0, 16, 2), entry(0, "ZEBRA", "", 0, 5, 18), entry(0, "PROGRAM", "BAS", 1, 4, 23),
        entry(3, "OTHER", "BIN", 0, 2, 27), entry(0, "FULL", "BIN", 0, 16, 29), entry(0, "AFTER", "BIN", 0, 1, 45),
        system, readOnly,
    };
    std::vector<uint8_t> dir(2048, 0xE5);
    for (size_t i = 0; i < entries.size(); ++i) std::memcpy(&dir[32 * i], entries[i].data(), 32);
    zphDskS *disk = d->handle();
    for (uint8_t s = 0; s < 4; ++s) {
        zphDskSectorInfoS *sector = nullptr;
        uint8_t *data = disk->seek(disk, 0, 1, 0, 1, uint8_t(1 + s), 2, &sector);
        if (!data) return nullptr;
        std::memcpy(data, &dir[512 * s], 512);
    }
    d->parseDirectory();
    return d;
}

struct CatCase {
    const char *model;
    const char *rom;
    bool madeDisk;   // else testdsk.dsk
};

class CatOnThePlus3 : public ::testing::TestWithParam<CatCase> {};

TEST_P(CatOnThePlus3, ListsWhatTheCpmReaderReads) {
    const CatCase &c = GetParam();
    ZPH_REQUIRE_SHARED(sharedFile(c.rom));
    TempFolder folder("cat");
    std::shared_ptr<zphDskDecoder> disk;
    if (c.madeDisk) {
        disk = diskWithFiles(folder / "files.dsk");
    } else {
        ZPH_REQUIRE_SHARED(testDsk());
        disk = zphDskDecoder::loadDisk(testDsk().string());
    }
    ASSERT_TRUE(disk);
    auto cpm = cpmDirectoryOf(*disk);
    ASSERT_TRUE(cpm);
    ASSERT_FALSE(cpm->files.empty());
    std::vector<uint8_t> before;
    ASSERT_TRUE(disk->encodeEDsk(before));

    Plus3 plus3(c.model);
    plus3.insertA(disk);
    ASSERT_TRUE(plus3.toBasic()) << plus3.screen();
    plus3.line("cat\n");
    ASSERT_TRUE(plus3.waitFor("K free", 500)) << plus3.screen();
    const std::string screen = plus3.screen();
    Cat cat = parseCat(screen);
    // CAT shows the files of user 0 that are not system files, sorted.
    std::vector<CatLine> expected = expectedCat(*cpm);
    auto byName = [](const CatLine &a, const CatLine &b) { return a.name < b.name; };
    std::sort(expected.begin(), expected.end(), byName);
    std::sort(cat.files.begin(), cat.files.end(), byName);
    EXPECT_EQ(cat.files, expected) << screen;
    EXPECT_EQ(cat.free, int(cpm->freeKilobytes())) << screen;

    // Our own listing: every file the reader found, with its size in K.
    std::vector<CatLine> ours, reader;
    for (const zphDskDirEntry &row : *disk->dirEntries())
        if (row.hasSize && row.filename != "Total size:" && row.filename != "Free:")
            ours.push_back({row.filename, unsigned(row.size)});
    for (const CpmFile &f : cpm->files)
        reader.push_back({(f.user ? std::to_string(f.user) + ":" : "") + f.name, f.kilobytes(cpm->geometry)});
    EXPECT_EQ(ours, reader);
    EXPECT_EQ(disk->dirEntries()->back().size, cat.free);
    // Reading the disk changed nothing.
    std::vector<uint8_t> after;
    ASSERT_TRUE(disk->encodeEDsk(after));
    EXPECT_EQ(before, after);
    EXPECT_EQ(disk->handle()->dirty, 0);
    EXPECT_TRUE(plus3.saves.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Plus3Family, CatOnThePlus3,
    ::testing::Values(CatCase{"zphZXSpectrumPlus3", kPlus3Rom, false}, CatCase{"zphZXSpectrumPlus3", kPlus3Rom, true},
                      CatCase{"zphZxSpectrumPlus3v41", "roms/ZXSpectrumPlus3.4.1-0.rom", true},
                      CatCase{"zphZxSpectrumPlus3E", "roms/+3e/ZXSpectrumPlus3e.0.rom", true}),
    [](const auto &info) {
        return std::string(info.param.model) + (info.param.madeDisk ? "_MadeDisk" : "_TestDsk");
    });

// Each of the seven blank layouts, made by us, is a disk the +3 reads: CAT
// of the empty disk shows the free space the CP/M reader works out from it.
class BlankLayoutOnThePlus3 : public ::testing::TestWithParam<int> {};

TEST_P(BlankLayoutOnThePlus3, CatShowsItsFreeSpace) {
    ZPH_REQUIRE_SHARED(sharedFile(kPlus3Rom));
    const int tag = GetParam();
    TempFolder folder("layout");
    const bool eighty = tag >= 6;
    std::shared_ptr<zphDskDecoder> disk =
        eighty ? zphDskDecoder::new80Track(folder / "blank.dsk") : zphDskDecoder::new40Track(folder / "blank.dsk");
    ASSERT_TRUE(disk && disk->formatWithTag(tag));
    auto cpm = cpmDirectoryOf(*disk);
    ASSERT_TRUE(cpm);
    EXPECT_TRUE(cpm->files.empty());
    Plus3 plus3;
    plus3.insertA(disk);
    ASSERT_TRUE(plus3.toBasic()) << plus3.screen();
    plus3.line("cat\n");
    ASSERT_TRUE(plus3.waitFor("K free", 500)) << plus3.screen();
    const Cat cat = parseCat(plus3.screen());
    EXPECT_TRUE(cat.files.empty()) << plus3.screen();
    EXPECT_EQ(cat.free, int(cpm->freeKilobytes())) << plus3.screen();
}

INSTANTIATE_TEST_SUITE_P(SevenLayouts, BlankLayoutOnThePlus3, ::testing::Range(1, 8));

// Drive B is units 1 and 3: with the drive switched on, CAT "b:" lists its
// disk, and drive A's empty units stay out of it.
TEST(Plus3Disk, CatOfDriveBReadsUnitsOneAndThree) {
    ZPH_REQUIRE_SHARED(sharedFile(kPlus3Rom));
    TempFolder folder("driveb");
    std::shared_ptr<zphDskDecoder> disk = diskWithFiles(folder / "b.dsk");
    ASSERT_TRUE(disk);
    Plus3 plus3;
    plus3.machine()->enableDrive(1);
    plus3.machine()->enableDrive(3);
    plus3.machine()->insertDisk(disk, 1);
    plus3.machine()->insertDisk(disk, 3);
    ASSERT_TRUE(plus3.toBasic()) << plus3.screen();
    plus3.line("cat \"b:\"\n");
    ASSERT_TRUE(plus3.waitFor("K free", 500)) << plus3.screen();
    const Cat cat = parseCat(plus3.screen());
    EXPECT_EQ(cat.files.size(), 5u) << plus3.screen();
    EXPECT_EQ(cat.free, 124) << plus3.screen();
}

// An image no reader takes loads as a disk without tracks: CAT fails with a
// disk error, and the machine still takes lines afterwards.
TEST(Plus3Disk, DamagedImageGivesADiskErrorAndTheMachineGoesOn) {
    ZPH_REQUIRE_SHARED(sharedFile(kPlus3Rom));
    TempFolder folder("damaged");
    {
        std::vector<uint8_t> bytes(4096, 0x41);
        std::memcpy(bytes.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
        bytes[48] = 40;
        bytes[49] = 1;
        for (int t = 0; t < 40; ++t) bytes[52 + t] = 0x13;   // tracks the file does not hold
        std::ofstream(folder / "damaged.dsk", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(folder / "damaged.dsk");
    ASSERT_EQ(disk->handle()->tracksN, 0);

    Plus3 plus3;
    plus3.insertA(disk);
    ASSERT_TRUE(plus3.toBasic()) << plus3.screen();
    plus3.line("cat\n");
    // The +3 asks what to do about a failing drive; cancel.
    ASSERT_TRUE(plus3.waitFor("Retry", 3000)) << plus3.screen();
    EXPECT_NE(plus3.screen().find("Drive A: track 0"), std::string::npos) << plus3.screen();
    plus3.type("c", 100);
    const std::string report = plus3.screen();
    EXPECT_NE(report.find("Missing address mark, 0:1"), std::string::npos) << report;
    EXPECT_EQ(report.find("K free"), std::string::npos) << report;
    plus3.line("print 2+2\n");
    EXPECT_NE(plus3.screen().find("\n4 "), std::string::npos) << plus3.screen();
    EXPECT_EQ(disk->handle()->dirty, 0);
}

}  // namespace
