// The +3 with disks, end to end: CAT lists what a CP/M reader finds on the
// image; a damaged image gives a disk error and the machine goes on.
#include <gtest/gtest.h>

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

TEST(Plus3Disk, CatListsWhatTheCpmReaderReads) {
    ZPH_REQUIRE_SHARED(sharedFile(kPlus3Rom));
    ZPH_REQUIRE_SHARED(testDsk());
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(testDsk().string());
    auto cpm = cpmDirectoryOf(*disk);
    ASSERT_TRUE(cpm);
    ASSERT_FALSE(cpm->files.empty());

    Plus3 plus3;
    plus3.insertA(disk);
    ASSERT_TRUE(plus3.toBasic()) << plus3.screen();
    plus3.line("cat\n");
    ASSERT_TRUE(plus3.waitFor("K free", 500)) << plus3.screen();
    const Cat cat = parseCat(plus3.screen());
    EXPECT_EQ(cat.files, expectedCat(*cpm)) << plus3.screen();
    EXPECT_EQ(cat.free, int(cpm->freeKilobytes())) << plus3.screen();

    // Our own listing: the same files with the same sizes.
    std::vector<CatLine> ours;
    for (const zphDskDirEntry &row : *disk->dirEntries())
        if (row.hasSize && row.filename != "Total size:" && row.filename != "Free:")
            ours.push_back({row.filename, unsigned(row.size)});
    EXPECT_EQ(ours, cat.files);
    EXPECT_EQ(disk->dirEntries()->back().size, cat.free);
    // Reading the disk wrote nothing.
    EXPECT_EQ(disk->handle()->dirty, 0);
    EXPECT_TRUE(plus3.saves.empty());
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
