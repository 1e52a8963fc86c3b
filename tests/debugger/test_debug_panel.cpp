// The debugger panel over real machines: changed registers in coral, the
// stack from SP, the flags, the disassembly rows the field's height holds,
// a console line that refreshes the panel; and the console view, whose
// history no edit reaches.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLayout>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

#include <filesystem>

#include "debugger/zphConsoleView.h"
#include "debugger/zphDebugViewController.h"
#include "debugger_test_support.h"
#include "kit/zphBackgroundView.h"
#include "kit/zphNSColors.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphSpectrumRecord.h"

namespace {

std::shared_ptr<zphMachineProtocol> bootedMachine(const char *model = "zphZXSpectrum48k", int frames = 100) {
    zphSetRomFolder(zphtest::sharedFile("roms").string());
    auto machine = zphCreateMachine(model);
    machine->setRunning(true);
    for (int i = 0; i < frames; ++i) machine->doFrame(false);
    return machine;
}

struct Panel {
    std::shared_ptr<zphRecordingSink> sink = std::make_shared<zphRecordingSink>();
    zphDebugViewController panel{sink};
    std::shared_ptr<zphMachineProtocol> machine;
    explicit Panel(std::shared_ptr<zphMachineProtocol> m) : machine(std::move(m)) {
        panel.view()->resize(1000, 700);
        panel.setMachine(machine);
        panel.view()->show();
        panel.view()->layout()->activate();
    }
    QColor colour(const char *name) { return panel.reg(name)->palette().color(QPalette::WindowText); }
    std::vector<std::string> coral() {
        std::vector<std::string> names;
        for (const char *n : {"aRegister", "bRegister", "cRegister", "dRegister", "eRegister", "hRegister",
                              "lRegister", "rRegister", "apRegister", "bpRegister", "cpRegister", "dpRegister",
                              "epRegister", "hpRegister", "lpRegister", "iRegister", "afRegister", "bcRegister",
                              "deRegister", "hlRegister", "ixRegister", "pcRegister", "afpRegister", "bcpRegister",
                              "depRegister", "hlpRegister", "iyRegister", "spRegister"})
            if (colour(n) == zphNSColors::coral()) names.push_back(n);
        return names;
    }
};

}  // namespace

TEST(DebugPanel, ChangedRegistersAreCoralAndTheRestWhite) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    Panel p(bootedMachine());
    p.machine->setPaused(true);
    p.panel.doCmd("s");  // to an instruction boundary
    p.panel.update();
    EXPECT_TRUE(p.coral().empty());
    const _z80 *cpu = p.machine->cpuRecord();
    EXPECT_EQ(p.panel.reg("pcRegister")->text(), QString::asprintf("PC:0x%.4X", cpu->pc));
    EXPECT_EQ(p.panel.reg("iRegister")->text(), QString::asprintf("I :0x%.2X", cpu->ir >> 8));
    // A console line steps and refreshes: PC and R change with every
    // whole instruction.
    const std::optional<zphCommandOutput> out = p.panel.doCmd("s");
    ASSERT_TRUE(out);
    const std::vector<std::string> changed = p.coral();
    EXPECT_NE(std::find(changed.begin(), changed.end(), "pcRegister"), changed.end());
    EXPECT_NE(std::find(changed.begin(), changed.end(), "rRegister"), changed.end());
    EXPECT_EQ(std::find(changed.begin(), changed.end(), "iyRegister"), changed.end());
    EXPECT_EQ(p.panel.reg("pcRegister")->text(), QString::asprintf("PC:0x%.4X", p.machine->cpuRecord()->pc));
    EXPECT_TRUE(p.sink->alerts.empty());
}

TEST(DebugPanel, StackFlagsTStatesAndDisassembly) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    Panel p(bootedMachine());
    p.machine->setPaused(true);
    _z80 *cpu = p.machine->cpuRecord();
    cpu->sp = 0xFFFE;
    cpu->af = uint16_t((cpu->af & 0xFF00) | 0x28);
    cpu->pc = 0x0000;
    cpu->writePages[3][0x3FFE] = 0x34;
    cpu->writePages[3][0x3FFF] = 0x12;
    p.panel.disassemblyView->setFixedHeight(170);
    p.panel.update();
    const QStringList stack = p.panel.stackView->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(stack.size(), 10);
    EXPECT_EQ(stack[0], "0xFFFE\t0x1234");
    EXPECT_TRUE(stack[1].startsWith("0x0000\t0xAFF3")) << stack[1].toStdString();
    EXPECT_TRUE(stack[2].startsWith("0x0002\t")) << stack[2].toStdString();
    // The stack stays while SP does.
    cpu->writePages[3][0x3FFE] = 0x00;
    p.panel.update();
    EXPECT_EQ(p.panel.stackView->text().split('\n')[0], "0xFFFE\t0x1234");
    // F = 0x28: bits 5 and 3 (labels " 5" and " 3") set, the rest clear.
    const QString flags = p.panel.flags->text();
    EXPECT_NE(flags.indexOf("color:#34c759\">&nbsp;3<"), -1) << flags.toStdString();
    EXPECT_NE(flags.indexOf("color:#34c759\">&nbsp;5<"), -1) << flags.toStdString();
    EXPECT_EQ(flags.count("#34c759"), 2);
    EXPECT_EQ(flags.count("#ff3b30"), 6);
    EXPECT_EQ(p.panel.TstatesView->text(), QString::asprintf("T-States: %d", p.machine->spectrum()->so));
    // 170 points hold 10 rows, the first on gold; 16 hold none.
    QTextDocument *d = p.panel.disassemblyView->document();
    ASSERT_EQ(d->blockCount(), 10);
    EXPECT_EQ(d->firstBlock().text(), "0x0000 f3          di");
    EXPECT_EQ(d->findBlockByNumber(2).text(), "0x0002 11 ff ff    ld de,ffffh  #(65535)");
    const QTextCharFormat first = d->firstBlock().begin().fragment().charFormat();
    EXPECT_EQ(first.background().color(), zphNSColors::goldWithAlpha(0.25));
    EXPECT_EQ(first.foreground().color(), zphNSColors::lightSeaGreen());
    EXPECT_EQ(d->findBlockByNumber(1).begin().fragment().charFormat().background().style(), Qt::NoBrush);
    p.panel.disassemblyView->setFixedHeight(16);
    p.panel.update();
    EXPECT_TRUE(p.panel.disassemblyView->toPlainText().isEmpty());
    EXPECT_TRUE(p.sink->alerts.empty());
}

TEST(DebugPanel, ABreakpointPausesTheRunningMachineAndThePanelFollowsTheSteps) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    Panel p(bootedMachine());
    p.machine->setDebugging(1);
    p.panel.doCmd("b $02bf");
    p.panel.doCmd("r");
    for (int f = 0; f < 3 && !p.machine->paused(); ++f) p.machine->doFrameDebug();
    ASSERT_TRUE(p.machine->paused());
    p.panel.update();
    EXPECT_EQ(p.panel.reg("pcRegister")->text(), "PC:0x02BF");
    EXPECT_TRUE(p.panel.disassemblyView->document()->firstBlock().text().startsWith("0x02bf cd 8e 02    call 028eh"));
    for (const char *pc : {"PC:0x028E", "PC:0x0290", "PC:0x0293"}) {
        p.panel.doCmd("s");
        EXPECT_EQ(p.panel.reg("pcRegister")->text(), pc);
        EXPECT_EQ(p.panel.disassemblyView->document()->firstBlock().text().left(6),
                  QString(pc).mid(3).toLower());
    }
}

// ---- the console view ----

namespace {

struct Recorder : zphConsoleViewDelegate {
    std::vector<std::string> lines;
    bool later = false;
    std::optional<zphCommandOutput> doCmd(const std::string &line) override {
        lines.push_back(line);
        if (later) return std::nullopt;
        return zphCommandOutput{{"out:" + line, 1, 0, 0}};
    }
};

void type(zphConsoleView &v, const QString &text) { QTest::keyClicks(&v, text); }
void key(zphConsoleView &v, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&v, k, m); }

}  // namespace

TEST(ConsoleView, EnterSendsTheInputAndAppendsTheAnswerAndAPrompt) {
    zphConsoleView v;
    Recorder r;
    v.setCommandDelegate(&r);
    const QString banner = v.toPlainText();
    EXPECT_TRUE(banner.contains(" v0.1\n"));
    EXPECT_TRUE(banner.endsWith("\n> "));
    key(v, Qt::Key_Return);  // an empty line is sent too
    type(v, "m 4000");
    key(v, Qt::Key_Return);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"", "m 4000"}));
    EXPECT_TRUE(v.toPlainText().endsWith("> m 4000\nout:m 4000\n> ")) << v.toPlainText().toStdString();
    // A command waiting for a file: nothing until its answer arrives.
    r.later = true;
    type(v, "md a");
    key(v, Qt::Key_Return);
    EXPECT_TRUE(v.toPlainText().endsWith("> md a\n"));
    v.appendString({{"Disk mounted", 0, 1, 0}});
    EXPECT_TRUE(v.toPlainText().endsWith("> md a\nDisk mounted\n> "));
}

TEST(ConsoleView, TheHistoryCannotBeEdited) {
    zphConsoleView v;
    Recorder r;
    v.setCommandDelegate(&r);
    type(v, "t");
    key(v, Qt::Key_Return);
    const QString history = v.toPlainText();
    const int start = v.lastLine();
    // Backspace after the prompt, undo, a select-all and cut or delete.
    key(v, Qt::Key_Backspace);
    key(v, Qt::Key_Z, Qt::ControlModifier);
    key(v, Qt::Key_A, Qt::ControlModifier);
    key(v, Qt::Key_X, Qt::ControlModifier);
    key(v, Qt::Key_Delete);
    EXPECT_EQ(v.toPlainText(), history);
    // A caret placed in the history stays where it was; typing goes to the end.
    QTextCursor c(v.document());
    c.setPosition(3);
    v.setTextCursor(c);
    EXPECT_GE(v.textCursor().position(), start);
    type(v, "ab");
    EXPECT_EQ(v.toPlainText(), history + "ab");
    // Pasted and dropped text, line breaks and HTML included, goes in as
    // plain text after the prompt and is sent whole on Enter.
    auto *mime = new QMimeData;
    mime->setText("x\ny");
    mime->setHtml("<b>bold</b>");
    QApplication::clipboard()->setMimeData(mime);
    v.paste();
    EXPECT_EQ(v.toPlainText(), history + "abx\ny");
    QInputMethodEvent im;
    im.setCommitString("z");
    QApplication::sendEvent(&v, &im);
    key(v, Qt::Key_Return);
    EXPECT_EQ(r.lines.back(), "abx\nyz");
    EXPECT_TRUE(v.toPlainText().startsWith(history));
    // Up and Down do nothing.
    const QString before = v.toPlainText();
    const int at = v.textCursor().position();
    key(v, Qt::Key_Up);
    key(v, Qt::Key_Down);
    EXPECT_EQ(v.textCursor().position(), at);
    EXPECT_EQ(v.toPlainText(), before);
}
