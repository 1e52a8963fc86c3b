// The +3 writing disks, end to end: a new disk formatted and written by
// BASIC and read back by a fresh machine from the saved image; the image
// written 64 frames after the last write, on eject, pause and power-off; a
// save that fails reported and kept for later, with nothing lost; an image
// replaced meanwhile not written over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>

#include "plus3_disk.h"

namespace {

using namespace zphtest;

const char kPlus3Rom[] = "roms/ZXSpectrumPlus3.4.0-0.rom";
const char kProgram[] = "10 print \"ZEPHYRINE\"\n";

// What identifies one version of a file: it is replaced whole on each save.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    int64_t size = 0;
    int64_t mtime = 0;
    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_ino, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Watches a disk frame by frame: the frames in which the controller wrote it
// (its countdown restarted) and those in which its image file changed.
class DiskWatch {
public:
    DiskWatch(Plus3 &plus3, zphDskDecoder &disk) : plus3_(plus3), disk_(disk), stamp_(stampOf(disk.path())) {}

    // One frame; then notes a write and a change of the file.
    void frame() {
        plus3_.frames(1);
        const uint64_t at = plus3_.runner().frames() - 1;
        const uint8_t dirty = disk_.handle()->dirty;
        if (dirty != 0 && dirty + 1 != dirty_) lastWrite = int64_t(at);
        dirty_ = dirty;
        const FileStamp now = stampOf(disk_.path());
        if (!(now == stamp_)) fileChanges.push_back(at);
        stamp_ = now;
    }
    // Runs frames until `done` or `maxFrames`; true when done.
    template <typename F> bool until(F done, int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            frame();
        }
        return done();
    }
    // Types a line and runs until the editor reports "OK" for it.
    bool command(const std::string &text, int maxFrames) {
        plus3_.runner().queueKeys(spell("\n"), plus3_.runner().frames());
        while (plus3_.runner().keysPending()) frame();
        for (int i = 0; i < 50; ++i) frame();
        plus3_.runner().queueKeys(spell(text), plus3_.runner().frames());
        while (plus3_.runner().keysPending()) frame();
        return until([&] { return plus3_.screen().find(" OK,") != std::string::npos; }, maxFrames);
    }
    // Types kProgram and saves it as "test".
    bool saveProgram() {
        command(kProgram, 50);
        return command("save \"test\"\n", 1000);
    }

    int64_t lastWrite = -1;
    std::vector<uint64_t> fileChanges;

private:
    Plus3 &plus3_;
    zphDskDecoder &disk_;
    FileStamp stamp_;
    uint8_t dirty_ = 0;
};

// Whether a line of the screen reads `text` (trailing blanks aside).
bool showsLine(const std::string &screen, const std::string &text) {
    std::istringstream lines(screen);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line == text) return true;
    }
    return false;
}

std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The file "TEST" as the CP/M reader finds it on the image at `path`.
std::optional<CpmFile> savedTest(const std::string &path) {
    auto disk = zphDskDecoder::loadDisk(path);
    auto dir = cpmDirectoryOf(*disk);
    if (!dir) return std::nullopt;
    for (const CpmFile &f : dir->files)
        if (f.user == 0 && f.name == "TEST") return f;
    return std::nullopt;
}

// A fresh +3 with the image at `path` in drive A: LOAD "test" and RUN.
std::string loadAndRun(const std::string &path) {
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(path);
    Plus3 plus3;
    plus3.insertA(disk);
    if (!plus3.toBasic()) return "no +3 BASIC: " + plus3.screen();
    plus3.line("load \"test\"\n", 400);
    plus3.line("run\n", 50);
    return plus3.screen();
}

TEST(Plus3DiskWrites, FormatSaveAndLoadBackOnAFreshMachine) {
    ZPH_REQUIRE_SHARED(sharedFile(kPlus3Rom));
    TempFolder folder("format");
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::new40Track(folder / "new.dsk");
    ASSERT_TRUE(disk);
    Plus3 plus3;
    plus3.insertA(disk);
    ASSERT_TRUE(plus3.toBasic()) << plus3.screen();
    DiskWatch watch(plus3, *disk);

    ASSERT_TRUE(watch.command("format \"a:\"\n", 6000)) << plus3.screen();
    zphDskS *record = disk->handle();
    for (unsigned c = 0; c < 40; ++c) {
        ASSERT_NE(record->tracks[c], nullptr) << c;
        EXPECT_EQ(record->tracks[c]->nsector, 9) << c;
    }
    watch.command(kProgram, 50);
    ASSERT_TRUE(watch.command("save \"test\"\n", 1000)) << plus3.screen();
    ASSERT_GE(watch.lastWrite, 0);

    // The image is written exactly 64 frames after the last write, not before.
    const size_t savesBefore = plus3.saves.size();
    const size_t changesBefore = watch.fileChanges.size();
    ASSERT_TRUE(watch.until([&] { return int64_t(plus3.runner().frames()) > watch.lastWrite + 80; }, 200));
    ASSERT_EQ(plus3.saves.size(), savesBefore + 1);
    const SaveRecord &save = plus3.saves.back();
    EXPECT_TRUE(save.ok);
    EXPECT_EQ(save.path, folder / "new.dsk");
    EXPECT_TRUE(save.unit == 0 || save.unit == 2) << save.unit;
    EXPECT_EQ(int64_t(save.frame), watch.lastWrite + 64);
    ASSERT_EQ(watch.fileChanges.size(), changesBefore + 1);
    EXPECT_EQ(int64_t(watch.fileChanges.back()), watch.lastWrite + 64);
    EXPECT_EQ(record->dirty, 0);

    // The saved file holds the program, as the CP/M reader and our listing see it.
    auto test = savedTest(folder / "new.dsk");
    ASSERT_TRUE(test);
    EXPECT_EQ(test->blocks, 1u);
    bool listed = false;
    for (const zphDskDirEntry &row : *disk->dirEntries()) listed |= row.filename == "TEST" && row.size == 1;
    EXPECT_TRUE(listed);

    const std::string shown = loadAndRun(folder / "new.dsk");
    EXPECT_TRUE(showsLine(shown, "ZEPHYRINE")) << shown;
}

// Ways a written disk leaves the machine or the machine stops: each saves
// the image at once, though the 64 frames have not passed.
TEST(Plus3DiskWrites, EjectPauseAndPowerOffSaveAWrittenDisk) {
    ZPH_REQUIRE_SHARED(sharedFile(kPlus3Rom));
    TempFolder folder("flush");
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::new40Track(folder / "disk.dsk");
    ASSERT_TRUE(disk && disk->formatStandard());
    Plus3 plus3;
    plus3.insertA(disk);
    ASSERT_TRUE(plus3.toBasic()) << plus3.screen();
    DiskWatch watch(plus3, *disk);
    watch.command(kProgram, 50);

    struct Case {
        const char *what;
        std::function<void()> act;
    };
    const std::vector<Case> cases{
        {"eject", [&] { plus3.insertA(nullptr); }},
        {"pause", [&] { plus3.machine()->setPaused(true); }},
        {"power off", [&] { plus3.machine()->setRunning(false); }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "file" + std::to_string(n++);
        ASSERT_TRUE(watch.command("save \"" + name + "\"\n", 1000)) << plus3.screen();
        const int64_t write = watch.lastWrite;
        ASSERT_TRUE(watch.until([&] { return int64_t(plus3.runner().frames()) >= write + 11; }, 64));
        ASSERT_LT(int64_t(plus3.runner().frames()), write + 64) << "the command took too long to test this";
        const size_t before = plus3.saves.size();
        ASSERT_NE(disk->handle()->dirty, 0);
        c.act();
        ASSERT_EQ(plus3.saves.size(), before + 1);
        EXPECT_TRUE(plus3.saves.back().ok);
        EXPECT_EQ(disk->handle()->dirty, 0);
        // The file holds the new file.
        auto saved = zphDskDecoder::loadDisk(folder / "disk.dsk");
        bool found = false;
        for (const zphDskDirEntry &row : *saved->dirEntries()) found |= row.filename == upper(name);
        EXPECT_TRUE(found);
        // Back to work for the next case.
        if (std::string(c.what) == "eject") plus3.insertA(disk);
        if (std::string(c.what) == "pause") plus3.machine()->setPaused(false);
        watch.frame();
    }
}

// An image whose folder cannot be written: each save fails and says so, the
// disk stays dirty and is tried again, the machine still reads what it
// wrote, and a later save to a good path writes it all.
TEST(Plus3DiskWrites, FailedSaveIsReportedAndNothingIsLost) {
    ZPH_REQUIRE_SHARED(sharedFile(kPlus3Rom));
    TempFolder folder("readonly");
    std::ofstream(folder / "plain") << "a file, not a folder";
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::new40Track(folder / "good.dsk");
    ASSERT_TRUE(disk && disk->formatStandard());
    const std::string bad = folder / "plain/disk.dsk";
    disk->setPath(bad);
    Plus3 plus3;
    plus3.insertA(disk);
    ASSERT_TRUE(plus3.toBasic()) << plus3.screen();
    DiskWatch watch(plus3, *disk);
    ASSERT_TRUE(watch.saveProgram()) << plus3.screen();
    const int64_t write = watch.lastWrite;
    ASSERT_TRUE(watch.until([&] { return int64_t(plus3.runner().frames()) > write + 64 * 2 + 5; }, 300));

    // Reported at 64 frames, and again 64 frames later.
    ASSERT_GE(plus3.saves.size(), 2u);
    EXPECT_FALSE(plus3.saves[0].ok);
    EXPECT_EQ(plus3.saves[0].path, bad);
    EXPECT_EQ(int64_t(plus3.saves[0].frame), write + 64);
    EXPECT_FALSE(plus3.saves[1].ok);
    EXPECT_EQ(plus3.saves[1].frame, plus3.saves[0].frame + 64);
    EXPECT_NE(disk->handle()->dirty, 0);
    EXPECT_FALSE(std::filesystem::exists(bad));

    // The machine reads back what it wrote, over another program.
    watch.command("10 print \"OTHER\"\n", 50);
    watch.command("load \"test\"\n", 400);
    plus3.line("run\n", 50);
    EXPECT_TRUE(showsLine(plus3.screen(), "ZEPHYRINE")) << plus3.screen();

    // A flush to a folder that is gone fails too; to a good path it writes.
    std::filesystem::create_directories(folder.path() / "gone");
    std::filesystem::remove(folder.path() / "gone");
    disk->setPath(folder / "gone/disk.dsk");
    const size_t before = plus3.saves.size();
    EXPECT_FALSE(plus3.machine()->flushDisks());
    ASSERT_GT(plus3.saves.size(), before);
    EXPECT_FALSE(plus3.saves.back().ok);
    EXPECT_NE(disk->handle()->dirty, 0);

    disk->setPath(folder / "good.dsk");
    EXPECT_TRUE(plus3.machine()->flushDisks());
    EXPECT_TRUE(plus3.saves.back().ok);
    EXPECT_EQ(disk->handle()->dirty, 0);
    ASSERT_TRUE(savedTest(folder / "good.dsk"));
    const std::string shown = loadAndRun(folder / "good.dsk");
    EXPECT_TRUE(showsLine(shown, "ZEPHYRINE")) << shown;
}

}  // namespace

namespace {

// While the +3 runs, its image is replaced by a link to another file: the
// write-back leaves both alone, says so, keeps what the machine wrote, and
// writes it where the user then saves the disk.
TEST(Plus3DiskWrites, AnImageReplacedWhileTheMachineRunsIsNotWrittenOver) {
    ZPH_REQUIRE_SHARED(sharedFile(kPlus3Rom));
    TempFolder folder("replaced");
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::new40Track(folder / "w.dsk");
    ASSERT_TRUE(disk && disk->formatStandard());
    const std::string other = folder / "other.txt";
    std::ofstream(other) << "the user's own file";
    Plus3 plus3;
    plus3.insertA(disk);
    ASSERT_TRUE(plus3.toBasic()) << plus3.screen();
    DiskWatch watch(plus3, *disk);
    ASSERT_TRUE(watch.saveProgram()) << plus3.screen();
    ASSERT_NE(disk->handle()->dirty, 0) << "the write-back is still to come";

    std::filesystem::remove(folder / "w.dsk");
    std::filesystem::create_symlink(other, folder / "w.dsk");
    const size_t before = plus3.saves.size();
    ASSERT_TRUE(watch.until([&] { return plus3.saves.size() > before; }, 100));
    EXPECT_FALSE(plus3.saves.back().ok);
    EXPECT_TRUE(disk->fileChanged());
    EXPECT_NE(disk->handle()->dirty, 0);
    std::stringstream text;
    text << std::ifstream(other).rdbuf();
    EXPECT_EQ(text.str(), "the user's own file");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "w.dsk"));
    EXPECT_FALSE(plus3.machine()->flushDisks());

    disk->setPath(folder / "kept.dsk");
    EXPECT_TRUE(plus3.machine()->flushDisks());
    EXPECT_EQ(disk->handle()->dirty, 0);
    const std::string shown = loadAndRun(folder / "kept.dsk");
    EXPECT_TRUE(showsLine(shown, "ZEPHYRINE")) << shown;
}

}  // namespace
