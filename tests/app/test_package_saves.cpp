// Two programs with one package: the clean-up a program does when it opens a
// package removes only what saves that no longer run left behind, never the
// folder of a save that another program (or this one) is making now.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/zphFileWrapper.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytes(const std::string &text) { return {text.begin(), text.end()}; }

struct PackageSaves : ::testing::Test {
    void SetUp() override {
        dir = folder.path();
        package = (dir / "p.zphmachine").string();
        auto root = zphFileWrapper::directory();
        root->updateContents(bytes("first"), "machine");
        ASSERT_TRUE(zphFileWrapper::write(*root, package));
    }
    void TearDown() override { zphFileWrapper::setWriteHook(nullptr); }
    // The package opened by a program of its own, which exits with 0 when
    // it read it.
    static bool openedInAnotherProgram(const std::string &path) {
        const pid_t child = ::fork();
        if (child == 0) _exit(zphFileWrapper::read(path) ? 0 : 1);
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The machine file of a new save, with the package opened by `reader`
    // while the save is under way (between writing the new files and
    // swapping the folders in).
    void saveWhileOpened(const std::function<void()> &reader, const std::string &text) {
        auto doc = zphFileWrapper::read(package);
        ASSERT_TRUE(doc);
        doc->updateContents(bytes(text), "machine");
        doc->updateContents(bytes("more"), "extra");
        bool opened = false;
        zphFileWrapper::setWriteHook([&](const char *step) {
            if (std::string(step) == "swap" && !opened) {
                opened = true;
                reader();
            }
            return true;
        });
        std::string error;
        EXPECT_TRUE(zphFileWrapper::write(*doc, package, &error)) << error;
        zphFileWrapper::setWriteHook(nullptr);
        EXPECT_TRUE(opened);
        auto back = zphFileWrapper::read(package);
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->child("machine") && back->child("extra"));
        EXPECT_EQ(back->child("machine")->regularFileContents(), bytes(text));
        EXPECT_EQ(back->child("extra")->regularFileContents(), bytes("more"));
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.path().filename().string() != "p.zphmachine") names.push_back(entry.path().filename().string());
        return names;
    }

    zphtest::TempFolder folder{"package-saves"};
    fs::path dir;
    std::string package;
};

}  // namespace

TEST_F(PackageSaves, AnotherProgramOpeningThePackageLetsASaveFinish) {
    saveWhileOpened([&] { EXPECT_TRUE(openedInAnotherProgram(package)); }, "second");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PackageSaves, OpeningThePackageHereLetsASaveFinish) {
    saveWhileOpened([&] { EXPECT_TRUE(zphFileWrapper::read(package)); }, "third");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PackageSaves, OnlyTheFoldersOfSavesThatHaveGoneAreRemoved) {
    // A process that has gone: a child that exited and was waited for.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string prefix = ".p.zphmachine.tmp-";
    struct Case {
        std::string name;
        bool kept;
    } cases[] = {
        {prefix + std::to_string(gone) + "-aB3xYz", false},       // its save was killed
        {prefix + "Qw12Er", false},                                // made before saves were numbered
        {prefix + std::to_string(::getppid()) + "-aB3xYz", true},  // a program still running
        {prefix + std::to_string(::getpid()) + "-aB3xYz", true},   // this one
        {prefix + "12x-aB3xYz", true},                             // not a save's
        {".q.zphmachine.tmp-Qw12Er", true},                        // another package's
    };
    for (const Case &c : cases) fs::create_directory(dir / c.name);
    ASSERT_TRUE(zphFileWrapper::read(package));
    for (const Case &c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.kept) << c.name;
}
