// The console under answers far longer than its history: a dump of 65,536
// rows (1 MB of memory, 4.7 MB of text) typed ten times as a user types it.
// The history never holds more than its lines, each answer is shown in
// pieces of bounded size, and between any two pieces the event loop turns:
// a key sent to the console and an event posted when a piece lands are
// both handled before the next piece. How long they waited is printed.
// Each answer, short or shown in pieces, ends in view, unless the user
// scrolled up to read: then the view stays where the user put it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>

#include "patience.h"
#include "typed_console.h"

namespace {

// Counts the events of one type reaching an object, and how long the last
// one posted waited.
struct Probe : QObject {
    QEvent::Type type;
    int handled = 0;
    qint64 postedAt = -1, worstWaitMs = 0;
    QElapsedTimer clock;
    explicit Probe(QEvent::Type t) : type(t) { clock.start(); }
    void posted() { postedAt = clock.elapsed(); }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == type && postedAt >= 0 &&
            (type != QEvent::KeyPress || static_cast<QKeyEvent *>(event)->key() == Qt::Key_Up)) {
            ++handled;
            worstWaitMs = std::max(worstWaitMs, clock.elapsed() - postedAt);
            postedAt = -1;
        }
        return false;
    }
};

struct LongAnswers : TypedConsole {};

}  // namespace

TEST_F(LongAnswers, TenWholeMemoryDumpsKeepTheHistoryBoundedAndTheConsoleAnswering) {
    zphConsoleView *console = panel->consoleView;
    const QEvent::Type tick = QEvent::Type(QEvent::registerEventType());
    Probe keys(QEvent::KeyPress), loop(tick);
    console->installEventFilter(&keys);
    console->installEventFilter(&loop);

    // Each time a piece lands: its size and the history's length, and a
    // key (Up, which the console ignores) and an event posted to the
    // console, to be handled before the next piece.
    int pieces = 0, missedKeys = 0, missedTurns = 0, mostBlocks = 0;
    qsizetype largest = 0;
    bool landing = false;
    QObject::connect(console->document(), &QTextDocument::contentsChange, console, [&](int, int, int added) {
        largest = std::max<qsizetype>(largest, added);
    });
    QObject::connect(console->document(), &QTextDocument::blockCountChanged, console,
                     [&](int blocks) { mostBlocks = std::max(mostBlocks, blocks); });
    quint64 piecesSeen = console->piecesShown();
    auto checkPiece = [&] {
        if (console->piecesShown() == piecesSeen || landing) return;
        landing = true;
        piecesSeen = console->piecesShown();
        ++pieces;
        if (keys.postedAt >= 0) ++missedKeys;
        if (loop.postedAt >= 0) ++missedTurns;
        keys.posted();
        QCoreApplication::postEvent(console, new QKeyEvent(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier));
        loop.posted();
        QCoreApplication::postEvent(console, new QEvent(tick));
        landing = false;
    };
    QObject::connect(console->document(), &QTextDocument::contentsChanged, console, checkPiece);

    QElapsedTimer clock;
    clock.start();
    qint64 longestEnterMs = 0;
    const QString line = "m 0 65536";
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // Typed while the last answer is still being shown.
        const quint64 before = console->piecesShown();
        QTest::keyClicks(console, line);
        QElapsedTimer enter;
        enter.start();
        QTest::keyClick(console, Qt::Key_Return);
        longestEnterMs = std::max(longestEnterMs, enter.elapsed());
        EXPECT_TRUE(console->toPlainText().endsWith("\n> ")) << "the prompt is there at once";
        ASSERT_GT(console->pendingChars(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return console->piecesShown() >= before + 20; }, zphtest::kPatience));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->pendingChars() == 0; }, zphtest::kPatience));
    const qint64 shownMs = clock.elapsed();
    QApplication::processEvents();

    EXPECT_GT(pieces, 200);
    EXPECT_LE(largest, zphConsoleView::kPieceChars + 8) << "no piece larger than its bound";
    EXPECT_LE(mostBlocks, zphConsoleView::kScrollbackLines);
    EXPECT_EQ(console->document()->blockCount(), zphConsoleView::kScrollbackLines);
    EXPECT_EQ(missedKeys, 0) << "a key waited past the next piece";
    EXPECT_EQ(missedTurns, 0) << "the event loop did not turn between two pieces";
    EXPECT_GE(keys.handled, pieces - 1);

    // The history ends with the last dump's last rows and the prompt; the
    // line that goes on at the top is an ordinary one, not the banner's.
    const QString text = console->toPlainText();
    EXPECT_TRUE(text.contains(QRegularExpression("\n0xfff0 [^\n]*\n\n> $"))) << text.right(300).toStdString();
    EXPECT_TRUE(text.startsWith("0x")) << text.left(100).toStdString();
    EXPECT_NE(console->document()->firstBlock().blockFormat().alignment() & Qt::AlignHCenter, Qt::AlignHCenter);

    // Still a console: a short line answers at once after the long ones.
    QTest::keyClicks(console, "m 0 1");
    QTest::keyClick(console, Qt::Key_Return);
    EXPECT_TRUE(console->toPlainText().contains(QRegularExpression("\n> m 0 1\n0x0000 f3 af 11 ff [^\n]*\n\n> $")))
        << console->toPlainText().right(200).toStdString();
    EXPECT_EQ(console->document()->blockCount(), zphConsoleView::kScrollbackLines);
    std::printf("ten dumps shown in %lld ms in %d pieces; longest Enter (the command run) %lld ms; longest wait "
                "of a key %lld ms, of a posted event %lld ms\n",
                static_cast<long long>(shownMs), pieces, static_cast<long long>(longestEnterMs),
                static_cast<long long>(keys.worstWaitMs), static_cast<long long>(loop.worstWaitMs));
    EXPECT_TRUE(sink->alerts.empty());
}

// Answers of a few rows, of more than a piece and of thousands of rows,
// typed as a user types them: each one ends with its last row and the
// prompt in view. Scrolled up with the wheel while a long answer is shown,
// the view keeps the rows the user is reading; the next line typed brings
// the end back.
TEST_F(LongAnswers, EachAnswerEndsInViewUnlessTheUserScrolledUp) {
    zphConsoleView *console = panel->consoleView;
    QScrollBar *bar = console->verticalScrollBar();
    const auto endInView = [&] {
        QTextCursor end(console->document());
        end.movePosition(QTextCursor::End);
        const QRect caret = console->cursorRect(end);
        return bar->value() == bar->maximum() && console->viewport()->rect().contains(caret);
    };
    const auto topRow = [&] { return console->cursorForPosition(QPoint(4, 4)).block().text(); };
    const struct {
        const char *line, *lastRow;
    } answers[] = {
        {"m 0 5", "0x0040 "}, {"m 0 256", "0x0ff0 "}, {"d 0 300", "0x01a2 "}, {"m 0 2000", "0x7cf0 "},
    };
    for (const auto &a : answers) {
        SCOPED_TRACE(a.line);
        type(a.line);
        ASSERT_TRUE(QTest::qWaitFor([&] { return console->pendingChars() == 0; }, zphtest::kPatience));
        EXPECT_TRUE(QTest::qWaitFor(endInView, zphtest::kPatience)) << bar->value() << " of " << bar->maximum();
        EXPECT_TRUE(answer(a.line).split('\n', Qt::SkipEmptyParts).last().startsWith(a.lastRow))
            << answer(a.line).right(80).toStdString();
        // The answer's last row is the one above the prompt, and in view.
        QTextBlock last = console->document()->lastBlock().previous();
        while (last.isValid() && last.text().isEmpty()) last = last.previous();
        ASSERT_TRUE(last.isValid());
        QTextCursor row(last);
        EXPECT_TRUE(console->viewport()->rect().contains(console->cursorRect(row))) << last.text().toStdString();
    }

    // Scrolled up while a dump of many pieces is shown.
    const quint64 before = console->piecesShown();
    type("m 0 3000");
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->piecesShown() >= before + 2; }, zphtest::kPatience));
    ASSERT_GT(console->pendingChars(), 0);
    const QPoint at = console->viewport()->rect().center();
    for (int i = 0; i < 5; ++i) {
        QWheelEvent up(at, console->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(console->viewport(), &up);
    }
    ASSERT_LT(bar->value(), bar->maximum());
    const QString reading = topRow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->pendingChars() == 0; }, zphtest::kPatience));
    QApplication::processEvents();
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_EQ(topRow().toStdString(), reading.toStdString()) << "the rows being read stay";
    type("m 0 1");
    EXPECT_TRUE(QTest::qWaitFor(endInView, zphtest::kPatience));
    EXPECT_TRUE(sink->alerts.empty());
}
