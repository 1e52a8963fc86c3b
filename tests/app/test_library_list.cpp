// The library's list file (machines.json) and the packages it lists, as the
// program meets them at start-up: a FIFO in the list's place, a list the
// user made read-only, lists that do not read one start after another, and a
// listed package whose JSON nests a hundred thousand levels deep; and a
// package too deep to be read whole, whose window closes without saving it
// and says why; a list write that fails, tried again until it succeeds.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/zphAppDelegate.h"
#include "app/zphArchitecture.h"
#include "app/zphMachinesCollectionViewController.h"
#include "app/zphMachineItemViewController.h"
#include "app/zphMainWindowController.h"
#include "app/zphMonitorWindowController.h"
#include "kit/zphImageView.h"
#include "kit/zphSimpleCollectionView.h"
#include "machine_time.h"
#include "media/gzip/zphGzip.h"
#include "shared_data.h"
#include "shell_test_support.h"
#include "spectrum/zphRomLoader.h"
#include "temp_folder.h"

extern bool zphTestHasDisplay;

namespace fs = std::filesystem;
using nlohmann::json;
using zphtest::dismissAlerts;
using zphtest::shownAlert;

namespace {

std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

mode_t modeOf(const fs::path &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

struct LibraryListFixture : ::testing::Test {
    void SetUp() override {
        if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
        const auto rom = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
        ZPH_REQUIRE_SHARED(rom);
        zphSetRomFolder(rom.parent_path().string());
        fs::create_directories(folder.path() / "home");
        fs::create_directories(support);
        setenv("HOME", (folder.path() / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    }
    void TearDown() override {
        dismissAlerts();
        delegate.reset();
    }
    void start() {
        delegate = std::make_unique<zphAppDelegate>();
        delegate->useNullSink = true;
        delegate->awakeFromNib();
    }
    zphMachinesCollectionViewController *library() { return delegate->mainWindow()->machines(); }
    std::vector<zphSimpleCollectionViewItem> recentItems() {
        for (const auto &s : library()->collection()->items())
            if (s.name == "recent") return s.items;
        return {};
    }
    // A 48K package saved at NAME.zphmachine; its path.
    std::string package(const std::string &name) {
        auto doc = zphArchitecture::newArchitecture({0, 0, 1});
        const std::string path = (folder.path() / (name + ".zphmachine")).string();
        EXPECT_TRUE(doc && doc->saveToURL(path));
        if (doc) doc->close();
        return path;
    }
    void writeList(const std::string &text) { std::ofstream(list, std::ios::trunc) << text; }

    zphtest::TempFolder folder{"library"};
    const fs::path support = folder.path() / "data" / "Zephyrine";
    const fs::path list = support / "machines.json";
    std::unique_ptr<zphAppDelegate> delegate;
};

}  // namespace

TEST_F(LibraryListFixture, AFifoInPlaceOfTheListIsKeptAsideAndTheLauncherStarts) {
    ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
    start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->mainWindow()->window()));
    EXPECT_TRUE(library()->recentMachines().empty());
    EXPECT_TRUE(S_ISFIFO(modeOf(support / "machines.json.bad"))) << "the FIFO itself, moved aside";
    EXPECT_TRUE(S_ISREG(modeOf(list)));
    EXPECT_EQ(contents(list), "[]");
}

TEST_F(LibraryListFixture, EveryListThatDoesNotReadIsKeptAside) {
    const std::string damaged[] = {"[\"/x\", ", "{\"a\": 1}", "[" + std::string(50000, '[')};
    for (const std::string &text : damaged) {
        writeList(text);
        start();
        EXPECT_TRUE(library()->recentMachines().empty());
        delegate.reset();
    }
    EXPECT_EQ(contents(support / "machines.json.bad"), damaged[0]);
    EXPECT_EQ(contents(support / "machines.json.bad.1"), damaged[1]);
    EXPECT_EQ(contents(support / "machines.json.bad.2"), damaged[2]);
    EXPECT_EQ(contents(list), "[]");
}

TEST_F(LibraryListFixture, AReadOnlyListIsLeftAsItIsAndToldOnce) {
    const std::string a = package("a"), b = package("b");
    const std::string text = json::array({a, b}).dump();
    writeList(text);
    ASSERT_EQ(::chmod(list.c_str(), 0444), 0);
    start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->mainWindow()->window()));
    ASSERT_EQ(recentItems().size(), 2u);
    EXPECT_FALSE(shownAlert()) << "a list that reads as it is is not written at start";
    EXPECT_EQ(modeOf(list) & 07777, 0444u);

    // Delete on each item in turn: the first change tells, the second not.
    auto *grid = library()->collection();
    for (int removal = 0; removal < 2; ++removal) {
        SCOPED_TRACE(removal);
        grid->viewControllerSelected(recentItems().front().viewController.get());
        QTest::keyClick(grid, Qt::Key_Delete);
        EXPECT_EQ(recentItems().size(), size_t(1 - removal));
        if (removal == 0) {
            ASSERT_TRUE(shownAlert());
            EXPECT_TRUE(shownAlert()->informativeText().contains("is read-only: changes to it are not saved"))
                << shownAlert()->informativeText().toStdString();
            dismissAlerts();
        } else {
            EXPECT_FALSE(shownAlert()) << "said once, not at every change";
        }
    }
    EXPECT_EQ(contents(list), text);
    EXPECT_EQ(modeOf(list) & 07777, 0444u);
}

TEST_F(LibraryListFixture, ADeeplyNestedPackageDoesNotStopTheStart) {
    const std::string good = package("good"), deep = package("deep");
    std::string text = R"({"version": {"major": 1, "minor": 0}, "properties": {"architecture": "Zx Spectrum", )"
                       R"("model": "Zx Spectrum", "submodel": "Zx Spectrum 48k", "deep": )";
    text += std::string(100000, '[') + std::string(100000, ']') + "}}";
    const auto packed = GZIP::gzip(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->size(), 2048u);
    std::ofstream(fs::path(deep) / "machine", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(packed->data()), std::streamsize(packed->size()));
    writeList(json::array({deep, good}).dump());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        start();
        ASSERT_EQ(recentItems().size(), 1u);
        EXPECT_EQ(static_cast<const zphArchitecture *>(recentItems()[0].tag)->fileURL(),
                  zphDocumentController::canonicalPath(good));
        ASSERT_TRUE(shownAlert());
        EXPECT_EQ(shownAlert()->informativeText(), "The machine 'deep.zphmachine' could not be opened.");
        if (run == 0) {
            QWidget *launcher = delegate->mainWindow()->window();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher));
            ASSERT_TRUE(zphtest::waitFor([&] { return !delegate->mainWindow()->curtain()->isVisible(); }));
            zphtest::saveShot(launcher, "library-deep-package.png");
            zphtest::saveShot(shownAlert(), "library-deep-package-alert.png");
        }
        dismissAlerts();
        delegate.reset();
    }
    EXPECT_EQ(json::parse(contents(list)), json::array({deep, good})) << "it stays listed";
}

TEST_F(LibraryListFixture, APackageTooDeepToKeepIsNotSavedAndTheAlertSaysWhy) {
    const std::string path = package("deep folders");
    fs::path deep = path;
    for (int i = 0; i < 70; ++i) deep /= "d";
    fs::create_directories(deep);
    std::ofstream(deep / "kept") << "seventy folders down";
    const std::string machine = contents(fs::path(path) / "machine");
    writeList(json::array({path}).dump());
    start();
    QWidget *launcher = delegate->mainWindow()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher));
    ASSERT_TRUE(zphtest::waitFor([&] { return !delegate->mainWindow()->curtain()->isVisible(); }));
    ASSERT_EQ(recentItems().size(), 1u) << "it opens";
    EXPECT_FALSE(shownAlert());

    // A double click opens its window; closing it stores the machine, which
    // is refused.
    auto *item = dynamic_cast<zphMachineItemViewController *>(recentItems()[0].viewController.get());
    ASSERT_TRUE(item);
    QTest::mouseDClick(item->image, Qt::LeftButton, {}, item->image->rect().center());
    zphMonitorWindowController *window = delegate->windowFor(library()->machinesDocuments()[0].get());
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window->window()));
    window->window()->close();
    ASSERT_TRUE(zphtest::waitFor([] { return shownAlert() != nullptr; }));
    // The reason is in the alert's own text, not behind a button.
    const QString told = shownAlert()->informativeText();
    EXPECT_TRUE(told.startsWith("The machine 'Zx Spectrum' could not be saved: ")) << told.toStdString();
    EXPECT_TRUE(told.contains("was not read whole")) << told.toStdString();
    EXPECT_TRUE(told.contains("folders deep")) << told.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shownAlert()));
    zphtest::saveShot(shownAlert(), "library-not-read-whole-alert.png");
    dismissAlerts();
    EXPECT_EQ(contents(fs::path(path) / "machine"), machine) << "the package is as it was";
    EXPECT_EQ(contents(deep / "kept"), "seventy folders down");
}

// A list write that fails (here a folder stands in the list's place; a full
// disk does the same) is told with its reason, and the list stays unsaved:
// each later change and the quit write it again, so no machine made
// meanwhile is lost from it.
TEST_F(LibraryListFixture, AFailedListWriteIsToldAndWrittenAgainAtQuit) {
    start();
    int quits = 0;
    delegate->finished = [&] { ++quits; };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->mainWindow()->window()));
    fs::remove(list);
    fs::create_directory(list);
    std::vector<std::string> made;
    for (const char *name : {"D", "E"}) {
        const fs::path path = folder.path() / "home" / name;
        ASSERT_TRUE(library()->newMachine({0, 0, 1}, QString::fromStdString(path.string())));
        made.push_back(path.string() + ".zphmachine");
        EXPECT_TRUE(fs::is_directory(made.back())) << "the package is saved";
        QMessageBox *box = shownAlert();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->informativeText().contains(": it is a folder.")) << box->informativeText().toStdString();
        dismissAlerts();
    }
    fs::remove(list);
    delegate->applicationShouldTerminate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }));
    EXPECT_EQ(json::parse(contents(list)), json(made));
}
