// Saving media files: read-only files, symbolic links (dangling ones too),
// the temporary files a killed save leaves behind, and files that another
// program replaced or changed since they were read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "media/disk/zphDskDecoder.h"
#include "shared_data.h"
#include "media/file/zphFileIO.h"
#include "tape_support.h"

using namespace tapetest;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> programTape() { return concat({headerBlock(0, "saved", 4, 10, 4), dataBlock(4)}); }

std::vector<std::string> namesIn(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Tests run as root, which may write any file: the owner's write bit decides.
TEST(MediaSaves, AFileItsOwnerMayNotWriteIsNeverReplaced) {
    ScratchDir dir;
    const auto bytes = programTape();
    const std::string path = dir.write("locked.tap", bytes);
    fs::permissions(path, fs::perms(0444));
    EXPECT_TRUE(zphFileIsReadOnly(path));

    zphTAPDecoder tape;
    ASSERT_TRUE(tape.load(path));
    EXPECT_EQ(tape.loadError(), "");
    tape.setWriteProtected(false);
    EXPECT_TRUE(tape.writeProtected());
    EXPECT_FALSE(tape.startRec());
    EXPECT_FALSE(tape.saveFile());

    std::string error;
    EXPECT_FALSE(zphWriteFileAtomically(path, std::vector<uint8_t>{1, 2}, error));
    EXPECT_EQ(error, "the file is read-only");
    // Nor through a link.
    fs::create_symlink(path, dir.file("link.tap"));
    EXPECT_FALSE(zphWriteFileAtomically(dir.file("link.tap").string(), std::vector<uint8_t>{1, 2}, error));
    EXPECT_EQ(zphtest::readFile(path), bytes);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0444));

    // A disk image the same way, even when a writable disk is asked for.
    const std::string image = dir.file("locked.dsk").string();
    auto made = zphDskDecoder::new40Track(image);
    ASSERT_TRUE(made && made->formatStandard());
    const auto saved = zphtest::readFile(image);
    fs::permissions(image, fs::perms(0444));
    auto disk = zphDskDecoder::loadDisk(image);
    EXPECT_EQ(disk->loadError(), "");
    EXPECT_TRUE(disk->fileReadOnly());
    disk->setWriteProtected(false);
    EXPECT_TRUE(disk->handle()->writeProtect);
    EXPECT_FALSE(disk->saveEDsk());
    EXPECT_EQ(disk->saveError(), "the file is read-only");
    EXPECT_EQ(zphtest::readFile(image), saved);
    EXPECT_EQ(namesIn(dir.file("")), (std::vector<std::string>{"link.tap", "locked.dsk", "locked.tap"}));
}

TEST(MediaSaves, ALinkIsFollowedEvenWhenItDangles) {
    ScratchDir dir;
    const std::vector<uint8_t> bytes{7, 8, 9};
    fs::create_directory(dir.file("sub"));
    // A relative link to a file that does not exist yet, and a link to that link.
    fs::create_symlink("sub/target.tap", dir.file("link.tap"));
    fs::create_symlink("link.tap", dir.file("chain.tap"));
    std::string error;
    ASSERT_TRUE(zphWriteFileAtomically(dir.file("chain.tap").string(), bytes, error)) << error;
    EXPECT_EQ(zphtest::readFile(dir.file("sub/target.tap")), bytes);
    EXPECT_TRUE(fs::is_symlink(dir.file("link.tap")));
    EXPECT_TRUE(fs::is_symlink(dir.file("chain.tap")));
    EXPECT_EQ(fs::read_symlink(dir.file("link.tap")), fs::path("sub/target.tap"));
    // Written again through the first link, the target is replaced.
    ASSERT_TRUE(zphWriteFileAtomically(dir.file("link.tap").string(), std::vector<uint8_t>{1}, error)) << error;
    EXPECT_EQ(zphtest::readFile(dir.file("sub/target.tap")), std::vector<uint8_t>{1});
    EXPECT_EQ(namesIn(dir.file("sub")), std::vector<std::string>{"target.tap"});

    // A loop of links names no file.
    fs::create_symlink("b.tap", dir.file("a.tap"));
    fs::create_symlink("a.tap", dir.file("b.tap"));
    EXPECT_FALSE(zphWriteFileAtomically(dir.file("a.tap").string(), bytes, error));
    EXPECT_EQ(error, "too many levels of symbolic links");
}

TEST(MediaSaves, TemporaryFilesOfAKilledSaveGoAtTheNextSaveOfTheFile) {
    ScratchDir dir;
    // The id of a process that has ended.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(::getppid());
    for (const std::string &name : {".t.tap.zph-tmp-" + dead + "-0", ".t.tap.zph-tmp-" + dead + "-12",
                                    ".t.tap.zph-tmp-" + alive + "-0", ".other.tap.zph-tmp-" + dead + "-0"})
        dir.write(name, {1, 2, 3});
    const std::string path = dir.write("t.tap", programTape());
    zphTAPDecoder tape;
    ASSERT_TRUE(tape.load(path));
    ASSERT_TRUE(tape.saveFile());
    // Those of a process still running may be a save in progress; another file's are its own.
    EXPECT_EQ(namesIn(dir.file("")), (std::vector<std::string>{".other.tap.zph-tmp-" + dead + "-0",
                                                                ".t.tap.zph-tmp-" + alive + "-0", "t.tap"}));
    EXPECT_EQ(zphtest::readFile(path), programTape());
}

// A disk is written back only to the file it was read from, as it was read
// or last written: a file that another program replaced (by a link to
// another file or a new file under the name), changed, truncated or removed
// is left alone, and so is the file a planted link points at.
TEST(MediaSaves, ADiskIsWrittenBackOnlyToTheFileItRead) {
    struct Case {
        const char *what;
        void (*meddle)(const fs::path &image, const fs::path &other);
    };
    const Case cases[] = {
        {"replaced by a link to another file",
         [](const fs::path &image, const fs::path &other) {
             fs::remove(image);
             fs::create_symlink(other, image);
         }},
        {"replaced by a new file",
         [](const fs::path &image, const fs::path &other) {
             fs::copy_file(image, other.string() + ".new");
             fs::rename(other.string() + ".new", image);
         }},
        {"changed in place",
         [](const fs::path &image, const fs::path &) {
             std::vector<uint8_t> bytes = zphtest::readFile(image);
             bytes[300] ^= 0xFF;
             // Rewritten in place as an editor may: the same file, the same size.
             std::ofstream(image, std::ios::binary | std::ios::in | std::ios::out)
                 .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
             fs::last_write_time(image, fs::last_write_time(image) + std::chrono::seconds(1));
         }},
        {"truncated", [](const fs::path &image, const fs::path &) { fs::resize_file(image, 1000); }},
        {"removed", [](const fs::path &image, const fs::path &) { fs::remove(image); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const fs::path image = dir.file("w.dsk"), other = dir.file("other.bin");
        auto made = zphDskDecoder::new40Track(image.string());
        ASSERT_TRUE(made && made->formatStandard());
        const std::vector<uint8_t> precious{'k', 'e', 'e', 'p'};
        std::ofstream(other, std::ios::binary).write(reinterpret_cast<const char *>(precious.data()), 4);

        auto disk = zphDskDecoder::loadDisk(image.string());
        ASSERT_EQ(disk->loadError(), "");
        disk->setWriteProtected(false);
        // Its own saves go on replacing it.
        ASSERT_TRUE(disk->saveEDsk()) << disk->saveError();
        ASSERT_TRUE(disk->saveEDsk()) << disk->saveError();

        c.meddle(image, other);
        const bool existed = fs::exists(fs::symlink_status(image));
        const std::vector<uint8_t> before = existed ? zphtest::readFile(image) : std::vector<uint8_t>{};
        EXPECT_FALSE(disk->saveEDsk());
        EXPECT_TRUE(disk->fileChanged());
        EXPECT_EQ(disk->saveError(), kZphFileChangedMessage);
        EXPECT_EQ(zphtest::readFile(other), precious);
        EXPECT_EQ(fs::exists(fs::symlink_status(image)), existed);
        if (existed) {
            EXPECT_EQ(zphtest::readFile(image), before);
        }
        EXPECT_EQ(disk->handle()->tracksN, 44) << "the machine's disk is kept";

        // Saved elsewhere, it is written there, and from then on kept there.
        disk->setPath(dir.file("elsewhere.dsk").string());
        EXPECT_FALSE(disk->fileChanged());
        ASSERT_TRUE(disk->saveEDsk()) << disk->saveError();
        EXPECT_EQ(zphDskDecoder::loadDisk(dir.file("elsewhere.dsk").string())->handle()->tracksN, 44);
        EXPECT_TRUE(disk->saveEDsk()) << disk->saveError();
    }
}
