// The debugger panel in a real machine window with a booted 48K, opened by
// the window's Debugger action, at the window's default size, at its
// smallest and at a larger one: every field inside the window, none under
// the picture or under another, every text whole; the console's list of
// commands, dumps and disassemblies fit its width; and a breakpoint set and
// run from the keyboard is told in the console, and the window's title says
// the machine is paused whoever paused it. Pictures of each size go to the
// build tree's screenshots folder.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <filesystem>
#include <memory>

#include "app/zphMonitorWindowController.h"
#include "debugger/zphConsoleView.h"
#include "debugger/zphDebugViewController.h"
#include "host/zphMainView.h"
#include "kit/zphBackgroundViewDraw.h"
#include "platform/zphFairGate.h"
#include "machine_time.h"
#include "machine_window.h"
#include "patience.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "zph-run/zphScreenText.h"

extern bool zphTestHasDisplay;

namespace {

bool waitFor(const std::function<bool()> &condition, int ms = 20000) {
    return QTest::qWaitFor(condition, ms);
}

QRect inWindow(const QWidget *w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

std::string describe(const QWidget *w) {
    const QRect r = inWindow(w);
    return std::string(w->metaObject()->className()) + " '" + w->objectName().toStdString() + "' at " +
           std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// Children a scroll area makes for itself (its viewport, its bars) are
// checked as part of it.
bool ownPart(const QWidget *w) { return qobject_cast<const QAbstractScrollArea *>(w->parentWidget()); }

struct DebuggerWindow : ::testing::Test {
    void SetUp() override {
        if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
        const auto rom = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
        ZPH_REQUIRE_SHARED(rom);
        zphSetRomFolder(rom.parent_path().string());
        machine = zphtest::bootingMachine("zphZXSpectrum48k");
        window = zphtest::showMachineWindow(machine);
        if (!window) GTEST_SKIP() << "the window was never shown";
        ASSERT_TRUE(waitFor([&] { return screen().find("1982 Sinclair Research Ltd") != std::string::npos; }))
            << screen();
        ASSERT_TRUE(waitFor([&] { return window->panelsLoaded(); }));
        panel = qobject_cast<zphDebugViewController *>(window->debugController);
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override { window.reset(); }

    std::string screen() {
        zphFairGate::Pass pass(window->machineGate().get());
        std::lock_guard<std::recursive_mutex> lock(machine->monitor);
        return zphScreenText(*machine);
    }
    void resize(QSize size) {
        window->window()->resize(size);
        ASSERT_TRUE(waitFor([&] { return window->window()->size() == size; }))
            << window->window()->width() << "x" << window->window()->height();
    }
    // The Debugger action of the window's menu, then the panel in place.
    void openDebugger() {
        QAction *action = window->window()->findChild<QAction *>("actionDebug");
        ASSERT_NE(action, nullptr);
        action->trigger();
        ASSERT_TRUE(waitFor([&] { return !window->isTransitioning() && window->currentPanel() == panel; }));
        ASSERT_TRUE(waitFor([&] { return inWindow(window->contentView()) == inWindow(panel->placeHolder()); }))
            << "the picture sits in the placeholder";
    }
    // A click into the console, then the line typed and Enter.
    void type(const QString &line) {
        zphConsoleView *console = panel->consoleView;
        QTest::mouseClick(console->viewport(), Qt::LeftButton, Qt::NoModifier,
                          console->viewport()->rect().bottomRight() - QPoint(10, 10));
        QTest::keyClicks(console, line);
        QTest::keyClick(console, Qt::Key_Return);
    }
    QString console() const { return panel->consoleView->toPlainText(); }
    void save(const std::string &name) {
        const std::filesystem::path dir = ZPH_SCREENSHOT_DIR;
        std::filesystem::create_directories(dir);
        const auto path = dir / name;
        EXPECT_TRUE(zphMainView::grabWindow(window->window()).save(QString::fromStdString(path.string())));
        std::printf("saved %s\n", path.c_str());
    }

    std::shared_ptr<zphMachineProtocol> machine;
    std::unique_ptr<zphMonitorWindowController> window;
    zphDebugViewController *panel = nullptr;
};

// Every visible widget of the panel inside the picture area, clear of the
// placeholder (where the live picture is drawn) and of its siblings, and
// every label's text whole in its own font.
void checkPanelLayout(zphMonitorWindowController &window, zphDebugViewController &panel) {
    QWidget *top = window.window();
    const QRect area = inWindow(window.mainView());
    EXPECT_TRUE(top->rect().contains(area));
    const QRect picture = inWindow(window.contentView());
    QWidget *holder = panel.placeHolder();
    ASSERT_NE(holder, nullptr);
    int checked = 0;
    for (QWidget *w : panel.view()->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(top) || ownPart(w)) continue;
        ++checked;
        const QRect r = inWindow(w);
        EXPECT_TRUE(area.contains(r)) << describe(w) << " leaves the window";
        if (w != holder && !w->isAncestorOf(holder)) {
            EXPECT_FALSE(r.intersects(picture)) << describe(w) << " is under the picture";
        }
        for (QWidget *s : w->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (s == w || !s->isVisibleTo(top)) continue;
            EXPECT_FALSE(r.intersects(inWindow(s))) << describe(w) << " overlaps " << describe(s);
        }
        if (auto *label = qobject_cast<QLabel *>(w)) {
            const QSize need = label->sizeHint();
            EXPECT_LE(need.width(), label->width()) << describe(w) << " cuts " << label->text().toStdString();
            EXPECT_LE(need.height(), label->height()) << describe(w) << " cuts " << label->text().toStdString();
            if (label->textFormat() == Qt::PlainText) {
                const QRect text = QFontMetrics(label->font()).boundingRect(QRect(), Qt::TextExpandTabs, label->text());
                EXPECT_LE(text.width(), label->contentsRect().width()) << describe(w) << label->text().toStdString();
                EXPECT_LE(text.height(), label->contentsRect().height()) << describe(w) << label->text().toStdString();
            }
        }
    }
    EXPECT_GT(checked, 40) << "the registers, the fields and the console were all looked at";
    for (const char *name : {"pcRegister", "spRegister", "iyRegister", "hlpRegister"})
        EXPECT_TRUE(panel.reg(name)->isVisibleTo(top)) << name;
    EXPECT_TRUE(panel.stackView->isVisibleTo(top));
    EXPECT_TRUE(panel.consoleView->isVisibleTo(top));
}

// Each line of a text view in one piece (not wrapped) and within its width.
void checkLinesFit(QTextEdit *view, int fromBlock, const char *what) {
    const int width = view->viewport()->width() - 2 * int(view->document()->documentMargin());
    int lines = 0;
    for (QTextBlock b = view->document()->findBlockByNumber(fromBlock); b.isValid(); b = b.next(), ++lines) {
        const QFont font = b.begin() != b.end() ? b.begin().fragment().charFormat().font() : view->font();
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(b.text()), width) << what << ": " << b.text().toStdString();
        ASSERT_NE(b.layout(), nullptr);
        EXPECT_EQ(b.layout()->lineCount(), 1) << what << " wraps: " << b.text().toStdString();
    }
    EXPECT_GT(lines, 0) << what;
}

}  // namespace

class DebuggerWindowAtSize : public DebuggerWindow, public ::testing::WithParamInterface<QSize> {};

TEST_P(DebuggerWindowAtSize, EveryFieldShowsWholeAndTheDumpsFitTheConsole) {
    const QSize size = GetParam();
    resize(size);
    openDebugger();
    // The console's list of commands, a disassembly and a dump, typed.
    const int from = panel->consoleView->document()->blockCount() - 1;
    type("help");
    type("d 0");
    type("m 0");
    ASSERT_TRUE(console().contains("\nmemory      m  [address] [lines] [width] dumps")) << console().toStdString();
    ASSERT_TRUE(console().contains("> d 0\n0x0000 f3          di")) << console().toStdString();
    ASSERT_TRUE(console().contains("> m 0\n0x0000 f3 af 11 ff ff c3 cb 11")) << console().toStdString();
    ASSERT_TRUE(console().contains("\n0x0090 ")) << "ten rows of the dump";
    QApplication::processEvents();
    checkPanelLayout(*window, *panel);
    checkLinesFit(panel->consoleView, from, "console");
    // The panel's own disassembly: whole rows, as many as its height holds.
    checkLinesFit(panel->disassemblyView, 0, "disassembly");
    QTextEdit *dis = panel->disassemblyView;
    EXPECT_EQ(dis->document()->blockCount(), dis->height() / 17);
    EXPECT_GE(dis->document()->blockCount(), 6);
    EXPECT_LE(dis->document()->size().height(), dis->viewport()->height());
    // The ten rows of a dump can be read at once.
    const QFontMetrics console(panel->consoleView->defaultAttr().font());
    EXPECT_GE(panel->consoleView->viewport()->height(), 11 * console.lineSpacing());
    save("debugger_" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + ".png");

    // Closed and opened again: the same places.
    const QRect pc = inWindow(panel->reg("pcRegister"));
    QAction *action = window->window()->findChild<QAction *>("actionDebug");
    action->trigger();
    ASSERT_TRUE(waitFor([&] { return !window->isTransitioning() && !window->currentPanel(); }));
    openDebugger();
    EXPECT_EQ(inWindow(panel->reg("pcRegister")), pc);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DebuggerWindowAtSize, ::testing::Values(QSize(768, 600), QSize(720, 540), QSize(1100, 820)),
                         [](const auto &info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

TEST_F(DebuggerWindow, ABreakpointTypedAndRunStopsTheMachineAndSaysWhere) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    openDebugger();
    // Opened, the console has the keyboard: keys go where the keyboard's go.
    ASSERT_EQ(QApplication::focusWidget(), panel->consoleView);
    const auto typeLine = [](const char *line) {
        QTest::keyClicks(static_cast<QWidget *>(nullptr), line);
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
    };
    typeLine("st");
    ASSERT_TRUE(waitFor([&] { return machine->paused(); }));
    typeLine("b $02bf");  // the keyboard scan, every frame
    typeLine("r");
    // Machine time: the next frame's interrupt reaches it.
    ASSERT_TRUE(waitFor([&] { return machine->paused(); }));
    ASSERT_TRUE(waitFor([&] { return console().contains("Breakpoint at 0x02bf"); })) << console().toStdString();
    EXPECT_TRUE(console().endsWith("Breakpoint at 0x02bf\n\n> ")) << console().toStdString();
    EXPECT_EQ(panel->reg("pcRegister")->text(), "PC:0x02BF");
    EXPECT_EQ(machine->cpuRecord()->pc, 0x02BF);
}

// Paused by a breakpoint, or by the console's stop, the machine's window
// says so in its title once the panel is left by Escape; the pause key
// runs the machine on, and the title says that too. Every step is a key.
TEST_F(DebuggerWindow, TheTitleSaysPausedWhoeverPausedTheMachine) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    QWidget *top = window->window();
    const auto key = [&](Qt::Key k) { QTest::keyClick(top->windowHandle(), k); };
    const auto typeLine = [](const char *line) {
        QTest::keyClicks(static_cast<QWidget *>(nullptr), line);
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
    };
    const auto saysPaused = [&] { return top->windowTitle().contains("(paused)"); };
    const auto panelShown = [&](bool shown) {
        return waitFor([&] { return !window->isTransitioning() && (window->currentPanel() == panel) == shown; });
    };
    struct Pauser {
        const char *what;
        std::vector<const char *> lines;
    } pausers[] = {{"a breakpoint", {"b $02bf", "r"}}, {"the console's stop", {"st"}}};
    for (const Pauser &p : pausers) {
        SCOPED_TRACE(p.what);
        ASSERT_FALSE(machine->paused());
        EXPECT_TRUE(waitFor([&] { return !saysPaused(); })) << top->windowTitle().toStdString();
        key(Qt::Key_F12);
        ASSERT_TRUE(panelShown(true));
        ASSERT_EQ(QApplication::focusWidget(), panel->consoleView);
        for (const char *line : p.lines) typeLine(line);
        ASSERT_TRUE(waitFor([&] { return machine->paused(); }));
        key(Qt::Key_Escape);
        ASSERT_TRUE(panelShown(false));
        EXPECT_TRUE(waitFor(saysPaused)) << top->windowTitle().toStdString();
        // The pause key runs it on (no breakpoint stops it with the panel gone).
        key(Qt::Key_F4);
        EXPECT_TRUE(waitFor([&] { return !machine->paused() && !saysPaused(); })) << top->windowTitle().toStdString();
        ASSERT_TRUE(zphtest::waitFrames(window.get(), 5));
        EXPECT_FALSE(machine->paused());
    }
}

// Ten dumps of 65,536 rows typed into the console: the window goes on
// answering while they are shown (a line typed meanwhile is there at once),
// the event loop turns between the pieces, and the history ends as a
// terminal's would, with the last rows of the last dump.
TEST_F(DebuggerWindow, TenWholeMemoryDumpsKeepTheWindowAnswering) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    openDebugger();
    zphConsoleView *view = panel->consoleView;
    // The longest the event loop went without turning, seen by a timer.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestGapMs = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, clock.elapsed() - last);
        last = clock.elapsed();
    });
    last = clock.elapsed();
    probe.start();
    for (int i = 0; i < 10; ++i) {
        const quint64 before = view->piecesShown();
        type("m 0 65536");
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->piecesShown() >= before + 5; }, zphtest::kPatience));
    }
    // Typed while the last dump is still being shown, the line is there.
    ASSERT_GT(view->pendingChars(), 0);
    QTest::keyClicks(view, "m 0 1");
    EXPECT_EQ(view->input(), "m 0 1");
    EXPECT_GT(view->pendingChars(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pendingChars() == 0; }, zphtest::kPatience));
    probe.stop();
    EXPECT_LE(view->document()->blockCount(), zphConsoleView::kScrollbackLines);
    EXPECT_TRUE(console().contains(QRegularExpression("\n0xfff0 [^\n]*\n\n> m 0 1$"))) << console().right(300).toStdString();
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(console().contains(QRegularExpression("\n> m 0 1\n0x0000 f3 af 11 ff [^\n]*\n\n> $")));
    QApplication::processEvents();
    save("debugger_long_dumps.png");
    std::printf("ten dumps shown in %lld ms; the event loop turned at least every %lld ms\n",
                static_cast<long long>(clock.elapsed()), static_cast<long long>(longestGapMs));
}
