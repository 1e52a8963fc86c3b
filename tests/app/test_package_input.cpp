// Machine packages as a hostile or careless hand leaves them: JSON nested
// far deeper than the program's own (refused with a message, the process
// goes on), entries the program does not use (symbolic links, FIFOs,
// folders many levels deep) kept across saves, and a package too large or
// too deep to read whole, which is never saved with less than it had.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/zphArchitecture.h"
#include "app/zphMachineFile.h"
#include "media/gzip/zphGzip.h"
#include "shared_data.h"
#include "spectrum/zphJsonText.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphRomLoader.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::vector<uint8_t> gz(const std::string &text) {
    return *GZIP::gzip(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

// Writes all the openers and then all the closers with nothing between: nested(3) is "[[[]]]".
// With an object opener such as {"k": the innermost key gets no value, so that text is not valid
// JSON even apart from its depth.
std::string nested(size_t depth, const std::string &open = "[", const std::string &close = "]") {
    std::string text;
    text.reserve(depth * (open.size() + close.size()));
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A test here starts with a sound 48K package of its own in a temporary folder, saved and closed,
// and then damages it or adds to it (or to a copy) on disk before opening it.
struct PackageFixture : ::testing::Test {
    void SetUp() override {
        const auto roms = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
        ZPH_REQUIRE_SHARED(roms);
        zphSetRomFolder(roms.parent_path().string());
        zphDocumentController::shared().setFactory([] { return std::make_shared<zphArchitecture>(); });
        auto doc = zphArchitecture::newArchitecture({0, 0, 1});
        ASSERT_TRUE(doc);
        doc->machine()->setRunning(true);
        std::string error;
        ASSERT_TRUE(doc->saveToURL(package.string(), &error)) << error;
        doc->close();
    }
    // Null means that the package was refused or that the document is of another type; the cast
    // passes a null through. The error text is copied out in both outcomes, so a caller can read
    // it after a failure.
    std::shared_ptr<zphArchitecture> open(std::string *error = nullptr) {
        auto opened = zphDocumentController::shared().openDocument(package.string());
        if (error) *error = opened.error;
        return std::dynamic_pointer_cast<zphArchitecture>(opened.document);
    }
    // Declared before the path below, because members are initialised in the order of declaration
    // and that path is built from folder.path().
    zphtest::TempFolder folder{"package"};
    const fs::path package = folder.path() / "48k.zphmachine";
};

}  // namespace

TEST(JsonText, NestingIsBoundedBeforeParsing) {
    struct Case {
        const char *name;
        std::string text;
        size_t depth;
        bool parses;
    };
    // Depth is the deepest level open at once, not the number of brackets. In the second row the
    // object is 1, its array 2, the object in that 3 and the empty array 4; the last {} only
    // reaches 2. In the third row brackets inside strings count for nothing and \" does not end a
    // string, which leaves the outer object and one array: 2.
    const Case cases[] = {
        {"a number", "5", 0, true},
        {"objects and arrays", R"({"a": [1, {"b": []}], "c": {}})", 4, true},
        {"brackets inside strings", R"({"a": "[[[{{{", "b\"[": ["\\", "]]]"]})", 2, true},
        {"the deepest read", nested(kZphJsonMaxDepth), kZphJsonMaxDepth, true},
        {"one deeper", nested(kZphJsonMaxDepth + 1), kZphJsonMaxDepth + 1, false},
        {"arrays 100,000 deep", nested(100000), 100000, false},
        {"objects 100,000 deep, unclosed", [] {
             std::string t;
             for (int i = 0; i < 100000; ++i) t += "{\"a\":";
             return t;
         }(), 100000, false},
        {"not JSON", "{\"a\": ", 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zphJsonDepth(c.text), c.depth);
        std::string why;
        const json j = zphParseJson(c.text, &why);
        EXPECT_EQ(!j.is_discarded(), c.parses) << why;
        if (c.depth > kZphJsonMaxDepth) {
            EXPECT_EQ(why, "it nests deeper than 100 levels");
        }
    }
}

TEST_F(PackageFixture, DeeplyNestedPackagesAreRefusedAndTheProcessGoesOn) {
    // Left open inside "properties", so that a row can add a key there and close both objects with
    // }}, or close "properties" first and nest something beside it.
    const std::string head = R"({"version": {"major": 1, "minor": 0}, "properties": {"architecture": "Zx Spectrum", )"
                             R"("model": "Zx Spectrum", "submodel": "Zx Spectrum 48k")";
    struct Case {
        const char *name;
        std::string text;
    };
    // The last row is the edge: the limit's 100 arrays sit inside the outer object, which makes
    // 101 levels, one too many.
    const Case cases[] = {
        {"properties nest arrays 100,000 deep", head + ", \"deep\": " + nested(100000) + "}}"},
        {"the key map a deep object", head + ", \"keyboard\": " + nested(100000, "{\"k\":", "}") + "}}"},
        {"the state nests deep", head + "}, \"snap\": {\"cpu\": " + nested(200000) + "}}"},
        {"deep beside the properties", head + "}, \"x\": " + nested(kZphJsonMaxDepth) + "}"},
    };
    // Kept before the first overwrite and put back after the loop, so that the last open meets a
    // sound file in the same process.
    const std::vector<uint8_t> good = zphtest::readFile(package / "machine");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> packed = gz(c.text);
        // Long runs of the same bytes pack very tightly: the second row unpacks to over 600,000
        // bytes, so the size on disk gives no warning of the depth.
        EXPECT_LT(packed.size(), 4096u) << "a small file";
        folder.write(package.filename() / "machine", packed);
        std::string error;
        EXPECT_FALSE(open(&error));
        EXPECT_NE(error.find("does not load: it nests deeper than 100 levels"), std::string::npos) << error;
    }
    folder.write(package.filename() / "machine", good);
    auto doc = open();
    ASSERT_TRUE(doc) << "the same process opens a sound package after them";
    EXPECT_EQ(doc->properties()["submodel"], "Zx Spectrum 48k");
    doc->close();
}

TEST_F(PackageFixture, EntriesTheProgramDoesNotUseSurviveSaves) {
    // A second package whose "snap" is a link, not a folder: a folder of
    // that name is made, the link is kept beside it.
    const fs::path second = folder.path() / "odd.zphmachine";
    fs::copy(package, second, fs::copy_options::recursive);
    fs::remove_all(second / "snap");
    fs::create_symlink("machine", second / "snap");

    // Links into and out of the package, one dangling; a FIFO; a file twelve
    // folders down.
    fs::create_symlink("../machine", package / "snap" / "to machine");
    fs::create_symlink("/nowhere/at/all", package / "dangling");
    fs::create_directory(package / "extra");
    // Opening a FIFO to read waits for a writer, so a load that treated it as a plain file would
    // hang here.
    ASSERT_EQ(::mkfifo((package / "extra" / "pipe").c_str(), 0600), 0);
    fs::path deep = package;
    for (int i = 0; i < 12; ++i) deep /= "level" + std::to_string(i);
    fs::create_directories(deep);
    std::ofstream(deep / "note.txt") << "twelve folders down";
    struct stat pipe {};
    ASSERT_EQ(::lstat((package / "extra" / "pipe").c_str(), &pipe), 0);

    // The second round opens what the first one wrote: the entries must survive being carried over
    // twice, and the link set aside as "snap.kept" must not be set aside again.
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        auto odd = std::dynamic_pointer_cast<zphArchitecture>(
            zphDocumentController::shared().openDocument(second.string()).document);
        ASSERT_TRUE(odd);
        ASSERT_TRUE(odd->saveMain());
        odd->close();
        // symlink_status looks at the entry itself; a plain is_directory would follow a link to a
        // folder and pass.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(second / "snap")));
        EXPECT_EQ(fs::read_symlink(second / "snap.kept"), "machine");
        EXPECT_FALSE(fs::exists(fs::symlink_status(second / "snap.kept.1"))) << "kept once";

        auto doc = open();
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->snapshotStore()->snapshotNames(), std::vector<std::string>{}) << "a link is no snapshot";
        std::string error;
        ASSERT_TRUE(doc->saveMain(&error)) << error;
        doc->close();
        EXPECT_TRUE(fs::is_symlink(package / "snap" / "to machine"));
        EXPECT_EQ(fs::read_symlink(package / "snap" / "to machine"), "../machine");
        EXPECT_TRUE(fs::is_symlink(package / "dangling"));
        EXPECT_EQ(fs::read_symlink(package / "dangling"), "/nowhere/at/all");
        struct stat now {};
        ASSERT_EQ(::lstat((package / "extra" / "pipe").c_str(), &now), 0);
        EXPECT_TRUE(S_ISFIFO(now.st_mode));
        // Equal inode numbers show that the save carried the FIFO itself over; a new one of the
        // same name would cut off programs that hold the old one open.
        EXPECT_EQ(now.st_ino, pipe.st_ino) << "the same FIFO";
        EXPECT_EQ(contents(deep / "note.txt"), "twelve folders down");
    }
}

TEST_F(PackageFixture, APackageNotReadWholeIsNeverSavedWithLess) {
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> make;
    };
    const Case cases[] = {
        {"folders 70 deep",
         [](const fs::path &p) {
             fs::path deep = p;
             for (int i = 0; i < 70; ++i) deep /= "d";
             fs::create_directories(deep);
             std::ofstream(deep / "bottom") << "kept";
         }},
        {"more than 100,000 entries",
         [](const fs::path &p) {
             fs::create_directory(p / "many");
             // The <= makes one file more than the limit, before the package's own entries are
             // counted.
             for (size_t i = 0; i <= zphFileWrapper::kMaxEntries; ++i)
                 std::ofstream(p / "many" / std::to_string(i));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path copy = folder.path() / "copy.zphmachine";
        fs::remove_all(copy);
        fs::copy(package, copy, fs::copy_options::recursive);
        c.make(copy);
        const std::string machine = contents(copy / "machine");
        auto opened = zphDocumentController::shared().openDocument(copy.string());
        auto doc = std::dynamic_pointer_cast<zphArchitecture>(opened.document);
        // Opening is allowed and only saving is refused: a save made from what was read would drop
        // the rest.
        ASSERT_TRUE(doc) << opened.error << ": it opens";
        std::string error;
        EXPECT_FALSE(doc->saveMain(&error));
        EXPECT_NE(error.find("was not read whole"), std::string::npos) << error;
        EXPECT_NE(error.find("nothing in it is lost"), std::string::npos) << error;
        doc->close();
        EXPECT_EQ(contents(copy / "machine"), machine) << "the package is as it was";
        size_t entries = 0;
        for (auto it = fs::recursive_directory_iterator(copy); it != fs::recursive_directory_iterator(); ++it)
            ++entries;
        EXPECT_GT(entries, size_t{70});
    }
}

TEST_F(PackageFixture, APackageSavedToAnotherDiskMakesItsFifoAgain) {
    // /dev/shm is a disk of its own where it exists: no link reaches it.
    struct stat here {}, there {};
    // Equal device numbers mean one file system, where a hard link could carry the FIFO over and
    // nothing would have to be made again.
    if (::stat(folder.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system to save to";
    // The mode given to mkfifo is cut by the umask (077 would leave 0600), so chmod then sets the
    // exact 0640 that the saved one is compared with.
    ASSERT_EQ(::mkfifo((package / "pipe").c_str(), 0640), 0);
    ASSERT_EQ(::chmod((package / "pipe").c_str(), 0640), 0);  // whatever the umask
    auto doc = open();
    ASSERT_TRUE(doc);
    const fs::path elsewhere = fs::path("/dev/shm") / (folder.path().filename().string() + ".zphmachine");
    std::string error;
    // EXPECT from here on, not ASSERT: a failure must not return before the folder on the other
    // disk is removed.
    EXPECT_TRUE(doc->saveToURL(elsewhere.string(), &error)) << error;
    doc->close();
    struct stat pipe {};
    EXPECT_EQ(::lstat((elsewhere / "pipe").c_str(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
    EXPECT_EQ(pipe.st_mode & 07777, 0640u);
    std::error_code ignored;
    fs::remove_all(elsewhere, ignored);
}
