// Every panel, popover and sheet of a machine window fits the window, at
// its default size (768×600) and at its minimum (720×540), for each model
// family. Each is opened as a user opens it (a click on the control bar's
// button, then on the panel's own buttons), then every visible control is
// checked: whole inside the window and inside each view that holds it (so
// not scrolled or clipped away), clear of the live picture (the picture is
// drawn over the panel's placeholder), clear of the other controls of its
// layer (the panel, or the popover or sheet it lies in), and its texts fit
// (a text measured with the widget's font against the room the widget
// gives it). A picture of each goes to the build tree's screenshots folder
// as fit_<family>_<what>_<width>x<height>.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <sstream>

#include "app/zphMonitorWindowController.h"
#include "host/input/zphInputManager.h"
#include "host/zphMainView.h"
#include "kit/zphAlphaButton.h"
#include "kit/zphAudioLeds.h"
#include "kit/zphImageView.h"
#include "kit/zphNSColors.h"
#include "panels/zphDriveViews.h"
#include "panels/zphMediaChooser.h"
#include "panels/zphPanelKit.h"
#include "panels/zphPlus2DatacorderView.h"
#include "panels/zphSnapshotStore.h"
#include "panels/zphTapeView.h"
#include "panels/zphZxSpectrum48kConfigViewController.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "temp_folder.h"

extern bool zphTestHasDisplay;

namespace fs = std::filesystem;

namespace {

bool waitFor(const std::function<bool()> &condition, int ms = 15000) {
    return QTest::qWaitFor(condition, ms);
}

// ---- what is opened, and how ----

// A user's step: a click on the visible widget of that name (a row: a click
// on the first row of the visible list of that name).
struct Step {
    enum Kind { click, row, stored, choose } kind;
    const char *name;
};
Step click(const char *name) { return {Step::click, name}; }
Step row(const char *name) { return {Step::row, name}; }
// Waits until the snapshot just taken is stored.
Step stored() { return {Step::stored, ""}; }
// The file the next file dialog chooses (the dialog itself is left out).
Step choose(const char *path) { return {Step::choose, path}; }

struct Opening {
    const char *what;          // the picture's name
    std::vector<Step> steps;   // from the window with no panel open
    const char *shown;         // the panel, popover or sheet that must then be visible
};

const std::vector<Opening> &commonOpenings() {
    static const std::vector<Opening> list = {
        {"picture", {click("videoB")}, "zphVideoViewController"},
        {"picture_overscan", {click("videoB"), click("overscanButton")}, "overscanPopover"},
        {"tape", {click("tapeB")}, "datacorder"},
        {"tape_blocks", {click("tapeB"), click("browserB")}, "browserPopover"},
        {"tape_new", {click("tapeB"), click("newB")}, "tapeNewPopover"},
        {"config", {click("gearB")}, "configPanel"},
        {"config_gamepad", {click("gearB"), click("controllerB")}, "zphGamepadWindowController"},
        {"snapshot", {click("photoB")}, "zphSnapshotViewController"},
        {"snapshot_list", {click("photoB"), click("mini")}, "zphSnapshotListViewController"},
        {"snapshot_export",
         {click("photoB"), click("snapButton"), stored(), click("mini"), row("listView"), click("exportButton")},
         "exportPopover"},
    };
    return list;
}

const std::vector<Opening> sound48 = {{"sound", {click("audioB")}, "zphAudioViewController"}};
const std::vector<Opening> sound128 = {
    {"sound", {click("audioB")}, "zphAudioViewControllerZx128"},
    {"sound_mixer", {click("audioB"), click("mixerButton")}, "mixerPopover"},
};
const std::vector<Opening> disk = {
    {"disk", {click("diskB")}, "zphPlus3FddViewController"},
    {"disk_drive", {click("diskB"), click("driveAB")}, "ejectPanelPopover"},
    {"disk_drive_b", {click("diskB"), click("driveBB")}, "ejectPanelPopover"},
    {"disk_newdisk", {click("diskB"), click("driveAB"), click("newDiskB")}, "zphNewDiskWindowController"},
};

// A tape with long block names in the deck (and a disk in drive A), put
// there by the panels' own buttons, so that the lists have rows to fit.
const std::vector<Step> insertTape = {click("tapeB"), choose("testdata/tapes/elautobus.tzx"), click("insertB")};
const std::vector<Step> insertDisk = {click("diskB"), click("driveAB"), choose("testdata/disks/testdsk.dsk"),
                                      click("insertDiskB")};

struct Family {
    const char *label, *model, *rom;
    std::vector<const std::vector<Opening> *> openings;
};

const Family kFamilies[] = {
    {"48k", "zphZXSpectrum48k", "ZXSpectrum48k.rom", {&sound48}},
    {"128k", "zphZXSpectrum128k", "ZXSpectrum128k.0.rom", {&sound128}},
    {"plus2", "zphZxSpectrumPlus2", "ZXSpectrumPlus2.0.rom", {&sound128}},
    {"plus2a", "zphZxSpectrumPlus2A", "ZXSpectrumPlus3.4.0-0.rom", {&sound128}},
    {"plus3", "zphZXSpectrumPlus3", "ZXSpectrumPlus3.4.0-0.rom", {&sound128, &disk}},
};

const QSize kSizes[] = {{768, 600}, {720, 540}};

// ---- the checks ----

QRect inWindow(const QWidget *w, const QWidget *top) { return QRect(w->mapTo(top, QPoint(0, 0)), w->size()); }

QString nameOf(const QWidget *w) {
    QString s = w->metaObject()->className();
    if (!w->objectName().isEmpty()) s += " '" + w->objectName() + "'";
    if (const auto *b = qobject_cast<const QAbstractButton *>(w); b && !b->text().isEmpty())
        s += " \"" + b->text() + "\"";
    if (const auto *l = qobject_cast<const QLabel *>(w); l && !l->text().isEmpty()) s += " \"" + l->text() + "\"";
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith("qt_")) {
            s += " in '" + p->objectName() + "'";
            break;
        }
    return s;
}

std::string str(const QRect &r) {
    std::ostringstream o;
    o << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return o.str();
}

// The controls a user sees and uses; what lies inside them is theirs.
bool isControl(const QWidget *w) {
    if (qobject_cast<const QScrollBar *>(w)) return false;
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QAbstractSlider *>(w) ||
           qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractItemView *>(w) ||
           qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w) ||
           dynamic_cast<const zphImageView *>(w) || dynamic_cast<const zphAlphaButton *>(w) ||
           dynamic_cast<const zphAudioLeds *>(w) || dynamic_cast<const zphPlus2DatacorderView *>(w) ||
           dynamic_cast<const zphPlus3FddView *>(w) || dynamic_cast<const zphDiskView *>(w) ||
           dynamic_cast<const zphTapeView *>(w);
}

// A popover or a sheet: its controls lie over the panel's.
bool isLayer(const QWidget *w) { return dynamic_cast<const zphPopover *>(w) || qobject_cast<const QDialog *>(w); }

void collect(QWidget *w, std::vector<QWidget *> &controls) {
    for (QObject *o : w->children()) {
        auto *c = qobject_cast<QWidget *>(o);
        if (!c || c->isHidden() || c->isWindow()) continue;
        if (isControl(c)) controls.push_back(c);
        else collect(c, controls);
    }
}

const QWidget *layerOf(const QWidget *w, const QWidget *panel) {
    for (const QWidget *p = w->parentWidget(); p && p != panel; p = p->parentWidget())
        if (isLayer(p)) return p;
    return panel;
}

// The room a text has in its control, or none when it has no text to fit.
// Returns an empty string when the text fits, else why not.
std::string textFault(QWidget *w) {
    const QFontMetrics fm(w->font());
    auto fault = [&](const QString &text, int need, int room) -> std::string {
        if (need <= room) return {};
        return "text \"" + text.toStdString() + "\" needs " + std::to_string(need) + " px, has " +
               std::to_string(room);
    };
    if (auto *l = qobject_cast<QLabel *>(w)) {
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText) return {};
        const QRect r = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        if (l->wordWrap()) return fault(l->text(), l->heightForWidth(l->width()), l->height());
        int widest = 0;
        for (const QString &line : l->text().split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
        const std::string across = fault(l->text(), widest, r.width());
        if (!across.empty()) return across;
        return fault(l->text(), fm.height() * int(l->text().count('\n') + 1), r.height());
    }
    if (auto *b = qobject_cast<QCheckBox *>(w)) return fault(b->text(), b->sizeHint().width(), b->width());
    if (auto *b = qobject_cast<QRadioButton *>(w)) return fault(b->text(), b->sizeHint().width(), b->width());
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        if (b->text().isEmpty()) return {};
        const int margin = 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        const int need = fm.horizontalAdvance(b->text()) + margin + icon;
        if (const std::string f = fault(b->text(), need, b->width()); !f.empty()) return f;
        return fault(b->text(), fm.height(), b->height() - 4);
    }
    if (auto *c = qobject_cast<QComboBox *>(w)) return fault(c->currentText(), c->sizeHint().width(), c->width());
    if (auto *g = qobject_cast<QGroupBox *>(w)) return fault(g->title(), fm.horizontalAdvance(g->title()), g->width());
    if (auto *v = qobject_cast<QTreeView *>(w)) {
        if (!v->model()) return {};
        // The room an item's text has in its cell: the cell less the focus frame's margins.
        const int margin = 2 * (v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1);
        for (QModelIndex i = v->model()->index(0, 0); i.isValid(); i = v->indexBelow(i))
            for (int c = 0; c < v->model()->columnCount(i.parent()); ++c) {
                const QModelIndex cell = i.siblingAtColumn(c);
                const QString text = cell.data().toString();
                if (text.isEmpty() || v->isColumnHidden(c)) continue;
                const std::string f =
                    fault(text, fm.horizontalAdvance(text) + margin, v->visualRect(cell).width());
                if (!f.empty()) return f;
            }
    }
    return {};
}

// Every fault of the controls shown in `panel` (and of the sheet, when one
// is open), in words; `picture` is where the live picture lies (window
// coordinates).
std::vector<std::string> faults(QWidget *window, QWidget *panel, QRect picture, QDialog *sheet) {
    std::vector<std::string> out;
    std::vector<QWidget *> controls;
    collect(panel, controls);
    if (sheet) collect(sheet, controls);
    const QRect windowRect = window->rect();
    for (QWidget *c : controls) {
        QWidget *top = c->window();
        const QRect r = inWindow(c, top);
        if (top == window && !windowRect.contains(r))
            out.push_back(nameOf(c).toStdString() + " at " + str(r) + " lies outside the window " + str(windowRect));
        if (top != window && window->size().boundedTo(top->size()) != top->size())
            out.push_back("the sheet " + str(top->rect()) + " is larger than the window");
        // Whole inside each view that holds it: not clipped, not scrolled away.
        for (QWidget *p = c->parentWidget(); p && p != top; p = p->parentWidget()) {
            if (!inWindow(p, top).contains(r)) {
                out.push_back(nameOf(c).toStdString() + " at " + str(r) + " is cut by " + nameOf(p).toStdString() +
                              " at " + str(inWindow(p, top)));
                break;
            }
        }
        if (top == window && layerOf(c, panel) == panel && r.intersects(picture))
            out.push_back(nameOf(c).toStdString() + " at " + str(r) + " lies under the picture " + str(picture));
        if (const std::string t = textFault(c); !t.empty()) out.push_back(nameOf(c).toStdString() + ": " + t);
    }
    // What a panel holds is all in view: nothing to scroll to.
    for (QAbstractScrollArea *area : panel->findChildren<QAbstractScrollArea *>())
        if (area->isVisible() && !qobject_cast<QAbstractItemView *>(area))
            for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                if (bar->maximum() > 0)
                    out.push_back(nameOf(area).toStdString() + " must be scrolled " +
                                  (bar->orientation() == Qt::Horizontal ? "sideways" : "up and down") + " by " +
                                  std::to_string(bar->maximum()) + " px to show all it holds");
    // A popover lies over the panel but never under the picture.
    for (QWidget *p : panel->findChildren<QWidget *>())
        if (dynamic_cast<zphPopover *>(p) && p->isVisible() && inWindow(p, window).intersects(picture))
            out.push_back(nameOf(p).toStdString() + " at " + str(inWindow(p, window)) + " lies under the picture " +
                          str(picture));
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            QWidget *a = controls[i], *b = controls[j];
            if (a->window() != b->window() || layerOf(a, panel) != layerOf(b, panel)) continue;
            const QRect ra = inWindow(a, a->window()), rb = inWindow(b, b->window());
            if (ra.intersects(rb))
                out.push_back(nameOf(a).toStdString() + " at " + str(ra) + " overlaps " + nameOf(b).toStdString() +
                              " at " + str(rb));
        }
    return out;
}

// ---- the window ----

struct LayoutWindow : ::testing::Test {
    // Runs steps, then goes back to the window with no panel.
    void prepare(const std::vector<Step> &steps) {
        for (const Step &step : steps) {
            perform(step);
            if (HasFatalFailure()) return;
        }
        closeAll();
    }

    void TearDown() override {
        zphSetFileChooser(nullptr);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) d->reject();
        window.reset();
        folder.reset();
    }

    void open(const Family &family, QSize size) {
        const auto path = zphtest::sharedFile(std::string("roms/") + family.rom);
        ZPH_REQUIRE_SHARED(path);
        zphSetRomFolder(path.parent_path().string());
        machine = zphCreateMachine(family.model);
        ASSERT_NE(machine, nullptr) << family.model;
        machine->setRunning(true);
        for (int i = 0; i < 150; ++i) machine->doFrame(true);  // the ROM's first picture
        folder.emplace("layouts-" + std::string(family.label));
        dir = folder->path();
        fs::create_directories(dir / "m.zphmachine" / "snap");
        store = std::make_shared<zphSnapshotFolder>((dir / "m.zphmachine").string(), machine);
        zphSetFileChooser([this](QWidget *, zphChooseMode, const QStringList &,
                                 std::function<void(const QString &)> done) {
            done(QString::fromStdString(chosen.string()));
        });
        window = std::make_unique<zphMonitorWindowController>();
        window->setUseNullSink(true);
        window->setMachine(machine);
        window->setSnapshotStore(store);
        window->showWindow();
        // The configuration panel, as the application gives every window.
        auto *config = new zphZxSpectrum48kConfigViewController(machine, zphInputManager::manager(), window.get());
        window->configView = config;
        window->addPanel(config);
        QWidget *w = window->window();
        if (!QTest::qWaitForWindowExposed(w)) GTEST_SKIP() << "the window was never shown";
        w->resize(size);
        ASSERT_TRUE(waitFor([&] { return w->size() == size; }))
            << "the window is " << w->width() << "x" << w->height() << ", not " << size.width() << "x"
            << size.height();
        window->resume();
        ASSERT_TRUE(waitFor([&] { return window->monitor()->taken() > 5; }));
        window->loadPanels();
    }

    // The visible widget of that name in the window or its sheets.
    static QWidget *visible(const char *name) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (top->objectName() == name) return top;
            for (QWidget *w : top->findChildren<QWidget *>(name))
                if (w->isVisible()) return w;
        }
        return nullptr;
    }

    bool settled() { return !window->isTransitioning(); }

    void perform(const Step &step) {
        if (step.kind == Step::choose) {
            const fs::path from = zphtest::sharedFile(step.name);
            ZPH_REQUIRE_SHARED(from);
            chosen = dir / from.filename();
            if (!fs::exists(chosen)) {
                fs::copy_file(from, chosen);
                fs::permissions(chosen, fs::perms::owner_write, fs::perm_options::add);
            }
            return;
        }
        if (step.kind == Step::stored) {
            ASSERT_TRUE(waitFor([&] {
                return !fs::is_empty(dir / "m.zphmachine" / "snap") && !visible("flyingSnapshot");
            })) << "the snapshot is stored";
            return;
        }
        QWidget *target = nullptr;
        ASSERT_TRUE(waitFor([&] { return settled() && (target = visible(step.name)); }))
            << "no visible \"" << step.name << "\" to click";
        if (step.kind == Step::row) {
            auto *view = qobject_cast<QAbstractItemView *>(target);
            ASSERT_TRUE(view && view->model() && view->model()->rowCount() > 0) << step.name << " has no rows";
            const QRect r = view->visualRect(view->model()->index(0, 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 12, r.center().y()));
        } else {
            QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        }
    }

    // Back to the window with no panel: the sheet's Cancel, then a click on
    // the picture (it closes a popover and the panel).
    void closeAll() {
        if (QWidget *cancel = visible("cancel")) {
            QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
            ASSERT_TRUE(waitFor([&] { return !visible("cancel"); }));
        }
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        if (window->currentPanel()) {
            QTest::mouseClick(window->monitor(), Qt::LeftButton, {}, window->monitor()->rect().center());
            ASSERT_TRUE(waitFor([&] { return settled() && !window->currentPanel(); })) << "the panel closes";
        }
    }

    void screenshot(const std::string &name, QDialog *sheet) {
        QWidget *w = window->window();
        QImage shot = w->grab().toImage();
        if (sheet) {  // the sheet over its window, where it lies on the screen
            QPainter p(&shot);
            const QPoint at = sheet->mapToGlobal(QPoint(0, 0)) - w->mapToGlobal(QPoint(0, 0));
            p.drawPixmap(at, sheet->grab());
        }
        const fs::path out = ZPH_SCREENSHOT_DIR;
        fs::create_directories(out);
        EXPECT_TRUE(shot.save(QString::fromStdString((out / name).string())));
        std::printf("saved %s\n", (out / name).c_str());
    }

    std::optional<zphtest::TempFolder> folder;  // first, so that it goes last
    std::shared_ptr<zphMachineProtocol> machine;
    std::shared_ptr<zphSnapshotFolder> store;
    std::unique_ptr<zphMonitorWindowController> window;
    fs::path dir, chosen;
};

struct Layouts : LayoutWindow, ::testing::WithParamInterface<std::tuple<int, int>> {};

// The contrast ratio of two colours (relative luminance, as the web's
// accessibility guidelines define it): 1 for the same colour, 21 for black
// on white; 4.5 is what body text needs.
double contrast(QColor a, QColor b) {
    auto lum = [](QColor c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a text drawn in `area` of a picture: its ground is the
// colour most of the area has, its ink the colour given, or else the one
// standing out most.
double textContrast(const QImage &shot, QRect area, std::optional<QColor> ink = std::nullopt) {
    std::map<QRgb, int> count;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++count[shot.pixel(x, y)];
    if (count.empty()) return 0;
    const QColor ground(std::max_element(count.begin(), count.end(), [](auto &a, auto &b) {
                            return a.second < b.second;
                        })->first);
    if (ink) return contrast(ground, *ink);
    double best = 1;
    for (const auto &[rgb, n] : count) best = std::max(best, contrast(ground, QColor(rgb)));
    return best;
}

}  // namespace

TEST_P(Layouts, EveryPanelPopoverAndSheetFits) {
    if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
    const Family &family = kFamilies[std::get<0>(GetParam())];
    const QSize size = kSizes[std::get<1>(GetParam())];
    open(family, size);
    if (HasFatalFailure() || IsSkipped()) return;
    prepare(insertTape);
    if (HasFatalFailure()) return;
    if (std::find(family.openings.begin(), family.openings.end(), &disk) != family.openings.end()) prepare(insertDisk);
    if (HasFatalFailure()) return;
    std::vector<const Opening *> openings;
    for (const Opening &o : commonOpenings()) openings.push_back(&o);
    for (const auto *list : family.openings)
        for (const Opening &o : *list) openings.push_back(&o);

    for (const Opening *o : openings) {
        SCOPED_TRACE(std::string(family.label) + " " + o->what);
        for (const Step &step : o->steps) {
            perform(step);
            if (HasFatalFailure()) return;
        }
        QWidget *shown = nullptr;
        ASSERT_TRUE(waitFor([&] { return settled() && window->currentPanel() && (shown = visible(o->shown)); }))
            << o->shown << " is not shown";
        // The picture has moved into the panel's placeholder.
        QWidget *panel = window->currentPanel()->view();
        QWidget *holder = window->currentPanel()->placeHolder();
        ASSERT_NE(holder, nullptr) << "the panel has a place for the picture";
        QWidget *content = window->monitor()->parentWidget();
        const QRect picture = inWindow(content, window->window());
        EXPECT_EQ(picture, inWindow(holder, window->window())) << "the picture lies on the placeholder";
        EXPECT_GE(picture.width(), 160) << "the picture stays large enough to watch";
        QDialog *sheet = qobject_cast<QDialog *>(shown);
        if (sheet) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        }
        for (const std::string &fault : faults(window->window(), panel, picture, sheet)) ADD_FAILURE() << fault;
        screenshot("fit_" + std::string(family.label) + "_" + o->what + "_" + std::to_string(size.width()) + "x" +
                    std::to_string(size.height()) + ".png",
                sheet);
        closeAll();
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, Layouts, ::testing::Combine(::testing::Range(0, 5), ::testing::Range(0, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
                             const QSize s = kSizes[std::get<1>(info.param)];
                             return std::string(kFamilies[std::get<0>(info.param)].label) + "_" +
                                    std::to_string(s.width()) + "x" + std::to_string(s.height());
                         });

// The picture panel's sliders follow the preset: held (disabled, and drawn
// so, their titles greyed) while a preset is chosen, free for Custom; the
// preset is chosen with the mouse in the popup.
TEST_F(LayoutWindow, PicturePresetsHoldTheSlidersAndCustomFreesThem) {
    if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
    open(kFamilies[0], kSizes[0]);
    if (HasFatalFailure() || IsSkipped()) return;
    perform(click("videoB"));
    ASSERT_TRUE(waitFor([&] { return settled() && visible("zphVideoViewController"); }));
    auto *combo = qobject_cast<QComboBox *>(visible("presetButton"));
    ASSERT_NE(combo, nullptr);
    const std::vector<QSlider *> sliders = [&] {
        std::vector<QSlider *> list;
        for (const char *name : {"interlaced", "saturation", "contrast", "brightness", "scanlines", "noise", "offset",
                                 "ghostOffset", "ghostIntensity", "ghostAngle", "blur"})
            list.push_back(qobject_cast<QSlider *>(visible(name)));
        return list;
    }();
    // A row's title: the label left of its slider in the same grid row.
    auto title = [&](QSlider *s) -> QLabel * {
        for (QLabel *l : s->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (std::abs(l->geometry().center().y() - s->geometry().center().y()) < 6 && l->x() < s->x()) return l;
        return nullptr;
    };
    auto choose = [&](const QString &item) {
        QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
        QAbstractItemView *list = combo->view();
        ASSERT_TRUE(waitFor([&] { return list->isVisible(); })) << "the popup opens";
        const int row = combo->findText(item);
        ASSERT_GE(row, 0) << item.toStdString();
        // The popup takes no click in its first moments (a press that opened
        // it is not a choice): the keys pick the item, as a user may.
        for (int guard = 0; guard < 20 && list->currentIndex().row() != row; ++guard)
            QTest::keyClick(list, list->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !list->isVisible() && combo->currentText() == item; }))
            << "chose " << item.toStdString();
    };
    auto held = [&](bool expected) {
        for (QSlider *s : sliders) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->isEnabled(), !expected) << s->objectName().toStdString();
            QLabel *t = title(s);
            ASSERT_NE(t, nullptr) << s->objectName().toStdString();
            EXPECT_EQ(t->isEnabled(), !expected) << t->text().toStdString();
        }
    };
    held(true);
    const QImage heldLook = sliders[1]->grab().toImage();
    const QImage heldTitle = title(sliders[1])->grab().toImage();
    choose("Custom");
    held(false);
    // Held and free differ to the eye, the knob and the title alike.
    auto apart = [](const QImage &a, const QImage &b) {
        const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
        double most = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) most = std::max(most, double(std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)))));
        return most;
    };
    EXPECT_GT(apart(heldLook, sliders[1]->grab().toImage()), 60) << "a held slider looks held";
    EXPECT_GT(apart(heldTitle, title(sliders[1])->grab().toImage()), 60) << "its title greys out";
    choose("Scanlines");
    held(true);
}

// The tape deck's texts read well: the label's name and block line on the
// cassette and "Write protected" beside its box; and the browser numbers its
// rows as they are shown, 1, 2, 3, and 3.1, 3.2 inside a group, as the block
// line does.
TEST_F(LayoutWindow, TapeTextsReadAndBlocksAreNumberedAsShown) {
    if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
    for (int f : {0, 2, 3}) {  // the recorder, the +2's and the +2A's datacorders
        const Family &family = kFamilies[f];
        SCOPED_TRACE(family.label);
        open(family, kSizes[0]);
        if (HasFatalFailure() || IsSkipped()) return;
        for (const Step &step : insertTape) perform(step);
        ASSERT_TRUE(waitFor([&] { return settled() && visible("datacorder"); }));
        QWidget *w = window->window();
        auto *deck = dynamic_cast<zphPlus2DatacorderView *>(visible("datacorder"));
        auto *box = qobject_cast<QCheckBox *>(visible("writeCheck"));
        ASSERT_TRUE(deck && box);
        ASSERT_TRUE(waitFor([&] { return box->isEnabled() && !deck->blockTitle().isEmpty(); }));
        const QImage shot = w->grab().toImage();
        auto onWindow = [&](QWidget *from, QRectF r) {
            return QRect(from->mapTo(w, r.toAlignedRect().topLeft()), r.toAlignedRect().size()).intersected(w->rect());
        };
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect boxText = onWindow(box, box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box));
        EXPECT_GE(textContrast(shot, boxText), 4.5) << "\"Write protected\" against the panel";
        // The label's ink is the palette's navy.
        const QColor navy = zphNSColors::navy();
        EXPECT_GE(textContrast(shot, onWindow(deck, deck->cassetteNameRect()), navy), 4.5) << "the tape's name";
        EXPECT_GE(textContrast(shot, onWindow(deck, deck->blockNameRect()), navy), 4.5) << "the block line";
        EXPECT_GE(deck->blockNameRect().height(), 10) << "the block line is drawn large enough to read";

        perform(click("browserB"));
        auto *list = qobject_cast<QTreeWidget *>(visible("browserList"));
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->topLevelItemCount(), 2);
        list->expandAll();
        const int nameColumn = 0;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = list->topLevelItem(i);
            const QString text = item->text(nameColumn);
            if (text == "End of tape") {
                EXPECT_EQ(i, list->topLevelItemCount() - 1) << "the last row";
                continue;
            }
            EXPECT_TRUE(text.startsWith(QString::number(i + 1) + ": ")) << text.toStdString();
            for (int j = 0; j < item->childCount(); ++j) {
                const QString child = item->child(j)->text(nameColumn);
                EXPECT_TRUE(child.startsWith(QString("%1.%2: ").arg(i + 1).arg(j + 1))) << child.toStdString();
            }
        }
        EXPECT_EQ(deck->blockTitle(), list->topLevelItem(0)->text(nameColumn)) << "the label names the row shown";
        closeAll();
        TearDown();
    }
}

// A popover stays open while the user works its own controls, a popup
// button's list included; a click elsewhere closes it.
TEST_F(LayoutWindow, APopoverStaysOpenWhileItsPopupListIsUsed) {
    if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
    open(kFamilies[0], kSizes[0]);
    if (HasFatalFailure() || IsSkipped()) return;
    perform(click("videoB"));
    perform(click("overscanButton"));
    QWidget *popover = nullptr;
    ASSERT_TRUE(waitFor([&] { return (popover = visible("overscanPopover")); }));
    auto *combo = qobject_cast<QComboBox *>(visible("overscanPreset"));
    ASSERT_NE(combo, nullptr);
    QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
    QAbstractItemView *list = combo->view();
    ASSERT_TRUE(waitFor([&] { return list->isVisible(); })) << "the list opens";
    const QRect r = list->visualRect(list->model()->index(2, 0));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::keyClick(list, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !list->isVisible(); }));
    EXPECT_TRUE(popover->isVisible()) << "a press in its own list keeps the popover open";
    QWidget *title = visible("videoIcon");
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
    EXPECT_TRUE(waitFor([&] { return !popover->isVisible(); })) << "a click elsewhere closes it";
}
