// The key-mapping panel in a machine window at its default size (768 x 600)
// and its smallest (720 x 540), for each shape of keyboard: every control
// inside the window, none under another, the texts whole; keys pressed light
// what they press; a remap made there with the mouse. Pictures of each go to
// the build tree's screenshots folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>

#include "host/zphMainView.h"
#include "kit/zphBackgroundViewDraw.h"
#include "machine_window.h"
#include "panels/zphZxSpectrum48kKeyboardConfigViewController.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"

extern bool zphTestHasDisplay;

namespace fs = std::filesystem;

namespace {

// A widget's rectangle in the window's coordinates.
QRect inWindow(const QWidget *w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// No visible control of `root` outside `area` or under a sibling control;
// buttons and labels as wide as their texts need.
void expectLaidOut(QWidget *root, QRect area, const std::string &where) {
    SCOPED_TRACE(where);
    std::vector<QWidget *> controls;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->isVisible() && (qobject_cast<QPushButton *>(w) || qobject_cast<QLabel *>(w) ||
                               w->objectName() == "placeHolder" ||
                               qobject_cast<zphMacKeyboardView *>(w) || qobject_cast<zphZxSpectrum48kKeyboardView *>(w)))
            controls.push_back(w);
    ASSERT_GE(controls.size(), 6u);
    for (QWidget *w : controls) {
        const QRect r = inWindow(w);
        EXPECT_TRUE(area.contains(r)) << w->objectName().toStdString() << " " << r.x() << "," << r.y() << " "
                                      << r.width() << "x" << r.height();
        if (auto *b = qobject_cast<QPushButton *>(w)) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        }
        if (auto *l = qobject_cast<QLabel *>(w)) {
            EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
        }
        for (QWidget *other : controls) {
            if (other == w || w->isAncestorOf(other) || other->isAncestorOf(w)) continue;
            EXPECT_FALSE(r.intersects(inWindow(other)))
                << w->objectName().toStdString() << " under " << other->objectName().toStdString();
        }
    }
    // The pictures are large enough to click their keys.
    auto *panel = root->findChild<zphZxSpectrum48kKeyboardView *>();
    EXPECT_GE(panel->keyRect(0).width(), 18);
    auto *host = root->findChild<zphMacKeyboardView *>();
    EXPECT_GE(host->keyRect(0).height(), 18);
}

struct KeyboardPanelWindow : ::testing::TestWithParam<const char *> {
    void SetUp() override {
        if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
        const auto rom = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
        ZPH_REQUIRE_SHARED(rom);
        zphSetRomFolder(rom.parent_path().string());
        machine = zphCreateMachine(GetParam());
        machine->setRunning(true);
        window = zphtest::showMachineWindow(machine);
        if (!window) GTEST_SKIP() << "the window was never shown";
        panel = new zphZxSpectrum48kKeyboardConfigViewController(machine, window.get());
        window->addPanel(panel);
    }
    void TearDown() override { window.reset(); }
    bool settled(zphTransitionViewController *to) {
        return QTest::qWaitFor([&] { return !window->isTransitioning() && window->currentPanel() == to; }, 10000);
    }
    void save(const std::string &name) {
        const fs::path out = ZPH_SCREENSHOT_DIR;
        fs::create_directories(out);
        EXPECT_TRUE(zphMainView::grabWindow(window->window()).save(QString::fromStdString((out / name).string())));
    }
    std::shared_ptr<zphMachineProtocol> machine;
    std::unique_ptr<zphMonitorWindowController> window;
    zphZxSpectrum48kKeyboardConfigViewController *panel = nullptr;
};

TEST_P(KeyboardPanelWindow, FitsTheWindowAndRemapsByMouse) {
    window->transitionTo(panel);
    ASSERT_TRUE(settled(panel));
    zphMacKeyboardView *mac = panel->macKeyboard();
    zphZxSpectrum48kKeyboardView *spectrum = panel->machineKeyboard();
    const std::string model = GetParam();
    // Keys pressed while the panel is shown light what they press.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == mac; }, 10000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
    QTest::keyPress(window->window()->windowHandle(), Qt::Key_Q);  // as the window system delivers it
    EXPECT_TRUE(spectrum->isHighlighted(10)) << "Q";
    QTest::keyRelease(window->window()->windowHandle(), Qt::Key_Q);
    EXPECT_FALSE(spectrum->isHighlighted(10));
    for (QSize size : {QSize(768, 600), QSize(720, 540)}) {
        const std::string where = model + " " + std::to_string(size.width()) + "x" + std::to_string(size.height());
        window->window()->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->window()->size() == size; }, 10000)) << where;
        QWidget *root = panel->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return root->height() > 400 && inWindow(root).bottom() < size.height(); },
                                    10000));
        const QRect area = inWindow(root);
        expectLaidOut(root, area, where + " idle");
        // The live picture lies on the panel's place for it, clear of every
        // control, so that a click on it goes back.
        QWidget *holder = panel->placeHolder();
        ASSERT_NE(holder, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return inWindow(window->contentView()) == inWindow(holder); }, 10000))
            << where;
        // The popover, opened from the right Ctrl (the last key of the
        // bottom row) and from Esc, with a long text.
        for (const char *legend : {"Ctrl", "Esc"}) {
            int key = -1;
            for (int k = 0; k < mac->keyCount(); ++k)
                if (std::string(zphHostKeys()[k].legend) == legend) key = k;
            QTest::mouseClick(mac, Qt::LeftButton, {}, mac->keyRect(key).center().toPoint());
            ASSERT_TRUE(panel->keyClickedPopover()->isVisible());
            for (int k : {30, 38, 30, 38, 30, 38, 30})
                QTest::mouseClick(spectrum, Qt::LeftButton, {}, spectrum->keyRect(k).center().toPoint());
            EXPECT_EQ(panel->popoverLabel()->text(), "Shift + Symbol + Shift + Symbol + Shift + Symbol + Shift");
            expectLaidOut(root, area, where + " popover under " + legend);
            if (std::string(legend) == "Esc") save("keyboard-panel-" + model + "-" + std::to_string(size.width()) + ".png");
            QTest::mouseClick(panel->keyClickedPopover()->findChild<QPushButton *>("cancel"), Qt::LeftButton);
        }
        // A remap by mouse in the window: Esc becomes SPACE.
        const int esc = zphMacCodeToPictureKey(53);
        QTest::mouseClick(mac, Qt::LeftButton, {}, mac->keyRect(esc).center().toPoint());
        QTest::mouseClick(spectrum, Qt::LeftButton, {}, spectrum->keyRect(39).center().toPoint());
        QTest::mouseClick(panel->keyClickedPopover()->findChild<QPushButton *>("ok"), Qt::LeftButton);
        const zphKeySetS keys = machine->keysForkey(53);
        ASSERT_EQ(keys.number, 1) << where;
        EXPECT_EQ(keys.lines[0], 7);
        EXPECT_EQ(mac->mark(esc), zphHostMark::remapped);
        save("keyboard-panel-" + model + "-" + std::to_string(size.width()) + "-remapped.png");
    }
    // Close returns wherever the window's owner says.
    bool closed = false;
    panel->onCloseBlock = [&] { closed = true; };
    QTest::mouseClick(panel->view()->findChild<QPushButton *>("close"), Qt::LeftButton);
    EXPECT_TRUE(closed);
}

INSTANTIATE_TEST_SUITE_P(Models, KeyboardPanelWindow,
                         ::testing::Values("zphZXSpectrum48k", "zphZXSpectrum128k", "zphZxSpectrumPlus2",
                                           "zphZXSpectrumPlus3"));

}  // namespace
