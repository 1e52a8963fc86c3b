// The machine window as a user drives it, with the mouse and the keyboard
// on the real widgets (events through the window, hit-tested where they
// land): panels opened and left in every way while the mouse moves over the
// picture and the bar, Escape, the control bar's fading, the keyboard focus
// after dialogs and panels, the menus and their keys, the title and the
// window's smallest size. The windows are the program's own, made by the
// application delegate from machine documents.
#define QTEST_QPA_MOUSE_HANDLING 1

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>

#include <filesystem>
#include <memory>
#include <random>

#include "app/zphAppDelegate.h"
#include "app/zphArchitecture.h"
#include "app/zphMonitorWindowController.h"
#include "app/zphOSDControlViewController.h"
#include "app/zphOSDViewController.h"
#include "host/zphMainView.h"
#include "kit/zphBackgroundViewDraw.h"
#include "kit/zphJumpingButton.h"
#include "panels/zphTransitionViewController.h"
#include "platform/zphFairGate.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphSpectrumRecord.h"
#include "zph-run/zphScreenText.h"

extern bool zphTestHasDisplay;

namespace fs = std::filesystem;

namespace {

bool waitFor(const std::function<bool()> &condition, int ms = 20000) {
    return QTest::qWaitFor(condition, ms);
}

struct Model {
    const char *name;
    std::vector<int> leaf;
    const char *bootText;
};
const Model k48k{"48k", {0, 0, 1}, "1982 Sinclair Research Ltd"};
const Model k128k{"128k", {0, 1, 0}, "1986 Sinclair Research Ltd"};
const Model kPlus3{"plus3", {0, 4, 0}, "1982, 1986, 1987 Amstrad Plc."};

struct WindowUse : ::testing::Test {
    void SetUp() override {
        if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
        const auto rom = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
        ZPH_REQUIRE_SHARED(rom);
        zphSetRomFolder(rom.parent_path().string());
        root = fs::temp_directory_path() / ("zph-use-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "home");
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        delegate = std::make_unique<zphAppDelegate>();
        delegate->useNullSink = true;
        delegate->finished = [] {};
        delegate->awakeFromNib();
    }
    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible()) dialog->reject();
        delegate.reset();
        docs.clear();
        fs::remove_all(root);
    }

    // A machine window of the model, as the library opens it: shown,
    // active, its panels built and its ROM's first screen up.
    zphMonitorWindowController *open(const Model &model) {
        auto doc = zphArchitecture::newArchitecture(model.leaf);
        EXPECT_TRUE(doc);
        if (!doc) return nullptr;
        std::string error;
        EXPECT_TRUE(doc->saveToURL((root / (std::string(model.name) + ".zphmachine")).string(), &error)) << error;
        doc->machine()->setRunning(true);  // a new machine is switched on, as the library makes it
        docs.push_back(doc);
        auto *window = delegate->newWindow(doc);
        EXPECT_TRUE(window);
        if (!window) return nullptr;
        w = window;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->window()));
        window->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window->window())) << "the window never became the active one";
        EXPECT_TRUE(waitFor([&] { return window->panelsLoaded(); })) << "the panels are built after the first frame";
        const bool booted = waitFor([&] { return screen().find(model.bootText) != std::string::npos; }, 60000);
        EXPECT_TRUE(booted) << screen();
        return booted ? window : nullptr;
    }

    std::string screen() {
        zphFairGate::Pass pass(w->machineGate().get());
        std::lock_guard<std::recursive_mutex> lock(w->machine()->monitor);
        return zphScreenText(*w->machine());
    }
    int frame() {
        zphFairGate::Pass pass(w->machineGate().get());
        std::lock_guard<std::recursive_mutex> lock(w->machine()->monitor);
        return w->machine()->spectrum()->frame;
    }
    // Machine time: n more emulated frames.
    bool frames(int n) {
        const int start = frame();
        return waitFor([&] { return frame() >= start + n; }, 5000);
    }
    bool idle() {
        return waitFor([&] { return !w->isTransitioning(); });
    }
    QWidget *win() { return w->window(); }
    zphOSDControlViewController *bar() { return w->osdControl(); }

    // The user's hand: the pointer moved to a point of a widget, a click
    // there, a key on the window (to whatever holds the keyboard).
    void moveTo(QWidget *widget, QPoint at) { QTest::mouseMove(widget, at); }
    void click(QWidget *widget, QPoint at = {}) { QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at); }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(win()->windowHandle(), Qt::Key(k), mods);
    }
    // A point of the picture clear of the bar and of the on-screen texts.
    QPoint pictureSpot() {
        QWidget *c = w->contentView();
        return {c->width() / 3, c->height() / 2};
    }
    // A click on the picture, where the user sees it.
    void clickPicture() { click(w->contentView(), pictureSpot()); }
    // The bar shown by a movement over the picture, then a click on one of
    // its buttons.
    void clickBar(zphJumpingButton *button) {
        moveTo(w->contentView(), pictureSpot());
        moveTo(button, button->rect().center());
        click(button, button->rect().center());
    }

    fs::path root;
    std::unique_ptr<zphAppDelegate> delegate;
    std::vector<std::shared_ptr<zphArchitecture>> docs;
    zphMonitorWindowController *w = nullptr;
};

}  // namespace

// Mouse movements over the picture and the bar, entries and exits, key
// shortcuts and clicks on the bar's buttons and the picture, fired in a
// random order while panels slide in and out: afterwards no transition is
// stuck, and a panel still opens and closes by a click.
TEST_F(WindowUse, NoInterleavingOfMouseKeysAndButtonsLocksThePanelsOut) {
    ASSERT_TRUE(open(k48k));
    zphOSDControlViewController *b = bar();
    const std::vector<zphJumpingButton *> panelButtons = {b->videoB, b->audioB, b->tapeB, b->photoB, b->gearB};
    const std::vector<std::pair<int, Qt::KeyboardModifiers>> panelKeys = {
        {Qt::Key_D, Qt::MetaModifier}, {Qt::Key_F12, Qt::NoModifier},   {Qt::Key_F1, Qt::ShiftModifier},
        {Qt::Key_F2, Qt::ShiftModifier}, {Qt::Key_F3, Qt::ShiftModifier}, {Qt::Key_F5, Qt::ShiftModifier},
        {Qt::Key_Escape, Qt::NoModifier},
    };
    std::mt19937 random(20261225);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    for (int step = 0; step < 160; ++step) {
        SCOPED_TRACE(step);
        switch (pick(7)) {
        case 0: {  // over the picture
            QWidget *c = w->contentView();
            moveTo(c, QPoint(int(pick(size_t(std::max(1, c->width())))), int(pick(size_t(std::max(1, c->height()))))));
            break;
        }
        case 1: {  // onto the bar (an entry) and off it again
            zphJumpingButton *button = panelButtons[pick(panelButtons.size())];
            moveTo(button, button->rect().center());
            if (pick(2)) moveTo(w->contentView(), pictureSpot());
            break;
        }
        case 2:
        case 3: {  // a bar button, where the bar is shown
            zphJumpingButton *button = panelButtons[pick(panelButtons.size())];
            if (!b->view()->isHidden()) click(button, button->rect().center());
            break;
        }
        case 4: {  // a panel's key
            const auto &[k, mods] = panelKeys[pick(panelKeys.size())];
            key(k, mods);
            break;
        }
        case 5:  // the picture (closes an open panel)
            clickPicture();
            break;
        case 6:  // a little machine time
            frames(int(pick(3)));
            break;
        }
        if (pick(3) == 0) QCoreApplication::processEvents();
    }
    ASSERT_TRUE(idle()) << "a transition never ended";
    if (w->currentPanel()) {
        clickPicture();
        ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && !w->currentPanel(); })) << "the panel stays";
    }
    // A panel opens by a click and closes by a click on the picture.
    clickBar(b->videoB);
    ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && w->currentPanel() == w->videoController; }))
        << "the picture panel does not open any more";
    clickPicture();
    ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && !w->currentPanel(); })) << "the panel stays";
    EXPECT_FALSE(b->view()->isHidden()) << "the bar is back";
    EXPECT_EQ(w->contentView()->geometry(), w->mainView()->rect()) << "the picture fills the window again";
}
