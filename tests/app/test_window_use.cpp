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
#include <QGraphicsOpacityEffect>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "app/zphAboutWindowController.h"
#include "app/zphAppDelegate.h"
#include "app/zphArchitecture.h"
#include "app/zphMainWindowController.h"
#include "app/zphMonitorWindowController.h"
#include "app/zphOSDControlViewController.h"
#include "app/zphOSDViewController.h"
#include "host/zphMainView.h"
#include "kit/zphBackgroundViewDraw.h"
#include "kit/zphJumpingButton.h"
#include "panels/zphTransitionViewController.h"
#include "platform/zphFairGate.h"
#include "machine_time.h"
#include "shared_data.h"
#include "temp_folder.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphSpectrumRecord.h"
#include "zph-run/zphScreenText.h"

extern bool zphTestHasDisplay;

namespace fs = std::filesystem;

namespace {

using zphtest::waitFor;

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
        root = folder.path();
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
        const bool booted = waitFor([&] { return screen().find(model.bootText) != std::string::npos; });
        EXPECT_TRUE(booted) << screen();
        return booted ? window : nullptr;
    }

    std::string screen() {
        zphFairGate::Pass pass(w->machineGate().get());
        std::lock_guard<std::recursive_mutex> lock(w->machine()->monitor);
        return zphScreenText(*w->machine());
    }
    // Machine time: n more emulated frames.
    bool frames(int n) { return zphtest::waitFrames(w, n); }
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
    // The bar brought up in full by movements over the picture. It fades
    // out a moment after the pointer rests, which on a loaded host may come
    // before a poll sees it, or before its fade-in ends: the pointer goes on
    // moving, as a user's would, until the opacity's own changes say that
    // it got there.
    bool showBar() {
        const zphtest::OpacityWatch watch(bar()->view());
        int moves = 0;
        moveTo(w->contentView(), pictureSpot());
        return waitFor([&] {
            if (!watch.reachedFull()) moveTo(w->contentView(), pictureSpot() + QPoint(++moves % 2 * 3, 0));
            return watch.reachedFull();
        });
    }
    // The bar shown by a movement over the picture, then a click on one of
    // its buttons.
    void clickBar(zphJumpingButton *button) {
        moveTo(w->contentView(), pictureSpot());
        moveTo(button, button->rect().center());
        click(button, button->rect().center());
    }

    zphtest::TempFolder folder{"use"};  // first, so that it goes last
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

namespace {

// How a panel is opened: a button of the control bar, else an item of the
// window's Panels menu; and the panel that shows.
struct PanelWay {
    const char *name;
    zphJumpingButton *zphOSDControlViewController::*button;
    const char *menuItem;
    zphTransitionViewController *zphMonitorWindowController::*panel;
};
const PanelWay kPanelWays[] = {
    {"picture", &zphOSDControlViewController::videoB, nullptr, &zphMonitorWindowController::videoController},
    {"sound", &zphOSDControlViewController::audioB, nullptr, &zphMonitorWindowController::audioController},
    {"tape", &zphOSDControlViewController::tapeB, nullptr, &zphMonitorWindowController::tapeController},
    {"disk", &zphOSDControlViewController::diskB, nullptr, &zphMonitorWindowController::diskController},
    {"snapshots", &zphOSDControlViewController::photoB, nullptr, &zphMonitorWindowController::snapController},
    {"snapshot list", nullptr, "actionSnapshotListPanel", &zphMonitorWindowController::snapListController},
    {"configuration", &zphOSDControlViewController::gearB, nullptr, &zphMonitorWindowController::configView},
    {"key mapping", nullptr, "actionKeyboardPanel", &zphMonitorWindowController::keyboardController},
    {"debugger", nullptr, "actionDebug", &zphMonitorWindowController::debugController},
};

struct PanelsOf : WindowUse, ::testing::WithParamInterface<Model> {
    // A menu item chosen as the user does: the menu's title in the bar
    // clicked, then the item in the menu that drops down.
    void chooseMenuItem(const char *objectName) {
        auto *action = win()->findChild<QAction *>(objectName);
        ASSERT_TRUE(action) << objectName;
        QMenu *menu = nullptr;
        for (QMenu *m : win()->findChildren<QMenu *>())
            if (m->actions().contains(action)) menu = m;
        ASSERT_TRUE(menu) << objectName;
        QMenuBar *menuBar = static_cast<QMainWindow *>(win())->menuBar();
        click(menuBar, menuBar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); })) << "the menu drops down";
        ASSERT_TRUE(action->isEnabled() && action->isVisible()) << objectName;
        click(menu, menu->actionGeometry(action).center());
        ASSERT_TRUE(waitFor([&] { return !menu->isVisible(); }));
    }
    void openBy(const PanelWay &way) {
        if (way.button) clickBar(bar()->*way.button);
        else chooseMenuItem(way.menuItem);
    }
    bool shows(zphTransitionViewController *panel) {
        return waitFor([&] { return !w->isTransitioning() && w->currentPanel() == panel; });
    }
    bool closed() {
        return waitFor([&] { return !w->isTransitioning() && !w->currentPanel(); });
    }
    bool spaceHeld() {
        zphFairGate::Pass pass(w->machineGate().get());
        std::lock_guard<std::recursive_mutex> lock(w->machine()->monitor);
        return (w->machine()->spectrum()->keyboard[7] & 1) == 0;
    }
    // On a panel the picture stays in sight and can be clicked: inside the
    // window, above the panel, not covered by the bar.
    void expectPictureToClick(zphTransitionViewController *panel) {
        QWidget *picture = w->contentView();
        const QRect r = picture->geometry();
        EXPECT_TRUE(picture->isVisible());
        EXPECT_TRUE(w->mainView()->rect().contains(r)) << "inside the window";
        EXPECT_GE(r.width(), 160);
        EXPECT_GE(r.height(), 120);
        EXPECT_LT(r.width() * r.height(), w->mainView()->width() * w->mainView()->height())
            << "the panel shows beside it";
        EXPECT_TRUE(bar()->view()->isHidden());
        EXPECT_EQ(w->mainView()->childAt(r.center()), w->monitor()) << "nothing lies over the picture";
        EXPECT_FALSE(panel->view()->isHidden());
    }
};

}  // namespace

// Every panel of the machine opens by its bar button (or its menu item),
// is left by Escape, opens again and is left by a click on the picture;
// Escape with no panel open is the Spectrum's BREAK.
TEST_P(PanelsOf, EveryPanelOpensAndIsLeftByEscapeAndByAClickOnThePicture) {
    ASSERT_TRUE(open(GetParam()));
    const bool hasDisk = !w->machine()->traits().diskPanel.empty();
    for (const PanelWay &way : kPanelWays) {
        SCOPED_TRACE(way.name);
        zphTransitionViewController *panel = w->*way.panel;
        if (!panel) {
            EXPECT_TRUE(std::string(way.name) == "disk" && !hasDisk) << "the window lacks the panel";
            if (way.button) {
                EXPECT_TRUE((bar()->*way.button)->isHidden()) << "no button for a panel it lacks";
            }
            continue;
        }
        openBy(way);
        ASSERT_TRUE(shows(panel)) << "opens";
        expectPictureToClick(panel);
        key(Qt::Key_Escape);
        ASSERT_TRUE(closed()) << "Escape leaves it";
        EXPECT_FALSE(spaceHeld());
        EXPECT_FALSE(bar()->view()->isHidden()) << "the bar is back";
        EXPECT_EQ(QApplication::focusWidget(), w->monitor()) << "the keyboard is the machine's again";

        openBy(way);
        ASSERT_TRUE(shows(panel)) << "opens again";
        clickPicture();
        ASSERT_TRUE(closed()) << "a click on the picture leaves it";
        EXPECT_EQ(w->contentView()->geometry(), w->mainView()->rect());
        EXPECT_EQ(QApplication::focusWidget(), w->monitor());
    }
    // No panel: Escape is BREAK (CAPS SHIFT + SPACE) for the Spectrum.
    QTest::keyPress(win()->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return spaceHeld(); })) << "BREAK held";
    QTest::keyRelease(win()->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !spaceHeld(); }));
    EXPECT_FALSE(w->currentPanel());
}

INSTANTIATE_TEST_SUITE_P(Models, PanelsOf, ::testing::Values(k48k, k128k, kPlus3),
                         [](const ::testing::TestParamInfo<Model> &info) {
                             return std::string(info.param.name);
                         });

// The pointer moved by the X server itself (a warp of the real pointer, as a
// mouse moves it): the bar shows on movement anywhere over the picture,
// fades once the pointer rests, and stays while it rests on the bar.
TEST_F(WindowUse, TheBarShowsOnMovementOverThePictureAndFadesWhenThePointerRests) {
    ASSERT_TRUE(open(k48k));
    zphOSDControlViewController *b = bar();
    QWidget *picture = w->contentView();
    auto pointerTo = [&](QWidget *widget, QPoint at) { QCursor::setPos(widget->mapToGlobal(at)); };
    auto alpha = [&](double value) { return waitFor([&] { return b->alpha() == value; }); };
    // Out of the window first, so that the movements below are the first.
    QCursor::setPos(win()->mapToGlobal(QPoint(-40, -40)));
    ASSERT_TRUE(alpha(0.0));

    const QPoint spots[] = {{picture->width() / 4, picture->height() / 4},
                            {picture->width() * 3 / 4, picture->height() / 3},
                            {picture->width() / 2, picture->height() / 2}};
    // The bar fades in over one tick of the rest timer and may begin to fade
    // out at the next: on a loaded host a poll may never see it shown, and
    // when the X server delivers the two movements as one it may never be
    // shown in full. The opacity's own changes tell that it began to show,
    // and whether the rest timer ran then.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(b->view()->graphicsEffect());
    ASSERT_TRUE(effect);
    bool shown = false, timedWhenShown = false;
    const QMetaObject::Connection watch =
        QObject::connect(effect, &QGraphicsOpacityEffect::opacityChanged, effect, [&](qreal value) {
            if (value <= 0.0 || shown) return;
            shown = true;
            timedWhenShown = w->osdTimerActive();
        });
    const auto unwatch = qScopeGuard([&] { QObject::disconnect(watch); });
    for (const QPoint &spot : spots) {
        SCOPED_TRACE(spot.x());
        shown = timedWhenShown = false;
        pointerTo(picture, spot);
        pointerTo(picture, spot + QPoint(3, 2));
        ASSERT_TRUE(waitFor([&] { return shown; })) << "a movement over the picture shows the bar";
        EXPECT_TRUE(timedWhenShown) << "and starts the rest timer";
        // The pointer rests over the picture: the bar fades.
        ASSERT_TRUE(alpha(0.0)) << "the bar fades when the pointer rests";
        EXPECT_FALSE(w->osdTimerActive());
    }

    // Resting on the bar keeps it, through many ticks of the timer.
    pointerTo(picture, spots[0]);
    pointerTo(b->audioB, b->audioB->rect().center());
    ASSERT_TRUE(alpha(1.0));
    ASSERT_TRUE(waitFor([&] { return !w->osdTimerActive(); }));
    ASSERT_TRUE(frames(25));  // half a second of machine time: several ticks of the scaled timer
    EXPECT_EQ(b->alpha(), 1.0) << "the bar stays under the pointer";
    // Off the bar again: it fades after the next rest.
    pointerTo(picture, spots[1]);
    ASSERT_TRUE(alpha(0.0));

    // A panel opened from the bar hides it under the pointer; once the
    // panel is left, the bar still fades at rest.
    pointerTo(picture, spots[0]);
    pointerTo(b->videoB, b->videoB->rect().center());
    ASSERT_TRUE(alpha(1.0));
    click(b->videoB, b->videoB->rect().center());
    ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && w->currentPanel() == w->videoController; }));
    EXPECT_TRUE(b->view()->isHidden());
    pointerTo(win(), QPoint(win()->width() / 2, win()->height() / 3));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && !w->currentPanel(); }));
    shown = false;
    pointerTo(picture, spots[2]);
    pointerTo(picture, spots[2] + QPoint(4, 4));
    ASSERT_TRUE(waitFor([&] { return shown; })) << "the bar shows after the panel";
    ASSERT_TRUE(alpha(0.0)) << "and fades";
}

namespace {

// The window's picture in the build tree's screenshots folder.
void saveShot(QWidget *widget, const std::string &name) {
    const fs::path dir = ZPH_SCREENSHOT_DIR;
    fs::create_directories(dir);
    EXPECT_TRUE(zphMainView::grabWindow(widget).save(QString::fromStdString((dir / name).string())));
    std::printf("saved %s\n", (dir / name).c_str());
}

// The mean of the three channels over an image, and the mean difference of
// two images of one size.
double meanLevel(const QImage &image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum += qRed(p) + qGreen(p) + qBlue(p);
        }
    return sum / (3.0 * std::max(1, image.width() * image.height()));
}

double meanDifference(const QImage &a, const QImage &b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * std::max(1, a.width() * a.height()));
}

}  // namespace

// The picture is a native window of its own, which hides whatever widget
// lies over it: the bar is drawn into it, so that the screen (as the X
// server holds it) shows the bar over the picture when it fades in and the
// bare picture when it has faded out. A real click of the X server's own
// (xdotool) on a button of the bar over the picture reaches the button.
TEST_F(WindowUse, TheBarIsSeenOverThePictureAndARealClickOnItReachesItsButton) {
    ASSERT_TRUE(open(k48k));
    zphOSDControlViewController *b = bar();
    const QRect area(b->view()->mapTo(win(), QPoint(0, 0)), b->view()->size());
    ASSERT_TRUE(w->monitor()->geometry().contains(w->monitor()->mapFrom(win(), area.center())))
        << "the bar lies over the picture";
    auto onScreen = [&] {
        return win()->screen()->grabWindow(win()->winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
    };
    QCursor::setPos(win()->mapToGlobal(QPoint(-40, -40)));
    ASSERT_TRUE(waitFor([&] { return b->alpha() == 0.0; }));
    // The 48K's paper, light grey, where the bar would be.
    ASSERT_TRUE(waitFor([&] { return meanLevel(onScreen()) > 180; })) << meanLevel(onScreen());

    // The pointer over the picture, then resting on the bar beside its
    // buttons (a button under the pointer moves): the bar shows in full, its
    // dark box over the paper.
    const QPoint beside(4, b->view()->height() / 2);
    ASSERT_FALSE(qobject_cast<zphJumpingButton *>(b->view()->childAt(beside)));
    QCursor::setPos(w->contentView()->mapToGlobal(pictureSpot()));
    QCursor::setPos(b->view()->mapToGlobal(beside));
    ASSERT_TRUE(waitFor([&] { return b->alpha() == 1.0; }));
    ASSERT_TRUE(waitFor([&] { return meanLevel(onScreen()) < 140; })) << meanLevel(onScreen());
    // The bar's box lights up under the pointer over a moment; the screen
    // follows each step.
    double apart = 0;
    EXPECT_TRUE(waitFor([&] {
        apart = meanDifference(onScreen(),
                               zphMainView::grabWindow(win()).copy(area).convertToFormat(QImage::Format_RGB32));
        return apart < 1;
    })) << "the window's picture is what the screen shows: " << apart << " apart";
    saveShot(win(), "use_bar_over_picture.png");

    if (std::system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "xdotool is not installed: no real click";
    QCursor::setPos(b->audioB->mapToGlobal(b->audioB->rect().center()));
    ASSERT_EQ(std::system("xdotool click 1"), 0);
    EXPECT_TRUE(waitFor([&] { return !w->isTransitioning() && w->currentPanel() == w->audioController; }))
        << "the click reached the sound button";
}

namespace {

// The window's dialog (file dialog or sheet) shown now, if any.
QDialog *shownDialog() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

}  // namespace

// After a file dialog, a sheet, a popup menu and a panel, typed keys reach
// the machine at once, with no click on the picture first.
TEST_F(WindowUse, TypedKeysReachTheMachineAfterDialogsSheetsPopupsAndPanels) {
    auto held = [&](int row, int bit) {
        zphFairGate::Pass pass(w->machineGate().get());
        std::lock_guard<std::recursive_mutex> lock(w->machine()->monitor);
        return (w->machine()->spectrum()->keyboard[row] & (1 << bit)) == 0;
    };
    // P is the Spectrum's half-row P O I U Y (row 5), bit 0.
    auto typesP = [&] {
        QTest::keyPress(win()->windowHandle(), Qt::Key_P);
        const bool down = waitFor([&] { return held(5, 0); });
        QTest::keyRelease(win()->windowHandle(), Qt::Key_P);
        return down && waitFor([&] { return !held(5, 0); });
    };
    auto activeAgain = [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(win())) << "the machine window is the active one again";
    };
    // Escape on the dialog the window shows now.
    auto dismissDialog = [&] {
        QPointer<QDialog> dialog;
        EXPECT_TRUE(waitFor([&] { return (dialog = shownDialog()) != nullptr; })) << "a dialog shows";
        if (!dialog) return;
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !dialog || !dialog->isVisible(); })) << "Escape dismisses it";
    };

    for (const Model &model : {k48k, kPlus3}) {
        SCOPED_TRACE(model.name);
        ASSERT_TRUE(open(model));
        ASSERT_TRUE(typesP()) << "the picture has the keyboard from the start";

        // Machine > Open... by its key: the file dialog (48K) or the
        // select-media sheet (+3), dismissed.
        key(Qt::Key_F3);
        dismissDialog();
        activeAgain();
        EXPECT_TRUE(typesP()) << "after Open...";

        // The joystick menu of the bar, opened by a click, closed by Escape.
        clickBar(bar()->joyEmuB);
        QMenu *menu = bar()->joyEmuMenu();
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
        QTest::keyClick(menu->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !menu->isVisible(); }));
        activeAgain();
        EXPECT_TRUE(typesP()) << "after the joystick menu";

        // A panel opened and closed by clicks, with a click inside the panel
        // between (the keyboard comes back when it closes).
        clickBar(bar()->tapeB);
        ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && w->currentPanel() == w->tapeController; }));
        click(w->tapeController->view(), QPoint(20, 20));
        clickPicture();
        ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && !w->currentPanel(); }));
        EXPECT_TRUE(typesP()) << "after the tape panel";
        win()->close();
    }
}

// A click on a panel's slider or button leaves the keyboard with the
// picture: the cursor keys then move the Spectrum's cursor, not the slider,
// and Space is the Spectrum's, not a second press of the button.
TEST_F(WindowUse, AClickOnAPanelsControlLeavesTheKeysWithTheMachine) {
    ASSERT_TRUE(open(k48k));
    auto held = [&](int row, int bit) {
        zphFairGate::Pass pass(w->machineGate().get());
        std::lock_guard<std::recursive_mutex> lock(w->machine()->monitor);
        return (w->machine()->spectrum()->keyboard[row] & (1 << bit)) == 0;
    };
    clickBar(bar()->audioB);
    ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && w->currentPanel() == w->audioController; }));
    auto *volume = w->audioController->view()->findChild<QSlider *>("volumeSlider");
    ASSERT_TRUE(volume && volume->isVisible());
    click(volume, QPoint(volume->width() / 4, volume->height() / 2));
    const int value = volume->value();
    EXPECT_NE(QApplication::focusWidget(), volume);
    // Cursor left: CAPS SHIFT (row 0, bit 0) with 5 (row 3, bit 4).
    QTest::keyPress(win()->windowHandle(), Qt::Key_Left);
    EXPECT_TRUE(waitFor([&] { return held(0, 0) && held(3, 4); })) << "the machine has the cursor key";
    QTest::keyRelease(win()->windowHandle(), Qt::Key_Left);
    EXPECT_TRUE(waitFor([&] { return !held(3, 4); }));
    EXPECT_EQ(volume->value(), value) << "the slider did not move";
    EXPECT_EQ(QApplication::focusWidget(), w->monitor());
}

// The README's table of the window's keys is the menu table, row for row,
// and the power-off text names the power key.
TEST(WindowKeys, TheReadmeListsTheMenuTableAndThePowerTextNamesItsKey) {
    QFile readme(QString(ZPH_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    QStringList rows;
    static const QRegularExpression row(R"(^\| (\S[^|]* > [^|]*\S) \| ([^|]*\S) \| ([^|]*?) ?\|$)");
    for (const QString &line : QString::fromUtf8(readme.readAll()).split('\n'))
        if (const auto m = row.match(line); m.hasMatch())
            rows << m.captured(1) + "|" + m.captured(2) + "|" + m.captured(3).trimmed();
    QStringList table;
    for (const auto &command : zphMonitorWindowController::commands()) {
        if (!command.name) continue;
        table << QString("%1 > %2|%3|%4").arg(command.menu, command.text, command.key ? command.key : "",
                                              command.extra ? command.extra : "");
        if (std::string(command.name) == "actionPower") {
            EXPECT_TRUE(QString(zphMonitorWindowController::kPowerOffText).contains(QString(" %1 ").arg(command.key)))
                << zphMonitorWindowController::kPowerOffText;
        }
    }
    EXPECT_EQ(rows.join('\n').toStdString(), table.join('\n').toStdString());
}

// The keys reach the window's commands past the picture, which keeps every
// other key for the Spectrum; the title names the machine and its state.
TEST_F(WindowUse, TheFunctionKeysRunTheCommandsAndTheTitleNamesTheMachine) {
    ASSERT_TRUE(open(k48k));
    // Named as the user saved it (the package's name), until renamed.
    const QString name = QString::fromStdString(std::filesystem::path(docs.back()->fileURL()).stem().string());
    ASSERT_FALSE(name.isEmpty());
    ASSERT_TRUE(waitFor([&] { return win()->windowTitle().contains(" fps:"); }));
    static const QRegularExpression running(R"(^(.+) \x{2014} Zephyrine fps:(\d+) \((\d+)%\)$)");
    const auto m = running.match(win()->windowTitle());
    ASSERT_TRUE(m.hasMatch()) << win()->windowTitle().toStdString();
    EXPECT_EQ(m.captured(1), name);

    // Pause and run.
    key(Qt::Key_F4);
    ASSERT_TRUE(waitFor([&] { return w->machine()->paused() && win()->windowTitle().endsWith(" (paused)"); }))
        << win()->windowTitle().toStdString();
    EXPECT_TRUE(win()->windowTitle().startsWith(name));
    key(Qt::Key_F4);
    ASSERT_TRUE(waitFor([&] { return !w->machine()->paused() && !win()->windowTitle().endsWith(" (paused)"); }));
    ASSERT_TRUE(waitFor([&] { return running.match(win()->windowTitle()).hasMatch(); }));

    // A panel by its key, left by Escape; the debugger by its key.
    key(Qt::Key_F1, Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && w->currentPanel() == w->videoController; }));
    key(Qt::Key_F12);
    ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && w->currentPanel() == w->debugController; }));
    EXPECT_EQ(w->machine()->debugging(), 1u);
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && !w->currentPanel(); }));
    EXPECT_EQ(w->machine()->debugging(), 0u);

    // Power off: the text names the key that powers on again, which does.
    key(Qt::Key_F2);
    ASSERT_TRUE(waitFor([&] { return !w->machine()->running() && win()->windowTitle().endsWith(" (off)"); }));
    EXPECT_EQ(w->osdController()->fixedText(), zphMonitorWindowController::kPowerOffText);
    key(Qt::Key_F2);
    ASSERT_TRUE(waitFor([&] { return w->machine()->running(); }));

    // About, up the chain to the application.
    key(Qt::Key_F1);
    ASSERT_TRUE(waitFor([&] { return delegate->aboutWindow()->isWindowLoaded() &&
                                     delegate->aboutWindow()->window()->isVisible(); }));
    delegate->aboutWindow()->window()->close();

    // A second machine's window is told apart by its title.
    zphMonitorWindowController *first = w;
    ASSERT_TRUE(open(k128k));
    ASSERT_TRUE(waitFor([&] { return win()->windowTitle().contains(" fps:"); }));
    EXPECT_NE(win()->windowTitle().section(QChar(0x2014), 0, 0), first->window()->windowTitle().section(QChar(0x2014), 0, 0));
}

// At the default size and at the smallest the bar and the on-screen text keep
// their sizes inside the picture; pictures of the window with the bar, a
// panel and a menu.
TEST_F(WindowUse, TheBarAndTheTextFitTheDefaultAndTheSmallestWindow) {
    ASSERT_TRUE(open(k128k));
    EXPECT_EQ(win()->minimumSize(), QSize(720, 540));
    EXPECT_EQ(win()->size(), QSize(768, 600)) << "the default size";
    for (const QSize size : {QSize(768, 600), win()->minimumSize()}) {
        SCOPED_TRACE(size.width());
        const std::string tag = std::to_string(size.width()) + "x" + std::to_string(size.height());
        win()->resize(size);
        ASSERT_TRUE(waitFor([&] { return win()->size() == size && w->contentView()->size() == w->mainView()->size(); }));
        w->osdController()->showMessage("Tape playing", QPixmap());
        ASSERT_TRUE(showBar());
        const QRect area = w->mainView()->rect();
        for (QWidget *view : {bar()->view(), w->osdController()->view()}) {
            EXPECT_TRUE(area.contains(view->geometry())) << view->metaObject()->className();
        }
        EXPECT_EQ(bar()->view()->size(), QSize(706, 70));
        EXPECT_EQ(w->osdController()->view()->size(), QSize(700, 64));
        for (zphJumpingButton *button : {bar()->powerB, bar()->joyEmuB})
            EXPECT_TRUE(bar()->view()->rect().contains(button->geometry())) << "every button whole";
        saveShot(win(), "use_bar_" + tag + ".png");

        clickBar(bar()->audioB);
        ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && w->currentPanel() == w->audioController; }));
        saveShot(win(), "use_sound_panel_" + tag + ".png");
        clickBar(bar()->gearB);  // the bar is hidden over a panel: this lands on the panel
        key(Qt::Key_F7, Qt::ShiftModifier);
        ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && w->currentPanel() == w->configView; }));
        saveShot(win(), "use_configuration_panel_" + tag + ".png");
        clickPicture();
        ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && !w->currentPanel(); }));

        QMenuBar *menuBar = static_cast<QMainWindow *>(win())->menuBar();
        auto *panels = win()->findChild<QMenu *>("menuPanels");
        ASSERT_TRUE(panels);
        click(menuBar, menuBar->actionGeometry(panels->menuAction()).center());
        ASSERT_TRUE(waitFor([&] { return panels->isVisible(); }));
        ASSERT_TRUE(waitFor([&] { return panels->geometry().height() > 100; }));
        ASSERT_TRUE(frames(3));  // the menu painted (for the picture only)
        const fs::path dir = ZPH_SCREENSHOT_DIR;
        QPixmap shot = win()->screen()->grabWindow(0, win()->frameGeometry().x(), win()->frameGeometry().y(),
                                                   win()->frameGeometry().width() + 200,
                                                   win()->frameGeometry().height());
        EXPECT_TRUE(shot.save(QString::fromStdString((dir / ("use_panels_menu_" + tag + ".png")).string())));
        QTest::keyClick(panels->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !panels->isVisible(); }));
    }
}

// The window closed by its key while a panel slides in, and opened again
// from its document: the panels still open and close.
TEST_F(WindowUse, AWindowClosedDuringATransitionOpensAgainWithItsPanelsWorking) {
    ASSERT_TRUE(open(k48k));
    clickBar(bar()->audioB);
    key(Qt::Key_F10);
    ASSERT_TRUE(waitFor([&] { return !win()->isVisible(); })) << "closed";
    ASSERT_TRUE(idle());
    ASSERT_EQ(delegate->newWindow(docs.back()), w) << "the same window again";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win()));
    win()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win()));
    if (w->currentPanel()) {
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && !w->currentPanel(); }));
    }
    clickBar(bar()->videoB);
    ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && w->currentPanel() == w->videoController; }));
    clickPicture();
    ASSERT_TRUE(waitFor([&] { return !w->isTransitioning() && !w->currentPanel(); }));
}

// The launcher left partly off the screen (dragged there, or left there by
// a screen since made smaller) and closed while a machine window is open:
// the machine window's Machines key brings it back wholly on the screen.
TEST_F(WindowUse, TheLauncherBroughtBackByItsKeyLiesWhollyOnTheScreen) {
    ASSERT_TRUE(open(k48k));
    QWidget *launcher = delegate->mainWindow()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher));
    const QRect area = launcher->screen()->availableGeometry();
    const struct {
        const char *where;
        QPoint at;
    } places[] = {
        {"over the bottom right corner", area.bottomRight() - QPoint(300, 200)},
        {"off the top left corner", area.topLeft() - QPoint(250, 120)},
    };
    for (const auto &p : places) {
        SCOPED_TRACE(p.where);
        launcher->move(p.at);
        ASSERT_TRUE(waitFor([&] { return !area.contains(launcher->frameGeometry()); }))
            << "the launcher could not be put there";
        launcher->close();
        ASSERT_TRUE(waitFor([&] { return !launcher->isVisible(); })) << "closed, with a machine window open, it goes";
        win()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win()));
        key(Qt::Key_F8);
        ASSERT_TRUE(waitFor([&] { return launcher->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher));
        const auto whole = [&] { return area.contains(launcher->frameGeometry()); };
        EXPECT_TRUE(waitFor(whole)) << launcher->frameGeometry().x() << "," << launcher->frameGeometry().y() << " "
                                    << launcher->frameGeometry().width() << "x" << launcher->frameGeometry().height();
        saveShot(launcher, "use_launcher_back.png");
    }
}
