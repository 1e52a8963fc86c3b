// Snapshot files read from disk: only regular files of a snapshot's size,
// each refusal with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.h"
#include "shared_data.h"
#include "media/snap/zphSNADecoder.h"
#include "media/snap/zphSnapshotFile.h"
#include "snap_records.h"
#include "media/file/zphFileIO.h"

using namespace snaptest;

namespace fs = std::filesystem;

TEST(SnapshotFiles, ReadFromDiskOrRefusedWithTheReason) {
    const fs::path plus3 = zphtest::sharedFile("testdata/media/libspectrum/plus3.z80");
    ZPH_REQUIRE_SHARED(plus3);
    const zphtest::TempFolder scratch("snapfiles");
    const fs::path &dir = scratch.path();
    auto write = [](const fs::path &p, const std::vector<uint8_t> &b) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()),
                                                 static_cast<std::streamsize>(b.size()));
    };
    std::vector<uint8_t> z80 = zphtest::readFile(plus3);
    std::vector<uint8_t> sna(zphSNADecoder::k48kSize, 0);
    sna[23] = 0x00;
    sna[24] = 0x80;  // SP 0x8000
    struct Case {
        const char *name;
        const char *file;
        std::function<void(const fs::path &)> make;
        const char *message;  // null: it reads
    };
    const Case cases[] = {
        {"sound Z80", "plus3.z80", [&](const fs::path &p) { write(p, z80); }, nullptr},
        {"sound SNA", "sound.sna", [&](const fs::path &p) { write(p, sna); }, nullptr},
        {"empty", "empty.sna", [&](const fs::path &p) { write(p, {}); }, "the file is empty"},
        {"truncated SNA", "cut.sna",
         [&](const fs::path &p) { write(p, std::vector<uint8_t>(sna.begin(), sna.begin() + 30000)); },
         "length is not one of an SNA"},
        {"truncated Z80", "cut.z80",
         [&](const fs::path &p) { write(p, std::vector<uint8_t>(z80.begin(), z80.begin() + z80.size() / 2)); }, ""},
        {"FIFO", "fifo.z80", [](const fs::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "it is not a regular file"},
        {"/dev/zero", "zero.sna", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); },
         "it is not a regular file"},
        {"folder", "folder.z80", [](const fs::path &p) { fs::create_directory(p); }, "it is a folder"},
        {"over the limit", "huge.z80",
         [](const fs::path &p) {
             std::ofstream(p).close();
             fs::resize_file(p, kZphSnapshotFileLimit + 1);
         },
         "it is larger than 1 MiB"},
        {"other extension", "plus3.bin", [&](const fs::path &p) { write(p, z80); }, "neither .sna nor .z80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.file;
        c.make(file);
        std::string message;
        const auto snapshot = zphImportSnapshotFile(modelPlus3(), file.string(), nullptr, &message);
        if (!c.message) {
            EXPECT_TRUE(snapshot) << message;
        } else {
            EXPECT_FALSE(snapshot);
            EXPECT_FALSE(message.empty());
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
    // Written back atomically, and read again.
    const auto snapshot = zphImportSnapshotFile(modelPlus3(), (dir / "plus3.z80").string(), nullptr);
    ASSERT_TRUE(snapshot);
    std::string message;
    ASSERT_TRUE(zphExportSnapshotFile(*snapshot, (dir / "again.z80").string(), &message)) << message;
    EXPECT_TRUE(zphImportSnapshotFile(modelPlus3(), (dir / "again.z80").string(), nullptr));
}
