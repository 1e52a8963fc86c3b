// Saving media files: read-only files, symbolic links (dangling ones too) and
// the temporary files a killed save leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
