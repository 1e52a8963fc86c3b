// The program as a user drives it, by mouse clicks and keys on the real
// widgets: a new machine picked in the sheet by mouse and saved through the
// save panel opens its window; a machine whose ROM is missing says so in
// its window; a --model window has the library window's panels, keeps its
// snapshots, and an import of a snapshot of another model is told by the
// models' names; the file panels open in the folder last used and offer
// names in capitals; the keyboard goes back to the picture after each; a
// disk whose file changed meanwhile is saved elsewhere from the window's
// alert; a path typed at a typist's pace reaches a file panel whole.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>

#include "machine_time.h"
#include "media/disk/zphDskDecoder.h"
#include "panels/zphPlus3FddViewController.h"
#include "shared_data.h"
#include "shell_test_support.h"
#include "ui_zphNewMachineWindowController.h"
#include "app/zphAppDelegate.h"
#include "app/zphArchitecture.h"
#include "app/zphMachineItemViewController.h"
#include "app/zphMachinesCollectionViewController.h"
#include "kit/zphSimpleCollectionView.h"
#include "app/zphMainWindowController.h"
#include "app/zphMonitorWindowController.h"
#include "app/zphNewMachineWindowController.h"
#include "app/zphOSDControlViewController.h"
#include "app/zphSelectMediaWindowController.h"
#include "kit/zphBackgroundViewDraw.h"
#include "kit/zphJumpingButton.h"
#include "host/zphMainView.h"
#include "kit/zphImageView.h"
#include "panels/zphPlus2DatacorderViewController.h"
#include "panels/zphSnapshotListViewController.h"
#include "panels/zphSnapshotViewController.h"
#include "platform/zphFairGate.h"
#include "platform/ui/zphRunPanel.h"
#include "machine_time.h"
#include "media/tape/zphTapeDecoderProtocol.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "zph-run/zphScreenText.h"

extern bool zphTestHasDisplay;

namespace fs = std::filesystem;

namespace {

constexpr int kLong = 60000;  // generous: the suite runs on a loaded machine

std::string screenOf(zphMonitorWindowController *window) {
    zphFairGate::Pass pass(window->machineGate().get());
    std::lock_guard<std::recursive_mutex> lock(window->machine()->monitor);
    return zphScreenText(*window->machine());
}

using zphtest::saveShot;
using zphtest::shownAlert;

QFileDialog *shownPanel() {
    for (QWidget *w : QApplication::allWidgets())
        if (auto *panel = qobject_cast<QFileDialog *>(w); panel && panel->isVisible()) return panel;
    return nullptr;
}

void click(QWidget *widget, Qt::KeyboardModifiers modifiers = {}) {
    ASSERT_TRUE(widget && widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, modifiers, widget->rect().center());
}

void clickRow(QListWidget *list, int row, Qt::KeyboardModifiers modifiers = {}) {
    ASSERT_TRUE(list->item(row));
    list->scrollToItem(list->item(row));
    const QRect at = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, at.center());
}

QPushButton *buttonOf(QMessageBox *box, const QString &text) {
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text) return qobject_cast<QPushButton *>(b);
    return nullptr;
}

bool activate(QWidget *window) {
    window->activateWindow();
    window->raise();
    return QTest::qWaitForWindowActive(window, kLong);
}

// Types a name (a folder or a file) into the panel's name field and presses
// Return, as a user does, until the panel has taken it (it closed, or went
// into the folder named). The list of completions can open at any moment
// while the folder is read, and then takes the Return for itself: the user
// closes it, types the name again and presses Return again.
void typeIntoPanel(QFileDialog *panel, const QString &text, const std::function<bool()> &taken = {}) {
    ASSERT_TRUE(activate(panel));
    auto *edit = panel->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_TRUE(edit);
    const QString before = panel->directory().absolutePath();
    const auto done = taken ? taken : [&] { return !panel->isVisible() || panel->directory().absolutePath() != before; };
    // A cancel while typing (an Escape meant for the completer's list that
    // reached the panel) would end the wait too: say so rather than wait
    // for what then never comes.
    QSignalSpy cancelled(panel, &QDialog::rejected);
    // Typed again when a Return was not taken: the panel weighs its Open
    // button only as the name changes, and a name typed while the folder
    // was still being read can leave the button off, as a user sees it.
    auto typeName = [&] {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    };
    QDeadlineTimer deadline(kLong);
    do {
        typeName();
        if (QCompleter *completer = edit->completer(); completer && completer->popup()->isVisible())
            QTest::keyClick(completer->popup(), Qt::Key_Escape);
        QTest::keyClick(edit, Qt::Key_Return);
    } while (!QTest::qWaitFor(done, 1000) && !deadline.hasExpired());
    EXPECT_EQ(cancelled.count(), 0) << "the panel was cancelled while typing " << text.toStdString();
    // What the panel shows when Return never took the name, for a failure
    // seen once in a while on a loaded host under the sanitizers.
    if (!done()) {
        QStringList shown;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible()) shown << QString::fromLatin1(top->metaObject()->className());
        auto *buttons = panel->findChild<QDialogButtonBox *>();
        const QPushButton *open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        ADD_FAILURE() << "the panel did not take " << text.toStdString() << ": its name field holds '"
                      << edit->text().toStdString() << "' in " << panel->directory().absolutePath().toStdString()
                      << "; its Open button is " << (open && open->isEnabled() ? "on" : "off")
                      << "; shown: " << shown.join(QStringLiteral(", ")).toStdString();
    }
}

// The names the panel's file list shows now.
QStringList listedIn(QFileDialog *panel) {
    QStringList names;
    auto *list = panel->findChild<QAbstractItemView *>("listView");
    if (!list || !list->model()) return names;
    const QModelIndex root = list->rootIndex();
    for (int r = 0; r < list->model()->rowCount(root); ++r) names << list->model()->index(r, 0, root).data().toString();
    return names;
}

struct UseFixture : ::testing::Test {
    void SetUp() override {
        if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
        const auto rom = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
        ZPH_REQUIRE_SHARED(rom);
        roms = rom.parent_path();
        zphSetRomFolder(roms.string());
        root = zphtest::freshUser(user);
        zphForgetPanelFolders();
    }
    void TearDown() override {
        zphtest::dismissAlerts();
        if (model) model->shutdown();
        model.reset();
        delegate.reset();
        zphSetRomFolder({});
        EXPECT_FALSE(fs::exists(root / "config")) << "something was written to the configuration folder";
    }
    void start() {
        delegate = std::make_unique<zphAppDelegate>();
        delegate->useNullSink = true;
        delegate->finished = [this] { ++quits; };
        delegate->awakeFromNib();
    }
    // A --model window of the class, as `zephyrine --model CLASS` makes it.
    zphMonitorWindowController *startModel(const std::string &className) {
        model = zphAppDelegate::modelWindow(zphCreateMachine(className), true);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(model->window(), kLong));
        return model.get();
    }
    // The picture has the keyboard, in the active window.
    static bool typingReachesThePicture(zphMonitorWindowController *window) {
        return QTest::qWaitFor(
            [&] {
                return QApplication::activeWindow() == window->window() &&
                       QApplication::focusWidget() == static_cast<QWidget *>(window->monitor());
            },
            kLong);
    }
    // Opens a panel by a click on its control-bar button, and waits for it.
    static void openPanel(zphMonitorWindowController *window, QWidget *button, zphTransitionViewController *panel) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isTransitioning(); }, kLong));
        click(button);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->currentPanel() == panel && !window->isTransitioning(); }, kLong));
    }

    zphtest::TempFolder user{"shell-use"};  // first, so that it goes last
    fs::path root, roms;
    std::unique_ptr<zphAppDelegate> delegate;
    std::shared_ptr<zphMonitorWindowController> model;
    int quits = 0;
};

}  // namespace

namespace {

// Every title a top-level window takes, in order.
struct TitleWatch : QObject {
    std::vector<std::string> titles;
    TitleWatch() { qApp->installEventFilter(this); }
    ~TitleWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::WindowTitleChange)
            if (auto *w = qobject_cast<QWidget *>(watched); w && w->isWindow())
                titles.push_back(w->windowTitle().toStdString());
        return false;
    }
};

}  // namespace

TEST_F(UseFixture, ANewMachinePickedByMouseIsSavedAndOpensItsWindow) {
    const TitleWatch watch;
    start();
    QWidget *launcher = delegate->mainWindow()->window();
    ASSERT_TRUE(activate(launcher));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->mainWindow()->animating(); }, kLong));
    auto *toolbar = launcher->findChild<QToolBar *>("toolbar");
    auto *newAction = launcher->findChild<QAction *>("actionNewMachine");
    ASSERT_TRUE(toolbar && newAction);
    click(toolbar->widgetForAction(newAction));

    zphNewMachineWindowController *sheet = delegate->mainWindow()->machines()->newMachineSheet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->window()->isVisible(); }, kLong));
    auto *ui = sheet->form();
    QListWidget *const lists[] = {ui->list0, ui->list1, ui->list2};
    auto okShown = [&] {
        return ui->okButton->isEnabled() && ui->descBox->isVisible() && !ui->imageView->image().isNull() &&
               !ui->ddescription->text().isEmpty();
    };
    auto nothingShown = [&] {
        return !ui->okButton->isEnabled() && !ui->descBox->isVisible() && ui->imageView->image().isNull();
    };
    EXPECT_TRUE(nothingShown());

    // Each way of changing the choice, and what the sheet shows after it.
    struct Step {
        const char *what;
        int column, row;  // a click on that row (-1: a key on the sub-models)
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        bool leaf;
        const char *description;  // in the description when a leaf is chosen
    };
    const Step steps[] = {
        {"the architecture", 0, 0, {}, Qt::Key_unknown, false, nullptr},
        {"a model group", 1, 0, {}, Qt::Key_unknown, false, nullptr},
        {"a sub-model", 2, 1, {}, Qt::Key_unknown, true, "Issue 3 Motherboard"},
        {"the same sub-model again", 2, 1, {}, Qt::Key_unknown, true, "Issue 3 Motherboard"},
        {"a click that deselects it", 2, 1, Qt::ControlModifier, Qt::Key_unknown, false, nullptr},
        {"a click that selects it again", 2, 1, Qt::ControlModifier, Qt::Key_unknown, true, "Ram:</b> 48Kb"},
        {"Down", 2, -1, {}, Qt::Key_Down, true, "Ram:</b> 48Kb</br><b>Rom:</b> 16Kb</br><b>Standard ULA</b></br>"},
        {"Up", 2, -1, {}, Qt::Key_Up, true, "Issue 3 Motherboard"},
        {"another group", 1, 1, {}, Qt::Key_unknown, false, nullptr},
        {"a sub-model of that group", 2, 0, {}, Qt::Key_unknown, true, "128Kb"},
        {"the first group again", 1, 0, {}, Qt::Key_unknown, false, nullptr},
        {"the 48K", 2, 1, {}, Qt::Key_unknown, true, "Ram:</b> 48Kb"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.row >= 0) clickRow(lists[step.column], step.row, step.modifiers);
        else QTest::keyClick(lists[step.column], step.key);
        if (step.leaf) {
            ASSERT_TRUE(QTest::qWaitFor(okShown, kLong));
            // The description as the sheet shows it: its rich text, with
            // the catalogue's line ends as breaks.
            QString expected = QString(step.description).replace("</br>", "<br>");
            EXPECT_TRUE(ui->ddescription->text().contains(expected)) << ui->ddescription->text().toStdString();
        } else {
            EXPECT_TRUE(QTest::qWaitFor(nothingShown, kLong));
        }
    }
    EXPECT_EQ(ui->list2->count(), 5) << "the first group's five sub-models";
    EXPECT_EQ(sheet->selectionIndexPath(), (std::vector<int>{0, 0, 1}));
    saveShot(sheet->window(), "use-new-machine-by-mouse.png");

    // OK, then the save panel: in the home folder, a name typed, Return.
    click(ui->okButton);
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = shownPanel()) != nullptr; }, kLong));
    EXPECT_EQ(fs::path(panel->directory().absolutePath().toStdString()), root / "home");
    auto *filter = panel->findChild<QComboBox *>("fileTypeCombo");
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->currentText(), "Machines (*.zphmachine)");
    saveShot(panel, "use-save-machine-panel.png");
    typeIntoPanel(panel, "by mouse");
    const fs::path package = root / "home" / "by mouse.zphmachine";
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(package / "machine"); }, kLong));

    // Its window opens, active, running, with the keyboard on its picture.
    auto *library = delegate->mainWindow()->machines();
    ASSERT_EQ(library->machinesDocuments().size(), 1u);
    zphMonitorWindowController *window = delegate->windowFor(library->machinesDocuments().back().get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window(), kLong));
    EXPECT_TRUE(window->machine()->running() && !window->machine()->paused());
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenOf(window).find("1982") != std::string::npos; }, kLong))
        << screenOf(window);
    EXPECT_TRUE(typingReachesThePicture(window));
    // From the first moment the window's title names the machine (no
    // passing word of the picture's).
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->window()->windowTitle().contains("fps:"); }, kLong));
    for (const std::string &title : watch.titles) EXPECT_EQ(title.find("modified"), std::string::npos) << title;
    delegate->applicationShouldTerminate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->window()->isVisible(); }, kLong));
}

TEST_F(UseFixture, AMissingRomIsToldInTheWindowWhichStillWorks) {
    const fs::path empty = root / "no roms";
    fs::create_directories(empty);
    // A --model window, and a library machine opened by a double click.
    for (const bool fromLibrary : {false, true}) {
        SCOPED_TRACE(fromLibrary ? "a library machine" : "a --model window");
        zphSetRomFolder(empty.string());
        zphMonitorWindowController *window = nullptr;
        if (fromLibrary) {
            start();
            auto *library = delegate->mainWindow()->machines();
            ASSERT_TRUE(activate(delegate->mainWindow()->window()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->mainWindow()->animating(); }, kLong));
            ASSERT_TRUE(library->newMachine({0, 1, 0}, QString::fromStdString((root / "128k").string())));
            auto *item = dynamic_cast<zphMachineItemViewController *>(
                library->collection()->items().front().items.back().viewController.get());
            ASSERT_TRUE(item && QTest::qWaitForWindowExposed(item->image->window(), kLong));
            QTest::mouseDClick(item->image, Qt::LeftButton, {}, item->image->rect().center());
            window = delegate->windowFor(library->machinesDocuments().back().get());
            ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window->window(), kLong));
        } else {
            window = startModel("zphZXSpectrum128k");
        }
        QMessageBox *box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = shownAlert()) != nullptr; }, kLong));
        EXPECT_EQ(box->parentWidget()->window(), window->window()) << "an alert on the machine's window";
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        const QString text = box->informativeText();
        for (const char *file : {"ZXSpectrum128k.0.rom", "ZXSpectrum128k.1.rom"})
            EXPECT_TRUE(text.contains(file)) << file << " in " << text.toStdString();
        for (const std::string &folder : zphRomFolders())
            EXPECT_TRUE(text.contains(QString::fromStdString(folder))) << folder << " in " << text.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box, kLong));
        if (!fromLibrary) saveShot(box, "use-missing-rom-alert.png");

        // Answered by a click: the window runs on, the keyboard on its picture.
        click(buttonOf(box, "Ok"));
        EXPECT_TRUE(QTest::qWaitFor([] { return shownAlert() == nullptr; }, kLong));
        EXPECT_TRUE(typingReachesThePicture(window));
        const uint64_t frames = window->monitor()->taken();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->monitor()->taken() > frames + 5; }, kLong))
            << "the picture goes on";
        // It closes as any window does, and the program quits.
        window->window()->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->window()->isVisible(); }, kLong));
        if (fromLibrary) {
            delegate->applicationShouldTerminate();
            EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, kLong));
        }
    }
}

TEST_F(UseFixture, AModelWindowHasTheLibraryWindowsPanelsAndImportsSayWhatDoesNotFit) {
    // Two snapshots of other models, one named in capitals.
    const fs::path files = root / "home" / "games";
    fs::create_directories(files);
    std::ofstream(files / "GAME128.SNA", std::ios::binary) << std::string(131103, '\0');
    const auto plus3 = zphtest::sharedFile("testdata/media/libspectrum/plus3.z80");
    ZPH_REQUIRE_SHARED(plus3);
    fs::copy_file(plus3, files / "PLUS3.Z80");

    zphMonitorWindowController *window = startModel("zphZXSpectrum48k");
    ASSERT_TRUE(activate(window->window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->panelsLoaded(); }, kLong));
    ASSERT_TRUE(window->configView && window->keyboardController && window->snapController &&
                window->snapListController);
    zphOSDControlViewController *bar = window->osdControl();

    // A snapshot, kept in the model's own folder.
    openPanel(window, bar->photoB, window->snapController);
    auto *snaps = static_cast<zphSnapshotViewController *>(window->snapController);
    click(snaps->snapButton);
    const fs::path kept = root / "data" / "Zephyrine" / "Models" / "zphZXSpectrum48k" / "snap" / "snapshot";
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(kept); }, kLong));
    auto *mini = window->window()->findChild<zphImageView *>("mini");
    ASSERT_TRUE(mini);
    openPanel(window, mini, window->snapListController);
    auto *list = static_cast<zphSnapshotListViewController *>(window->snapListController);
    EXPECT_EQ(list->snapsA(), (std::vector<std::string>{"snapshot"}));

    // Importing each: the panel opens in the home folder, then in the folder
    // of the last choice; the capitals are offered; the alert names both
    // models; afterwards the keyboard is the picture's again.
    struct Case {
        const char *file, *said;
    };
    const Case cases[] = {
        {"GAME128.SNA", "This snapshot is of a Spectrum 128K; this machine is a Spectrum 48K."},
        {"PLUS3.Z80", "This snapshot is of a Spectrum +3; this machine is a Spectrum 48K."},
    };
    fs::path expectedFolder = root / "home";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        click(list->importButton);
        QFileDialog *panel = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = shownPanel()) != nullptr; }, kLong));
        EXPECT_EQ(fs::path(panel->directory().absolutePath().toStdString()), expectedFolder);
        auto *filter = panel->findChild<QComboBox *>("fileTypeCombo");
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->currentText(), "Snapshots (*.sna *.z80)");
        if (expectedFolder != files) typeIntoPanel(panel, "games");  // the folder in the home folder
        EXPECT_TRUE(QTest::qWaitFor([&] { return listedIn(panel).contains(c.file); }, kLong))
            << listedIn(panel).join(", ").toStdString();
        if (expectedFolder != files) saveShot(panel, "use-import-panel.png");
        typeIntoPanel(panel, c.file);
        QMessageBox *box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = shownAlert()) != nullptr; }, kLong));
        EXPECT_EQ(box->text(), QString("'%1' could not be imported.").arg(c.file));
        EXPECT_EQ(box->informativeText(), c.said);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box, kLong));
        if (expectedFolder != files) saveShot(box, "use-import-alert.png");
        click(buttonOf(box, "Ok"));
        EXPECT_TRUE(QTest::qWaitFor([] { return shownAlert() == nullptr; }, kLong));
        EXPECT_TRUE(typingReachesThePicture(window));
        EXPECT_EQ(list->snapsA(), (std::vector<std::string>{"snapshot"})) << "nothing added";
        expectedFolder = files;
    }

    // The gear opens the configuration panel (the snapshot list first
    // closed by a click on the picture).
    click(window->contentView());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->currentPanel() && !window->isTransitioning(); }, kLong));
    openPanel(window, bar->gearB, window->configView);
    saveShot(window->window(), "use-model-config.png");

    // Closed, the window keeps its snapshot on disk for the next run.
    window->window()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->window()->isVisible(); }, kLong));
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(UseFixture, MachineOpenPanelsOfferTapesInAnyCaseAndGiveTheKeyboardBack) {
    const fs::path tapes = root / "home" / "tapes";
    fs::create_directories(tapes);
    const auto tape = zphtest::sharedFile("testdata/tapes/elautobus.tzx");
    ZPH_REQUIRE_SHARED(tape);
    fs::copy_file(tape, tapes / "TAPE.TZX");
    // The 48K loads a tape at once; the +3 asks first, tape or disk.
    struct Case {
        const char *className;
        bool asks;
    };
    for (const Case c : {Case{"zphZXSpectrum48k", false}, Case{"zphZXSpectrumPlus3", true}}) {
        SCOPED_TRACE(c.className);
        zphForgetPanelFolders();
        zphMonitorWindowController *window = startModel(c.className);
        ASSERT_TRUE(activate(window->window()));
        // Machine > Open..., by the mouse on the menu bar and the menu.
        auto openByMenu = [&]() -> QFileDialog * {
            auto *bar = window->window()->findChild<QMenuBar *>("menubar");
            auto *menu = window->window()->findChild<QMenu *>("menuMachine");
            auto *open = window->window()->findChild<QAction *>("actionOpen");
            if (!bar || !menu || !open) return nullptr;
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
            if (!QTest::qWaitFor([&] { return menu->isVisible(); }, kLong)) {
                ADD_FAILURE() << "the Machine menu did not open";
                return nullptr;
            }
            if (!QTest::qWaitForWindowExposed(menu, kLong)) return nullptr;
            QTest::mouseMove(menu, menu->actionGeometry(open).center());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(open).center());
            if (c.asks) {
                zphSelectMediaWindowController *sheet = nullptr;
                if (!QTest::qWaitFor([&] { return (sheet = window->selectMedia()) && sheet->window()->isVisible(); },
                                     kLong))
                    return nullptr;
                click(sheet->window()->findChild<QWidget *>("tapeButton"));
            }
            QFileDialog *panel = nullptr;
            return QTest::qWaitFor([&] { return (panel = shownPanel()) != nullptr; }, kLong) ? panel : nullptr;
        };
        // Cancelled with Escape: the keyboard is the picture's again.
        QFileDialog *panel = openByMenu();
        ASSERT_TRUE(panel);
        auto *filter = panel->findChild<QComboBox *>("fileTypeCombo");
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->currentText(), "Tapes (*.tap *.tzx *.pzx *.csw)");
        EXPECT_EQ(fs::path(panel->directory().absolutePath().toStdString()), root / "home");
        ASSERT_TRUE(activate(panel));
        QTest::keyClick(panel, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([] { return shownPanel() == nullptr; }, kLong));
        EXPECT_TRUE(typingReachesThePicture(window));
        // The tape in capitals chosen: loaded, and the next panel opens in
        // its folder.
        panel = openByMenu();
        ASSERT_TRUE(panel);
        typeIntoPanel(panel, "tapes");
        EXPECT_TRUE(QTest::qWaitFor([&] { return listedIn(panel).contains("TAPE.TZX"); }, kLong))
            << listedIn(panel).join(", ").toStdString();
        if (!c.asks) saveShot(panel, "use-tape-panel.png");
        typeIntoPanel(panel, "TAPE.TZX");
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->machine()->tapeDecoder() != nullptr; }, kLong));
        EXPECT_TRUE(typingReachesThePicture(window));
        panel = openByMenu();
        ASSERT_TRUE(panel);
        EXPECT_EQ(fs::path(panel->directory().absolutePath().toStdString()), tapes);
        QTest::keyClick(panel, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([] { return shownPanel() == nullptr; }, kLong));
        model->shutdown();
        model.reset();
    }
}

TEST_F(UseFixture, AModelWindowsKeyMapIsKeptForTheNextRun) {
    // A host key remapped (as the key-mapping panel does), the window
    // closed; the same model started again has it.
    constexpr uint32_t kKey = 0;  // A
    zphKeySetS space{};
    space.number = 1;
    space.lines[0] = 7;
    space.codes[0] = 0x01;
    zphMonitorWindowController *window = startModel("zphZXSpectrum48k");
    const zphKeySetS before = window->machine()->keysForkey(kKey);
    ASSERT_FALSE(before.number == 1 && before.lines[0] == 7 && before.codes[0] == 0x01);
    window->machine()->changeKey(kKey, &space);
    const fs::path keys = root / "data" / "Zephyrine" / "Models" / "zphZXSpectrum48k" / "keyboard";
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(keys); }, kLong));
    window->window()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->window()->isVisible(); }, kLong));
    model->shutdown();
    model.reset();

    window = startModel("zphZXSpectrum48k");
    const zphKeySetS after = window->machine()->keysForkey(kKey);
    EXPECT_EQ(after.number, 1);
    EXPECT_EQ(after.lines[0], 7);
    EXPECT_EQ(after.codes[0], 0x01);
    // Another model keeps its own map.
    model->shutdown();
    model.reset();
    window = startModel("zphZXSpectrum128k");
    const zphKeySetS other = window->machine()->keysForkey(kKey);
    EXPECT_FALSE(other.number == 1 && other.lines[0] == 7 && other.codes[0] == 0x01);
}

// A +3's disk whose file another program replaced while the machine ran (by
// a link to another of the user's files): the next write-back writes
// neither, the machine's window says so and offers to save the disk
// elsewhere; the user clicks that, names a file in the save panel, and the
// disk is written there.
TEST_F(UseFixture, ADiskReplacedMeanwhileIsSavedElsewhereFromTheWindowsAlert) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrumPlus3.4.0-0.rom"));
    const fs::path home = root / "home", image = home / "w.dsk", other = home / "letter.txt";
    {
        auto made = zphDskDecoder::new40Track(image.string());
        ASSERT_TRUE(made && made->formatStandard());
    }
    std::ofstream(other) << "Dear user";
    start();
    auto *library = delegate->mainWindow()->machines();
    ASSERT_TRUE(library->newMachine({0, 4, 0}, QString::fromStdString((root / "plus3").string())));
    zphMonitorWindowController *window = delegate->newWindow(library->machinesDocuments().back());
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window->window(), kLong));
    window->loadPanels();
    auto *drives = dynamic_cast<zphPlus3FddViewController *>(window->diskController);
    ASSERT_TRUE(drives);
    drives->insertFile(0, QString::fromStdString(image.string()));
    const std::shared_ptr<zphDskDecoder> disk = drives->disk(0);
    ASSERT_TRUE(disk && disk->handle()->tracksN == 44);
    {
        zphFairGate::Pass pass(window->machineGate().get());
        std::lock_guard<std::recursive_mutex> lock(window->machine()->monitor);
        disk->setWriteProtected(false);
        fs::remove(image);
        fs::create_symlink(other, image);
        disk->handle()->dirty = 2;  // as the controller leaves a disk it wrote
    }

    QMessageBox *box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = shownAlert()) != nullptr; }, kLong));
    EXPECT_EQ(box->parentWidget()->window(), window->window());
    EXPECT_EQ(box->text(), "The disk 'w.dsk' was changed by another program.");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box, kLong));
    saveShot(box, "use-disk-changed-alert.png");
    // The machine tries again meanwhile; the user is told once.
    zphtest::waitFrames(window, 70);
    EXPECT_EQ(shownAlert(), box);
    click(buttonOf(box, "Save Elsewhere…"));

    QFileDialog *panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = shownPanel()) != nullptr; }, kLong));
    EXPECT_EQ(panel, delegate->savePanel()) << "the program's shared save panel";
    typeIntoPanel(panel, QString::fromStdString((home / "kept").string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(home / "kept.dsk"); }, kLong));
    EXPECT_EQ(zphDskDecoder::loadDisk((home / "kept.dsk").string())->handle()->tracksN, 44);
    EXPECT_EQ(disk->path(), (home / "kept.dsk").string());
    EXPECT_EQ(disk->handle()->dirty, 0);
    std::stringstream letter;
    letter << std::ifstream(other).rdbuf();
    EXPECT_EQ(letter.str(), "Dear user");
    EXPECT_TRUE(fs::is_symlink(image));
    EXPECT_EQ(shownAlert(), nullptr);

    window->window()->close();
    delegate->applicationShouldTerminate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, kLong));
}

// A 48K ROM file that is there but a byte short: the window's alert names
// it, says what is wrong and that the free ROM stands in, and the machine
// runs on that.
TEST_F(UseFixture, AWrongRomIsToldInTheWindowAndTheFreeRomStandsIn) {
    if (!fs::exists("/usr/share/spectrum-roms/opense.rom")) GTEST_SKIP() << "no free ROM installed";
    const fs::path wrong = root / "wrong roms";
    fs::create_directories(wrong);
    std::ofstream(wrong / "ZXSpectrum48k.rom") << std::string(16383, 'x');
    zphSetRomFolder(wrong.string());
    zphMonitorWindowController *window = startModel("zphZXSpectrum48k");
    QMessageBox *box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = shownAlert()) != nullptr; }, kLong));
    EXPECT_EQ(box->text(), "The machine's ROM is not usable.");
    const QString text = box->informativeText();
    for (const QString &part : {QString::fromStdString((wrong / "ZXSpectrum48k.rom").string()),
                                QString("is 16,383 bytes, not the 16,384 expected"),
                                QString("the free OpenSE BASIC ROM"), QString("stands in")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box, kLong));
    saveShot(box, "use-wrong-rom-alert.png");
    click(buttonOf(box, "Ok"));
    // Its own font: something on the screen, and not the Sinclair ROM's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenOf(window).find_first_not_of(" \n") != std::string::npos; }, kLong))
        << "a blank screen";
    EXPECT_EQ(screenOf(window).find("Sinclair"), std::string::npos);
}

namespace {

// Types text where a keyboard's keys go: each key to the window that has
// the keyboard, two frames of machine time apart (a typist's pace).
void typeAtTheKeyboard(zphMonitorWindowController *window, const QString &text) {
    for (const QChar ch : text) {
        QWindow *target = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (target = QGuiApplication::focusWindow()) != nullptr; }, kLong));
        QTest::keyClick(target, ch.toLatin1());
        ASSERT_TRUE(zphtest::waitFrames(window, 2));
    }
}

}  // namespace

// The name field of the tape's Save As and of the snapshot Import, each
// panel opened by its key and buttons: a whole path typed, whose letters
// open the list of completions and then leave it with nothing to offer,
// reaches the field whole (typed by QTest keys, and by X's own keys 50 ms
// apart where xdotool is installed), and Return takes it.
TEST_F(UseFixture, APathTypedAtATypistsPaceReachesTheFilePanelsWhole) {
    const fs::path home = root / "home";
    fs::create_directories(home / "tapes");
    fs::create_directories(home / "snaps");
    for (const char *name : {"rec.tap", "red.tap", "robot.tzx"}) std::ofstream(home / "tapes" / name) << "x";
    std::string sna(49179, '\0');  // a 48K SNA, its stack in RAM
    sna[24] = '\x80';
    for (const char *name : {"rec.sna", "rex.sna", "rey.sna"}) std::ofstream(home / "snaps" / name, std::ios::binary) << sna;
    zphMonitorWindowController *window = startModel("zphZXSpectrum48k");
    ASSERT_TRUE(activate(window->window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->panelsLoaded(); }, kLong));
    QWindow *top = window->window()->windowHandle();
    const bool xdotool = std::system("command -v xdotool > /dev/null") == 0;

    struct Case {
        const char *what;
        std::function<void()> open;           // the keys and clicks that show the panel
        QString typed, byX;                   // typed by QTest keys; by xdotool
        std::function<bool(const QString &)> taken;  // the path has been taken
    };
    const auto tapePath = [&] {
        const auto tape = window->machine()->tapeDecoder();
        return tape ? QString::fromStdString(tape->path()) : QString();
    };
    auto *list = static_cast<zphSnapshotListViewController *>(window->snapListController);
    const Case cases[] = {
        {"the tape's Save As",
         [&] {
             if (window->currentPanel() != window->tapeController) QTest::keyClick(top, Qt::Key_F3, Qt::ShiftModifier);
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return window->currentPanel() == window->tapeController && !window->isTransitioning(); }, kLong));
             click(window->tapeController->view()->findChild<QWidget *>("newB"));
             QWidget *tap = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     for (QWidget *w : QApplication::allWidgets())
                         if (w->objectName() == "tapNew" && w->isVisible()) tap = w;
                     return tap != nullptr;
                 },
                 kLong));
             click(tap);
         },
         "~/tapes/rex.tap", "~/tapes/rez.tap",
         [&](const QString &typed) {
             return fs::path(tapePath().toStdString()) == home / "tapes" / typed.mid(8).toStdString();
         }},
        {"the snapshot Import",
         [&] {
             if (window->currentPanel() != window->snapListController)
                 QTest::keyClick(top, Qt::Key_F6, Qt::ShiftModifier);
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return window->currentPanel() == window->snapListController && !window->isTransitioning(); },
                 kLong));
             click(list->importButton);
         },
         "~/snaps/rex.sna", "~/snaps/rey.sna",
         [&](const QString &typed) {
             const std::vector<std::string> snaps = list->snapsA();
             return std::count(snaps.begin(), snaps.end(), typed.mid(8).toStdString()) == 1;
         }},
    };
    for (const Case &c : cases) {
        for (const bool byX : {false, true}) {
            if (byX && !xdotool) {
                std::printf("xdotool is not installed: %s typed by QTest keys only\n", c.what);
                continue;
            }
            const QString path = byX ? c.byX : c.typed;
            SCOPED_TRACE(std::string(c.what) + (byX ? " by xdotool: " : ": ") + path.toStdString());
            c.open();
            QFileDialog *panel = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = shownPanel()) != nullptr; }, kLong));
            ASSERT_TRUE(QTest::qWaitForWindowActive(panel, kLong));
            auto *edit = panel->findChild<QLineEdit *>("fileNameEdit");
            ASSERT_TRUE(edit);
            ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, kLong));
            if (byX) {
                const std::string command = "xdotool type --delay 50 '" + path.toStdString() + "'";
                ASSERT_EQ(std::system(command.c_str()), 0);
                EXPECT_TRUE(QTest::qWaitFor([&] { return edit->text() == path; }, kLong))
                    << "the field holds " << edit->text().toStdString();
            } else {
                typeAtTheKeyboard(window, path);
                ASSERT_TRUE(zphtest::waitFrames(window, 2));
                EXPECT_EQ(edit->text().toStdString(), path.toStdString());
            }
            // Return; a second one where the list of completions, open on
            // the name, took the first for itself. The panel goes when it
            // closes.
            const QPointer<QFileDialog> shown(panel);
            for (int i = 0; i < 2 && shown && shown->isVisible(); ++i) {
                QWindow *target = nullptr;
                ASSERT_TRUE(QTest::qWaitFor([&] { return (target = QGuiApplication::focusWindow()) != nullptr; }, kLong));
                QTest::keyClick(target, Qt::Key_Return);
                QApplication::processEvents();
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return c.taken(path); }, kLong))
                << "not taken; the tape is at " << tapePath().toStdString() << "; the snapshots are "
                << QString::fromStdString([&] {
                       std::string names;
                       for (const std::string &n : list->snapsA()) names += n + " ";
                       return names;
                   }()).toStdString()
                << (shownAlert() ? "; the alert says " + shownAlert()->informativeText().toStdString() : "");
            if (shown && shown->isVisible()) shown->reject();
        }
    }
}
