// The program as the user starts it, on a display (Xvfb) with a fresh data
// folder: the launcher and its logo, new machines of several models made,
// listed, opened and booted in their windows, the library's list file and
// its damaged forms, one document per package, rename, remove and clear,
// a failing save at quit and on close, the About text and the select-media
// sheet; and a 128K quit in one process and resumed in the next.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>

#include "machine_time.h"
#include "media/gzip/zphGzip.h"
#include "shared_data.h"
#include "shell_test_support.h"
#include "ui_zphAboutWindowController.h"
#include "ui_zphNewMachineWindowController.h"
#include "ui_zphSelectMediaWindowController.h"
#include "app/zphAboutWindowController.h"
#include "kit/zphAlphaButton.h"
#include "kit/zphImageView.h"
#include "app/zphAppDelegate.h"
#include "app/zphArchitecture.h"
#include "platform/zphException.h"
#include "platform/zphFairGate.h"
#include "platform/ui/zphUiTime.h"
#include "app/zphLogoView.h"
#include "app/zphMachineItemViewController.h"
#include "spectrum/zphMachineProtocol.h"
#include "app/zphMachinesCollectionViewController.h"
#include "host/zphMainView.h"
#include "app/zphMainWindowController.h"
#include "panels/zphAudioViewController.h"
#include "panels/zphMachinePanels.h"
#include "panels/zphMediaPanel.h"
#include "panels/zphSnapshotViewController.h"
#include "panels/zphVideoViewController.h"
#include "app/zphMonitorWindowController.h"
#include "app/zphNewMachineWindowController.h"
#include "spectrum/zphRomLoader.h"
#include "zph-run/zphScreenText.h"
#include "app/zphSelectMediaWindowController.h"
#include "host/zphSnowLayer.h"
#include "kit/zphSimpleCollectionView.h"

// Tests that open windows look at this first and skip when it is false.
extern bool zphTestHasDisplay;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using zphtest::waitFor;

// Reads the machine's screen as text. The gate's pass is taken before the monitor lock and both
// are held until the text is made, so the machine cannot change the screen halfway. The window
// must not be null.
std::string screenOf(zphMonitorWindowController *window) {
    zphFairGate::Pass pass(window->machineGate().get());
    std::lock_guard<std::recursive_mutex> lock(window->machine()->monitor);
    return zphScreenText(*window->machine());
}

// Parses without exceptions: a missing or damaged file gives a discarded value, which equals no
// array, so the comparison in the test fails instead of the test being thrown out of.
json readJson(const fs::path &path) {
    std::ifstream in(path);
    return json::parse(in, nullptr, false);
}

// Unlike readJson this throws on text that is not JSON; it is meant for packages that the program
// has just saved and that must be sound.
json readMachineFile(const fs::path &package) {
    const auto bytes = zphtest::readFile(package / "machine");
    const auto text = GZIP::gunzip(bytes);
    return json::parse(text->begin(), text->end());
}

using zphtest::saveShot;
using zphtest::dismissAlerts;
using zphtest::shownAlert;


// Finds a section of the library by name, such as "recent" or "running". The static empty list
// lets a missing section return a reference too, so callers can ask for its size without a null
// check.
const std::vector<zphSimpleCollectionViewItem> &itemsOf(zphMachinesCollectionViewController *library,
                                                       const char *section) {
    static const std::vector<zphSimpleCollectionViewItem> none;
    for (const auto &s : library->collection()->items())
        if (s.name == section) return s.items;
    return none;
}

// Takes the place of a real media panel and only counts how often it is asked to load; the
// argument is ignored.
struct Loader : zphMediaLoader {
    int loads = 0;
    void loadMedia(int) override { ++loads; }
};

// Runs the whole program inside the test. SetUp prepares a fresh user, start() brings the program
// up, and a test may drop the delegate and start again on the same folders, as a user who runs it
// a second time would.
struct ShellFixture : ::testing::Test {
    void SetUp() override {
        if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
        const auto rom = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
        ZPH_REQUIRE_SHARED(rom);
        zphSetRomFolder(rom.parent_path().string());
        root = zphtest::freshUser(user);
        support = root / "data" / "Zephyrine";
    }
    void TearDown() override {
        // The hook belongs to the class, not to a document, so one left behind by a failing-save
        // test would make the saves of later tests fail as well.
        zphFileWrapper::setWriteHook(nullptr);
        dismissAlerts();
        // The program is taken down before the check below, so that anything it writes on its way
        // out is caught too.
        delegate.reset();
        // Not even Qt's own file dialog leaves settings behind.
        EXPECT_FALSE(fs::exists(root / "config")) << "something was written to the configuration folder";
    }
    // The sink and the finished callback are set before awakeFromNib(), which does the actual
    // start. The callback counts instead of setting a flag, so that a test can tell one ending
    // from two.
    void start() {
        delegate = std::make_unique<zphAppDelegate>();
        delegate->useNullSink = true;
        delegate->finished = [this] { ++quits; };
        delegate->awakeFromNib();
    }
    zphMachinesCollectionViewController *library() { return delegate->mainWindow()->machines(); }
    // A new machine of the leaf, as the sheet and the save panel make it.
    std::shared_ptr<zphArchitecture> make(const std::vector<int> &leaf, const std::string &name) {
        // The name goes in without an extension; the program adds ".zphmachine", so "one" becomes
        // the folder "one.zphmachine". The new document is then taken from the end of the
        // library's list.
        EXPECT_TRUE(library()->newMachine(leaf, QString::fromStdString((root / name).string())));
        return library()->machinesDocuments().empty() ? nullptr : library()->machinesDocuments().back();
    }
    zphMonitorWindowController *open(const std::shared_ptr<zphArchitecture> &doc) {
        // The index is 0 whichever machine is meant: the document pointer says which one to open.
        library()->itemSelected(0, "recent", doc.get());
        auto *window = delegate->windowFor(doc.get());
        EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window->window()));
        if (window) window->loadPanels();  // built after the first frame otherwise; the tests reach into them at once
        return window;
    }
    void writeList(const std::string &text) {
        // Called before start(), when the program has not yet made its data folder.
        fs::create_directories(support);
        std::ofstream(support / "machines.json") << text;
    }

    zphtest::TempFolder user{"shell"};  // first, so that it goes last
    fs::path root, support;
    std::unique_ptr<zphAppDelegate> delegate;
    int quits = 0;
};

}  // namespace

TEST_F(ShellFixture, StartsOnTheLauncherWithItsLogoAndAnEmptyLibrary) {
    start();
    QWidget *launcher = delegate->mainWindow()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher));
    EXPECT_TRUE(delegate->mainWindow()->curtain()->isVisible()) << "the library waits for the logo";
    // Waits for the animation to begin before the later wait for its end; without this, that one
    // could pass before the logo had moved at all.
    ASSERT_TRUE(waitFor([&] { return delegate->mainWindow()->animating(); }));
    auto *logo = launcher->findChild<zphLogoView *>();
    ASSERT_TRUE(logo);
    // Catches the logo in the middle of its course, fully opaque but still below its full size, so
    // that the picture shows it.
    ASSERT_TRUE(waitFor([&] { return logo->opacity() > 0.99 && logo->scale() < 1.0; }));
    saveShot(launcher, "launcher-logo.png");
    ASSERT_TRUE(waitFor([&] { return !delegate->mainWindow()->animating(); }));
    EXPECT_FALSE(delegate->mainWindow()->curtain()->isVisible());
    EXPECT_TRUE(library()->recentMachines().empty());
    // A first start without a list file writes an empty one.
    EXPECT_EQ(readJson(support / "machines.json"), json::array());
    saveShot(launcher, "launcher-empty.png");
    // The quit is only asked for here. It finishes from the event loop, which is why the callback
    // is waited for and not checked at once.
    delegate->applicationShouldTerminate();
    ASSERT_TRUE(waitFor([&] { return quits == 1; }));
}

TEST_F(ShellFixture, NewMachinesAreListedOpenedAndBootInTheirWindows) {
    // The leaf is an index path into the tree of models: {0, 1, 1}, for one, is the Spanish 128K.
    // The image is the picture's name, and the text is something the machine's own ROM prints once
    // it has booted.
    struct Row {
        std::vector<int> leaf;
        const char *name, *image, *text;
    };
    const Row rows[] = {
        {{0, 0, 1}, "48k", "speccy 48k", "1982 Sinclair Research Ltd"},
        {{0, 1, 1}, "128k spanish", "speccy 128k spa", "1985 Sinclair Research Ltd"},
        {{0, 2, 2}, "plus2 french", "speccy +2 fr", "BASIC 128K"},
        {{0, 3, 3}, "plus2a 41", "speccy +2A v4.1", "+3 BASIC"},
        {{0, 4, 4}, "plus3e", "speccy +3E", "+3 BASIC"},
    };
    start();
    std::vector<zphMonitorWindowController *> windows;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto doc = make(row.leaf, row.name);
        ASSERT_TRUE(doc);
        const fs::path package = root / (std::string(row.name) + ".zphmachine");
        EXPECT_TRUE(fs::is_regular_file(package / "machine") && fs::is_directory(package / "snap"));
        EXPECT_EQ(doc->image(), row.image);
        const auto &items = itemsOf(library(), "recent");
        ASSERT_FALSE(items.empty());
        // The tag of a listed item is the document's address, which ties the item to this very
        // document and not just to one with the same title.
        EXPECT_EQ(items.back().tag, doc.get());
        auto *item = dynamic_cast<zphMachineItemViewController *>(items.back().viewController.get());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->label->text().toStdString(), doc->title());
        EXPECT_FALSE(item->image->image().isNull()) << "listed with its picture";
        auto *window = open(doc);
        ASSERT_TRUE(window);
        // Polls the screen while the machine boots in its window; the text can only appear if the
        // right ROM was loaded and the machine really runs.
        EXPECT_TRUE(waitFor([&] { return screenOf(window).find(row.text) != std::string::npos; }))
            << screenOf(window);
        windows.push_back(window);
    }
    EXPECT_EQ(readJson(support / "machines.json").size(), std::size(rows));
    EXPECT_EQ(itemsOf(library(), "running").size(), std::size(rows));
    saveShot(windows.back()->window(), "machine-plus3e.png");

    // Opening one again shows its one window; no second running item.
    library()->itemSelected(0, "recent", library()->machinesDocuments()[0].get());
    // Both counts must still be five: selecting a machine that is already open may bring its
    // window forward but not add another.
    EXPECT_EQ(delegate->windowCount(), std::size(rows));
    EXPECT_EQ(itemsOf(library(), "running").size(), std::size(rows));

    // Two machines running beside the library's live pictures: the longest
    // time the interface thread is away from its event loop.
    for (size_t i = 2; i < windows.size(); ++i) windows[i]->window()->close();
    // Five windows less the three closed, from index 2 up, leave two. The items go once the
    // closing has been worked through, so this waits.
    ASSERT_TRUE(waitFor([&] { return itemsOf(library(), "running").size() == 2; }));
    delegate->mainWindow()->showWindow();
    auto *live = dynamic_cast<zphMachinesRunningViewController *>(
        itemsOf(library(), "running")[0].viewController.get());
    ASSERT_TRUE(live);
    // A measurement, printed: the longest turn of the event loop while the
    // first machine runs 150 frames (three seconds of its time), after 25
    // frames for the windows' closing and the first paint. A timer ticks so
    // that the loop wakes at least every 5 ms.
    auto longestStall = [&] {
        // The first window is one of the two left open, so its frame counter keeps moving and can
        // serve as the clock.
        zphMonitorWindowController *clock0 = windows[0];
        EXPECT_TRUE(zphtest::waitFrames(clock0, 25));
        QTimer tick;
        tick.start(5);
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        const int64_t end = zphtest::machineFrame(clock0) + 150;
        // Ends after the 150 frames or when the patience runs out, so a machine that stands still
        // cannot hang the test.
        while (zphtest::machineFrame(clock0) < end && clock.elapsed() < zphtest::kPatience) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // A turn is the time between two returns of processEvents. Returns at 5, 10, 48 and 53
            // ms give turns of 5, 5, 38 and 5, so the longest is 38. The idle wait for the next
            // tick is part of a turn, so a quiet loop reads about 5 ms and not 0.
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        }
        return longest;
    };
    // The launcher is hidden for the first measurement and shown for the second, so the two differ
    // by the library's pictures. Both are only printed, as the load on the host would make any
    // fixed bound unreliable.
    delegate->mainWindow()->window()->hide();
    const qint64 withoutPictures = longestStall();
    delegate->mainWindow()->showWindow();
    // The counter runs on from the start, so the pictures drawn during the measurement are found
    // as a difference.
    const uint64_t drawsBefore = live->snow->uploads();
    const qint64 longest = longestStall();
    std::printf("longest interface stall with the two machine windows alone: %lld ms\n", (long long)withoutPictures);
    std::printf("longest interface stall with two machines and the library's pictures: %lld ms (%llu pictures, "
                "%llu kept while busy)\n",
                (long long)longest, (unsigned long long)(live->snow->uploads() - drawsBefore),
                (unsigned long long)live->snow->deferred());
    EXPECT_TRUE(waitFor([&] { return live->snow->uploads() > drawsBefore; })) << "the library's picture runs";
    // Climbs from the picture through its parents and scrolls the area that holds it until the
    // picture can be seen.
    for (QWidget *w = live->view(); w; w = w->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(w)) scroll->ensureWidgetVisible(live->view());
    // Read again after the scrolling: only an upload later than this one shows the picture drawn
    // where it now stands.
    const uint64_t shown = live->snow->uploads();
    ASSERT_TRUE(waitFor([&] { return live->snow->uploads() > shown; })) << "a picture in its new place";
    saveShot(delegate->mainWindow()->window(), "library-running.png");

    // Quitting saves every visible machine with its state.
    delegate->applicationShouldTerminate();
    ASSERT_TRUE(waitFor([&] { return quits == 1; }));
    // Only these two still had windows at the quit. The "snap" key in the machine file is the
    // stored state.
    for (const char *name : {"48k", "128k spanish"})
        EXPECT_TRUE(readMachineFile(root / (std::string(name) + ".zphmachine")).contains("snap")) << name;
}

TEST_F(ShellFixture, TheListFileAndItsDamagedForms) {
    // Three packages listed, the second since deleted; one listed twice; one
    // that does not read; entries that are not paths.
    {
        // The four documents live in a block of their own, so that they are gone before the
        // program starts and finds their packages through the list.
        auto a = zphArchitecture::newArchitecture({0, 0, 1}), b = zphArchitecture::newArchitecture({0, 1, 0}),
             c = zphArchitecture::newArchitecture({0, 2, 0}), d = zphArchitecture::newArchitecture({0, 0, 0});
        // The first pair spells out its type because the compiler takes the element type of the
        // list from it; the others are converted to that type.
        for (auto [doc, name] : {std::pair{a, "a"}, {b, "b"}, {c, "c"}, {d, "broken"}})
            ASSERT_TRUE(doc->saveToURL((root / (std::string(name) + ".zphmachine")).string()));
    }
    fs::remove_all(root / "b.zphmachine");
    std::ofstream(root / "broken.zphmachine" / "machine", std::ios::trunc) << "not gzip";
    const std::string a = (root / "a.zphmachine").string(), b = (root / "b.zphmachine").string(),
                      c = (root / "c.zphmachine").string(), broken = (root / "broken.zphmachine").string();
    // The repeated entry is written with a "." folder in its path, so comparing the strings alone
    // would not find it; 5 stands for an entry that is not a path.
    writeList(json::array({a, b, 5, c, (root / "." / "a.zphmachine").string(), broken}).dump());
    start();
    std::vector<std::string> titles;
    for (const auto &item : itemsOf(library(), "recent"))
        titles.push_back(static_cast<const zphArchitecture *>(item.tag)->properties()["submodel"]);
    // Of the six entries only a and c are shown: b is deleted, 5 is no path, the fifth is a again,
    // and the broken one cannot be opened although its path stays in the file.
    EXPECT_EQ(titles, (std::vector<std::string>{"Zx Spectrum 48k", "Zx Spectrum +2"}));
    EXPECT_EQ(readJson(support / "machines.json"), json::array({a, c, broken}))
        << "gone and repeated paths leave the list; one that does not read stays";
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->informativeText(), "The machine 'broken.zphmachine' could not be opened.");
    dismissAlerts();
    // Ends this run of the program, so that the next start() reads the list file afresh.
    delegate.reset();

    // A list that does not read is kept aside, never overwritten.
    for (const std::string damaged : {"[\"/x\", ", "{\"a\": 1}", "\"text\""}) {
        SCOPED_TRACE(damaged);
        // The three texts are an array cut short, an object, and a plain string; the last two are
        // valid JSON but not a list. The copy from the round before is removed first, so that the
        // one read below must come from this round.
        fs::remove(support / "machines.json.bad");
        writeList(damaged);
        start();
        EXPECT_TRUE(library()->recentMachines().empty());
        std::ifstream bad(support / "machines.json.bad");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bad), {}), damaged);
        EXPECT_EQ(readJson(support / "machines.json"), json::array());
        delegate.reset();
    }

    // A list that cannot be written is told.
    start();
    fs::remove(support / "machines.json");
    fs::create_directory(support / "machines.json");  // in the way of the file
    // The package itself can be written, so the alert that follows is about the list alone.
    library()->newMachine({0, 0, 1}, QString::fromStdString((root / "unlisted").string()));
    ASSERT_TRUE(shownAlert());
    EXPECT_TRUE(shownAlert()->informativeText().startsWith("The list of machines could not be saved"));
    dismissAlerts();
    delegate.reset();

    // A data folder that cannot be made stops the start, naming it.
    fs::remove_all(root / "data");
    // With a plain file called "data" in the way, no folder can be made beneath it; the system's
    // answer, "Not a directory", ends the message checked below.
    std::ofstream(root / "data") << "a file";
    // Built here and not through start(), because awakeFromNib() is expected to throw and the
    // exception is looked at.
    delegate = std::make_unique<zphAppDelegate>();
    try {
        delegate->awakeFromNib();
        // Reached only if the start goes through. It records a failure without leaving the test.
        ADD_FAILURE() << "started without its folder";
    } catch (const zphException &e) {
        EXPECT_EQ(e.name(), "Error");
        EXPECT_EQ(e.reason(), "cannot use the data folder " + (root / "data/Zephyrine").string() +
                                  " (from XDG_DATA_HOME=" + (root / "data").string() + "): Not a directory");
    }
}

TEST_F(ShellFixture, OneDocumentPerPackageRenameRemoveAndClear) {
    start();
    auto doc = make({0, 0, 1}, "one");
    ASSERT_TRUE(doc);
    const QString path = QString::fromStdString((root / "one.zphmachine").string());
    // Added again, or a new machine saved over it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first round adds the package that is already listed, the second tries to save a new
        // 128K machine over it. Both must be refused with the same alert.
        EXPECT_FALSE(attempt == 0 ? library()->addExisting(path) : library()->newMachine({0, 1, 0}, path));
        QMessageBox *box = shownAlert();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), "Document already open.");
        EXPECT_EQ(box->informativeText(), "The machine 'one.zphmachine' is already open.");
        dismissAlerts();
    }
    EXPECT_EQ(library()->recentMachines().size(), 1u);
    // The second round asked for a 128K, so finding the 48K still here shows that the refusal came
    // before anything was written.
    EXPECT_EQ(readMachineFile(root / "one.zphmachine")["properties"]["submodel"], "Zx Spectrum 48k");

    // Rename: Return on the selected item, a new title, Return.
    auto *grid = library()->collection();
    auto *item = dynamic_cast<zphMachineItemViewController *>(itemsOf(library(), "recent")[0].viewController.get());
    // The title field counts as visible only while its window is shown, so the launcher has to be
    // up before the rename.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->mainWindow()->window()));
    // The grid's keys act on the selected item, so the selection must come before Return, and
    // again before Delete below.
    grid->viewControllerSelected(item);
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(item->titleField->isVisible());
    item->titleField->setText("My Spectrum");
    QTest::keyClick(item->titleField, Qt::Key_Return);
    // The new title is in the package as soon as Return is pressed, with no quit or separate save.
    EXPECT_EQ(readMachineFile(root / "one.zphmachine")["properties"]["title"], "My Spectrum");
    EXPECT_EQ(item->label->text(), "My Spectrum");

    // Delete removes it from the list and closes its document.
    grid->viewControllerSelected(item);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_TRUE(itemsOf(library(), "recent").empty());
    EXPECT_EQ(readJson(support / "machines.json"), json::array());
    // The same call was refused while the machine was listed; that it works now shows that Delete
    // closed the document and freed the package.
    EXPECT_TRUE(library()->addExisting(path)) << "a removed machine can be added again";

    // Clear, with one machine running: its window runs on and still saves.
    auto other = make({0, 1, 0}, "running");
    auto *window = open(other);
    ASSERT_TRUE(window);
    library()->onClearRecent();
    EXPECT_TRUE(itemsOf(library(), "recent").empty());
    EXPECT_EQ(readJson(support / "machines.json"), json::array());
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_TRUE(zphDocumentController::shared().documentForURL(other->fileURL())) << "open until its window closes";
    window->window()->close();
    // The test still holds the document through its own pointer, so it leaves the controller
    // because the window's closing closed it, not because it was destroyed.
    ASSERT_TRUE(waitFor([&] { return !zphDocumentController::shared().documentForURL(other->fileURL()); }));
    EXPECT_TRUE(readMachineFile(root / "running.zphmachine").contains("snap"));
}

TEST_F(ShellFixture, ClosingTheLastWindowQuits) {
    start();
    auto doc = make({0, 0, 1}, "last");
    auto *window = open(doc);
    ASSERT_TRUE(window);
    // With a machine window open, closing the launcher only hides it.
    delegate->mainWindow()->window()->close();
    EXPECT_FALSE(delegate->mainWindow()->window()->isVisible());
    EXPECT_EQ(quits, 0);
    // Nobody calls applicationShouldTerminate here: closing the last machine window while the
    // launcher is hidden is enough to end the program, and the machine's state must still be
    // saved.
    window->window()->close();
    ASSERT_TRUE(waitFor([&] { return quits == 1; }));
    EXPECT_TRUE(readMachineFile(root / "last.zphmachine").contains("snap"));
}

TEST_F(ShellFixture, AFailingSaveIsToldAndCancelKeepsTheWindow) {
    start();
    auto doc = make({0, 0, 1}, "failing");
    auto *window = open(doc);
    ASSERT_TRUE(window);
    // Refuses every step of a write. It stays set to the end of the test, so the quit, the
    // window's close, the new machine and the second quit all meet it; TearDown takes it away.
    zphFileWrapper::setWriteHook([](const char *) { return false; });

    delegate->applicationShouldTerminate();
    ASSERT_TRUE(waitFor([&] { return delegate->quitAlert() != nullptr; }));
    QMessageBox *box = delegate->quitAlert();
    EXPECT_EQ(box->text(), "Error");
    EXPECT_TRUE(box->informativeText().startsWith("The machine 'Zx Spectrum' could not be saved: cannot write "))
        << box->informativeText().toStdString();
    QPushButton *cancel = nullptr;
    // The buttons are found by their text, so a change of the wording in the program has to be
    // made here too.
    for (auto *button : box->buttons())
        if (button->text() == "Cancel") cancel = static_cast<QPushButton *>(button);
    ASSERT_TRUE(cancel);
    cancel->click();
    ASSERT_TRUE(waitFor([&] { return delegate->quitAlert() == nullptr; }));
    // The frames only go by if the machine still runs, and they give a quit that was not really
    // called off the time to close the window.
    ASSERT_TRUE(zphtest::waitFrames(window, 10));
    EXPECT_TRUE(window->window()->isVisible()) << "Cancel keeps the window, ten frames later too";
    EXPECT_FALSE(delegate->quitting());
    EXPECT_EQ(quits, 0);

    // Closing the window with the save failing: it closes, the user is told.
    window->window()->close();
    // In contrast to a quit, closing a window offers no way back: the alert comes afterwards and
    // only tells.
    ASSERT_TRUE(waitFor([] { return shownAlert() != nullptr; }));
    EXPECT_TRUE(shownAlert()->informativeText().startsWith("The machine 'Zx Spectrum' could not be saved: cannot write "))
        << shownAlert()->informativeText().toStdString();
    dismissAlerts();

    // A new machine whose package cannot be written is not listed.
    EXPECT_FALSE(library()->newMachine({0, 0, 1}, QString::fromStdString((root / "never").string())));
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->text(), "Error");
    EXPECT_TRUE(shownAlert()->informativeText().contains("never.zphmachine': cannot write "))
        << shownAlert()->informativeText().toStdString();
    dismissAlerts();
    // Only the machine made at the top of the test is listed.
    EXPECT_EQ(library()->recentMachines().size(), 1u);

    // Quit anyway: the window closes unsaved, the program ends once.
    open(doc);
    // The writes are still refused, so this quit must ask again, and this time it is told to go
    // on.
    delegate->applicationShouldTerminate();
    ASSERT_TRUE(waitFor([&] { return delegate->quitAlert() != nullptr; }));
    for (auto *button : delegate->quitAlert()->buttons())
        if (button->text() == "Quit anyway") button->click();
    ASSERT_TRUE(waitFor([&] { return quits == 1; }));
    // Past three of the quit's polls: it ended once.
    ASSERT_TRUE(zphtest::timersPast(zphUiMs(0.3)));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(window->window()->isVisible());
}

TEST_F(ShellFixture, AboutTextNewMachineSheetAndSelectMediaSheet) {
    start();
    // About.
    auto *about = delegate->aboutWindow();
    about->window();
    EXPECT_TRUE(QRegularExpression(R"(^Version - \d+\.\d+ \(\d+\)$)")
                    .match(about->form()->version->text())
                    .hasMatch())
        << about->form()->version->text().toStdString();

    // The new-machine sheet: a group leaves OK off, a leaf turns it on.
    auto *sheet = library()->newMachineSheet();
    // Neither a yes nor a no, so a 1 further down proves that the callback ran.
    int result = -1;
    sheet->beginSheet(delegate->mainWindow()->window(), [&](int code) { result = code; });
    // {0, 4} is a branch with models under it and {0, 4, 4} is one of those models; only a model
    // can be made into a machine.
    sheet->select({0, 4});
    EXPECT_FALSE(sheet->form()->okButton->isEnabled());
    EXPECT_FALSE(sheet->form()->descBox->isVisible());
    sheet->select({0, 4, 4});
    EXPECT_TRUE(sheet->form()->okButton->isEnabled());
    EXPECT_TRUE(sheet->form()->descBox->isVisible());
    EXPECT_TRUE(sheet->form()->ddescription->text().contains("Rom Version"));
    EXPECT_EQ(sheet->form()->list2->count(), 5);
    saveShot(sheet->window(), "new-machine-sheet.png");
    sheet->form()->okButton->click();
    EXPECT_EQ(result, 1);
    // The choice can still be read after the sheet has closed.
    EXPECT_EQ(sheet->selectionIndexPath(), (std::vector<int>{0, 4, 4}));

    // New machine from the toolbar: the sheet, then the shared save panel.
    library()->onAddItem();
    ASSERT_TRUE(waitFor([&] { return sheet->window()->isVisible(); }));
    sheet->select({0, 1, 1});
    sheet->form()->okButton->click();
    QFileDialog *panel = delegate->savePanel();
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }));
    EXPECT_EQ(panel->parentWidget(), delegate->mainWindow()->window()) << "a sheet on the launcher";
    panel->selectFile(QString::fromStdString((root / "from the sheet").string()));
    // QFileDialog's accept() is protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(panel, "accept");
    ASSERT_TRUE(waitFor([&] { return fs::exists(root / "from the sheet.zphmachine" / "machine"); }));
    EXPECT_EQ(readMachineFile(root / "from the sheet.zphmachine")["properties"]["submodel"],
              "Zx Spectrum 128k Spanish");
    EXPECT_EQ(itemsOf(library(), "recent").size(), 1u);

    // A +3 asks tape or disk; the tape's panel runs a quarter second later.
    auto plus3 = make({0, 4, 0}, "plus3");
    auto *window = open(plus3);
    ASSERT_TRUE(window);
    // Both loaders are counted, so that the test can also see that the disk was left alone.
    auto tape = std::make_shared<Loader>(), disk = std::make_shared<Loader>();
    window->setMediaLoaders(tape, disk);
    window->openDocument();
    ASSERT_TRUE(window->selectMedia() && window->selectMedia()->window()->isVisible());
    saveShot(window->selectMedia()->window(), "select-media.png");
    window->selectMedia()->onTape();
    EXPECT_FALSE(window->selectMedia()->window()->isVisible()) << "the sheet goes at once";
    // No events are handled between the choice and this check, so a load started from a timer
    // cannot have run yet.
    EXPECT_EQ(tape->loads, 0);
    ASSERT_TRUE(waitFor([&] { return tape->loads == 1; }));
    EXPECT_EQ(disk->loads, 0);
    // A 48K has only its tape: no sheet.
    auto k48 = make({0, 0, 1}, "k48");
    auto *w48 = open(k48);
    // The same tape counter goes on to the 48K, which is why one more load makes it 2. That load
    // is checked without waiting, as there is no sheet to close first.
    w48->setMediaLoaders(tape, nullptr);
    w48->openDocument();
    EXPECT_FALSE(w48->selectMedia());
    EXPECT_EQ(tape->loads, 2);
}

// Two processes: the first makes a 128K, types a program and quits; the
// second finds it in its library and resumes it where it was.
TEST(RoundTrip, QuitWithAProgramTyped) {
    if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
    const auto rom = zphtest::sharedFile("roms/ZXSpectrum128k.0.rom");
    ZPH_REQUIRE_SHARED(rom);
    zphSetRomFolder(rom.parent_path().string());
    // A fixed folder and not a temporary one, because it must outlive this process. Removing it
    // first also drops an old ram.json, which the second process would otherwise take for the
    // result of this run.
    const fs::path root = ZPH_ROUNDTRIP_DIR;
    fs::remove_all(root);
    fs::create_directories(root / "home");
    // The environment is set before the delegate is made, so that the program finds its folders
    // here and not in the home of whoever runs the test.
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    zphAppDelegate delegate;
    delegate.useNullSink = true;
    int quits = 0;
    delegate.finished = [&] { ++quits; };
    delegate.awakeFromNib();
    auto *library = delegate.mainWindow()->machines();
    ASSERT_TRUE(library->newMachine({0, 1, 0}, QString::fromStdString((root / "basic").string())));
    const auto doc = library->machinesDocuments().back();
    library->itemSelected(0, "recent", doc.get());
    auto *window = delegate.windowFor(doc.get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return screenOf(window).find("128 BASIC") != std::string::npos; }));
    // Down (Shift 6) and Return take "128 BASIC"; the menu goes, the editor
    // starts; then 10 PRINT 2, Return.
    ASSERT_TRUE(zphtest::tapKeys(window, {56, 22}));
    ASSERT_TRUE(zphtest::tapKeys(window, {36}));
    // "Calculator" is another line of the start menu; when it is gone the menu has closed, and
    // keys typed from now on reach the editor.
    ASSERT_TRUE(waitFor([&] { return screenOf(window).find("Calculator") == std::string::npos; })) << screenOf(window);
    ASSERT_TRUE(zphtest::waitFrames(window, 25));  // the editor's first frames
    // The keys go one at a time, each in a tap of its own; the codes spell the line letter by
    // letter and end with Return (36).
    for (uint8_t code : {18, 29, 35, 15, 34, 45, 17, 49, 19, 36}) ASSERT_TRUE(zphtest::tapKeys(window, {code}));
    ASSERT_TRUE(waitFor([&] { return screenOf(window).find("10 PRINT 2") != std::string::npos; })) << screenOf(window);
    delegate.applicationShouldTerminate();
    ASSERT_TRUE(waitFor([&] { return quits == 1; }));
    // What the second process must find.
    const zphMachineSnapshot stored =
        *zphMachineSnapshot::fromJsonText(readMachineFile(root / "basic.zphmachine")["snap"].dump());
    // Taken from the saved package and not from the live machine, and written last, so the file's
    // presence tells the next process that this one got through.
    std::ofstream(root / "ram.json") << json(stored.memory).dump();
}

TEST(RoundTrip, ResumedInTheNextProcess) {
    if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
    const fs::path root = ZPH_ROUNDTRIP_DIR;
    if (!fs::exists(root / "ram.json")) GTEST_SKIP() << "the first process did not run";
    zphSetRomFolder(zphtest::sharedFile("roms").string());
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    zphAppDelegate delegate;
    delegate.useNullSink = true;
    delegate.finished = [] {};
    delegate.awakeFromNib();
    auto *library = delegate.mainWindow()->machines();
    // Nothing is added in this process: the one machine must come from the list file that the
    // first process left.
    ASSERT_EQ(library->machinesDocuments().size(), 1u);
    const auto doc = library->machinesDocuments()[0];
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->properties()["submodel"], "Zx Spectrum 128k");
    ASSERT_TRUE(doc->machine()->running() && doc->machine()->paused()) << "stored running, back paused";
    const auto memory = readJson(root / "ram.json").get<std::vector<std::vector<uint8_t>>>();
    // Compared before the window opens, because opening it lets the machine run on and its RAM
    // would change.
    EXPECT_EQ(doc->machine()->createSnapshot().memory, memory) << "the same RAM";
    library->itemSelected(0, "recent", doc.get());
    auto *window = delegate.windowFor(doc.get());
    ASSERT_TRUE(window);
    EXPECT_FALSE(doc->machine()->paused());
    // It runs on from there: LIST shows the program again.
    for (uint8_t code : {37, 34, 1, 17, 36}) ASSERT_TRUE(zphtest::tapKeys(window, {code}));  // L I S T Return
    EXPECT_TRUE(waitFor([&] { return screenOf(window).find("10 PRINT 2") != std::string::npos; })) << screenOf(window);
    // Reached only if no ASSERT ended the test earlier; after such a failure the folder stays
    // until the first process runs again.
    fs::remove_all(root);
}

TEST_F(ShellFixture, PanelSettingsAndSnapshotsLiveInTheDocument) {
    start();
    auto doc = make({0, 1, 0}, "128k");
    ASSERT_TRUE(doc);
    const std::string package = (root / "128k.zphmachine").string();
    auto *window = open(doc);
    ASSERT_TRUE(window);
    // The window shows the document's own panels, and the application's
    // configuration and key-mapping panels.
    ASSERT_EQ(window->machinePanels(), doc->machinePanels());
    EXPECT_NE(window->configView, nullptr);
    EXPECT_NE(window->keyboardController, nullptr);

    // A picture set by hand and a stereo preset.
    auto *video = doc->machinePanels()->videoController();
    // The values are those of one preset's row times 0.8125, which is 13/16 and exact in binary,
    // so 1.0 would become 0.8125. They are marked as custom, so the numbers themselves must be
    // stored and not just a preset's index.
    json custom = {{"preset", zphVideoViewController::kCustom}, {"overscanPreset", 2}};
    for (size_t i = 0; i < zphVideoViewController::kValues; ++i)
        custom[zphVideoViewController::kKeys[i]] = zphVideoViewController::kPresetTable[4][i] * 0.8125;
    video->loadConfig(custom);
    auto *audio = dynamic_cast<zphAudioViewControllerZx128 *>(doc->machinePanels()->audioController());
    ASSERT_TRUE(audio);
    // Starts from the panel's own settings and changes two of them, so the remaining keys keep
    // valid values.
    json sound = audio->saveConfig();
    sound["preset"] = 4;
    sound["volume"] = 1.375;
    audio->loadConfig(sound);
    // What the panels report now, not what was put in, is the measure for the reread document, so
    // a panel may adjust a value on loading without failing the test.
    const json videoBefore = video->saveConfig(), audioBefore = audio->saveConfig();
    EXPECT_EQ(videoBefore["preset"], zphVideoViewController::kCustom);
    EXPECT_EQ(audioBefore["preset"], 4);

    // Three quick snapshots through the panel.
    auto *snaps = dynamic_cast<zphSnapshotViewController *>(window->snapController);
    ASSERT_TRUE(snaps);
    // Asked for in a row without waiting, so each must find a free name even while earlier ones
    // are still being written; pending() falls to 0 when all are done.
    for (int i = 0; i < 3; ++i) snaps->onSnapshot();
    ASSERT_TRUE(waitFor([&] { return snaps->pending() == 0; }));
    for (const char *name : {"snapshot", "snapshot (1)", "snapshot (2)"})
        EXPECT_TRUE(fs::is_regular_file(fs::path(package) / "snap" / name)) << name;

    // Closed (the window's close stores the document) and read again.
    window->window()->close();
    ASSERT_TRUE(waitFor([&] { return itemsOf(library(), "running").empty(); }));
    // Closing the window does not let go of a listed document, so it is closed here before a
    // second object reads the same package.
    doc->close();
    auto again = std::make_shared<zphArchitecture>();
    std::string error;
    ASSERT_TRUE(again->readFromURL(package, &error)) << error;
    EXPECT_EQ(again->machinePanels()->videoController()->saveConfig(), videoBefore);
    EXPECT_EQ(again->machinePanels()->audioController()->saveConfig(), audioBefore);
    auto names = again->snapshotStore()->snapshotNames();
    // Sorted because the order in which the store lists its names is not what is tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"snapshot", "snapshot (1)", "snapshot (2)"}));
    const auto stored = again->snapshotStore()->snapshotContents("snapshot (2)");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(zphReadStoredSnapshot(*stored));
    again->close();
}
