// The key-mapping panel on a PC: its host keyboard is a PC keyboard (legends,
// key sizes, one table that also places the clicks), and a remap made with
// the mouse marks the host key and clears the mark when undone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTest>

#include <filesystem>
#include <map>

#include "kit/zphImageView.h"
#include "misc/zphResourceDirectory.h"
#include "panels/zphZxSpectrum48kConfigViewController.h"
#include "panels/zphZxSpectrum48kKeyboardConfigViewController.h"
#include "platform/ui/zphImageNamed.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphSpectrumRecord.h"
#include "temp_folder.h"

namespace {

int hostKey(const char *legend, int nth = 0) {
    const auto &keys = zphHostKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (std::string(keys[i].legend) == legend && nth-- == 0) return int(i);
    return -1;
}

double units(int key) { return (zphHostKeys()[key].rect.w + 4) / 40.0; }

TEST(PcKeyboard, LegendsSizesAndCodes) {
    // The keys a PC user looks for, their widths in key units and the Mac
    // codes (by position) they send.
    struct Key {
        const char *legend;
        int nth;
        double width;
        int code;
    };
    for (const Key &k : std::vector<Key>{{"Esc", 0, 1, 53},        {"F1", 0, 1, 122},       {"F12", 0, 1, 111},
                                         {"Backspace", 0, 2, 51},  {"Tab", 0, 1.5, 48},     {"\\", 0, 1.5, 42},
                                         {"Caps Lock", 0, 1.75, 57}, {"Enter", 0, 2.25, 36}, {"Shift", 0, 2.25, 56},
                                         {"Shift", 1, 2.75, 56},   {"Ctrl", 0, 1.25, 59},   {"Ctrl", 1, 1.25, 59},
                                         {"Super", 0, 1.25, -1},   {"Alt", 0, 1.25, 58},    {"AltGr", 0, 1.25, 58},
                                         {"Menu", 0, 1.25, -1},    {"", 0, 6.25, 49},       {"A", 0, 1, 0},
                                         {"`", 0, 1, 50},          {"Delete", 0, 1, 117},   {"\u2190", 0, 1, 123}}) {
        SCOPED_TRACE(std::string(k.legend) + " #" + std::to_string(k.nth));
        const int key = hostKey(k.legend, k.nth);
        ASSERT_GE(key, 0);
        EXPECT_NEAR(units(key), k.width, 1e-9);
        EXPECT_EQ(zphMacPictureKeyToCode(key), k.code);
    }
    for (const char *mac : {"command", "option", "return", "delete", "fn", "control"})
        EXPECT_EQ(hostKey(mac), -1) << mac;
    // The rows of the main block are all 15 units long, the keys do not
    // overlap, and only the two-sided modifiers share a code.
    const auto &keys = zphHostKeys();
    std::map<int, int> codes;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].code >= 0) ++codes[keys[i].code];
        for (size_t j = i + 1; j < keys.size(); ++j) {
            const zphKeyRect &a = keys[i].rect, &b = keys[j].rect;
            EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h) << i << " " << j;
        }
    }
    for (auto [code, count] : codes) EXPECT_EQ(count, code == 56 || code == 58 || code == 59 ? 2 : 1) << code;
    for (const char *last : {"Backspace", "\\", "Enter"}) {
        const zphKeyRect &r = keys[hostKey(last)].rect;
        EXPECT_NEAR(r.x + r.w + 2, 10 + 15 * 40, 1e-9) << last;
    }
    // Every host key the machines map by default is on the picture.
    zphKeySetS machineKeys[57], standard[256];
    zphInitMachineKeys(machineKeys);
    zphInitHostKeys(standard, machineKeys);
    for (uint32_t code = 0; code < 256; ++code)
        if (standard[code].number > 0) {
            EXPECT_GE(zphMacCodeToPictureKey(code), 0) << code;
        }
    // Each legend fits its key at a readable size.
    zphMacKeyboardView view;
    for (int key = 0; key < view.keyCount(); ++key) {
        EXPECT_GE(view.legendSize(key), 8.0) << keys[key].legend;
    }
}

QPoint centre(QRectF rect) { return rect.center().toPoint(); }

struct Panel {
    explicit Panel(std::shared_ptr<zphMachineProtocol> m) : machine(std::move(m)), panel(machine) {
        panel.view()->resize(768, 570);
        panel.view()->show();
        mac = panel.macKeyboard();
        spectrum = panel.machineKeyboard();
    }
    void clickHost(int key) { QTest::mouseClick(mac, Qt::LeftButton, {}, centre(mac->keyRect(key))); }
    void clickSpectrum(int key) {
        QTest::mouseClick(spectrum, Qt::LeftButton, {}, centre(spectrum->keyRect(key)));
    }
    void clickButton(const char *name) {
        auto *button = panel.keyClickedPopover()->findChild<QPushButton *>(name);
        ASSERT_TRUE(button && button->isVisible()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::shared_ptr<zphMachineProtocol> machine;
    zphZxSpectrum48kKeyboardConfigViewController panel;
    zphMacKeyboardView *mac = nullptr;
    zphZxSpectrum48kKeyboardView *spectrum = nullptr;
};

// Mapping F2 (which presses nothing at first) to SYMBOL SHIFT + P by mouse:
// the machine has it and F2 is outlined; an empty mapping takes it away
// again. A key set to nothing is changed too, until set back to its own key.
TEST(PcKeyboard, ARemapByMouseMarksTheHostKey) {
    Panel p(zphCreateMachine("zphZXSpectrum48k"));
    const int f2 = hostKey("F2"), a = hostKey("A"), f3 = hostKey("F3");
    EXPECT_EQ(p.mac->mark(f2), zphHostMark::none);
    EXPECT_EQ(p.mac->mark(a), zphHostMark::mapped);
    EXPECT_EQ(p.mac->mark(hostKey("F1")), zphHostMark::mapped) << "F1 presses six keys at once";

    p.clickHost(f2);
    ASSERT_TRUE(p.panel.keyClickedPopover()->isVisible());
    EXPECT_EQ(p.panel.popoverLabel()->text(), "Click on machine keys...");
    p.clickSpectrum(38);  // SYMBOL SHIFT
    p.clickSpectrum(19);  // P
    EXPECT_EQ(p.panel.popoverLabel()->text(), "Symbol + P");
    p.clickButton("ok");
    EXPECT_FALSE(p.panel.keyClickedPopover()->isVisible());
    const zphKeySetS f2Keys = p.machine->keysForkey(120);
    ASSERT_EQ(f2Keys.number, 2);
    EXPECT_EQ(f2Keys.lines[0], 7);
    EXPECT_EQ(f2Keys.codes[0], 0x02);
    EXPECT_EQ(f2Keys.lines[1], 5);
    EXPECT_EQ(f2Keys.codes[1], 0x01);
    EXPECT_EQ(p.mac->mark(f2), zphHostMark::remapped);
    EXPECT_EQ(p.mac->mark(f3), zphHostMark::none) << "only the key changed";
    p.machine->keyDown(120);
    EXPECT_EQ(p.machine->spectrum()->keyboard[7] & 0x1F, 0x1D);
    EXPECT_EQ(p.machine->spectrum()->keyboard[5] & 0x1F, 0x1E);
    p.machine->keyUp(120);
    // Pressing F2 now lights what it presses.
    QTest::keyPress(p.mac, Qt::Key_F2);
    EXPECT_TRUE(p.spectrum->isHighlighted(38));
    EXPECT_TRUE(p.spectrum->isHighlighted(19));
    QTest::keyRelease(p.mac, Qt::Key_F2);
    EXPECT_FALSE(p.spectrum->isHighlighted(38));

    // Cancel keeps the mapping and the mark.
    p.clickHost(f2);
    p.clickSpectrum(0);
    p.clickButton("cancel");
    EXPECT_EQ(p.machine->keysForkey(120).number, 2);
    EXPECT_EQ(p.mac->mark(f2), zphHostMark::remapped);

    struct Step {
        int key;
        std::vector<int> spectrumKeys;
        int pairs;
        zphHostMark mark;
    };
    for (const Step &s : std::vector<Step>{{f2, {}, 0, zphHostMark::none},
                                           {a, {}, 0, zphHostMark::remapped},
                                           {a, {20}, 1, zphHostMark::mapped},
                                           {a, {30, 20}, 2, zphHostMark::remapped}}) {
        SCOPED_TRACE(zphHostKeys()[s.key].legend + std::to_string(s.pairs));
        p.clickHost(s.key);
        for (int k : s.spectrumKeys) p.clickSpectrum(k);
        p.clickButton("ok");
        EXPECT_EQ(p.machine->keysForkey(uint32_t(zphMacPictureKeyToCode(s.key))).number, s.pairs);
        EXPECT_EQ(p.mac->mark(s.key), s.mark);
    }
    // Keys with no code (Super, Menu) open nothing.
    p.clickHost(hostKey("Super"));
    EXPECT_FALSE(p.panel.keyClickedPopover()->isVisible());
}

// The configuration panel's picture of the model, keys and legends, for a
// look: at the window's default size and drawn large.
TEST(Pictures, TheConfigurationPanelsModelPictures) {
    const zphtest::TempFolder temp("config-pc");
    zphInputManager manager(temp / "settings");
    for (const char *model : {"zphZXSpectrum48k", "zphZXSpectrum128k", "zphZXSpectrumPlus3"}) {
        SCOPED_TRACE(model);
        zphZxSpectrum48kConfigViewController config(zphCreateMachine(model), manager);
        config.view()->resize(768, 570);
        config.view()->show();
        const QPixmap picture = config.machineImage()->image();
        ASSERT_FALSE(picture.isNull());
        const std::filesystem::path dir = ZPH_SCREENSHOT_DIR;
        std::filesystem::create_directories(dir);
        const std::string name = std::string("config-panel-") + model;
        EXPECT_TRUE(config.view()->grab().save(QString::fromStdString((dir / (name + ".png")).string())));
        // The picture itself, drawn large enough to read every legend.
        std::string file = zphCreateMachine(model)->traits().machinePicture;
        if (file.empty()) file = "staticSpectrum48k";
        QSvgRenderer svg(QString::fromStdString(zphResourceDirectory() + "/images/" + file + ".svg"));
        ASSERT_TRUE(svg.isValid()) << file;
        QImage large(1920, 1200, QImage::Format_ARGB32);
        large.fill(Qt::white);
        QPainter painter(&large);
        svg.render(&painter);
        painter.end();
        EXPECT_TRUE(large.save(QString::fromStdString((dir / (name + "-large.png")).string())));
    }
    // The library's small pictures of the same models (no legends there).
    for (const char *name : {"speccy 48k", "speccy 128k", "speccy +3 v4.1", "libraryDecoration"}) {
        QSvgRenderer svg(QString::fromStdString(zphResourceDirectory() + "/images/" + name + ".svg"));
        ASSERT_TRUE(svg.isValid()) << name;
        QImage small(svg.defaultSize() * 2, QImage::Format_ARGB32);
        small.fill(Qt::white);
        QPainter painter(&small);
        svg.render(&painter);
        painter.end();
        EXPECT_TRUE(small.save(QString::fromStdString(
            (std::filesystem::path(ZPH_SCREENSHOT_DIR) / ("library-" + std::string(name) + ".png")).string())));
    }
}

}  // namespace
