// The debugger's console: a text view whose history above the current prompt
// can't be edited, whichever way text arrives (keys, input methods, paste,
// drop, cut, undo, a selection reaching into the history). Enter sends the
// text after the prompt to the command delegate and appends the coloured
// answer and a new prompt.
//
// Like a terminal's, the history keeps the last kScrollbackLines lines (the
// oldest go first), and the view stays at the end of the text as answers
// arrive, unless the user has scrolled up to read. A long answer is shown a piece at a time from the event
// loop, the new prompt already below it, so that the window goes on drawing
// and answering keys (a line typed meanwhile runs at once; its answer comes
// after it) while a whole-memory dump is shown.
#pragma once

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <deque>
#include <optional>
#include <string>

#include "debugger/zphCommandDispatcher.h"

class zphConsoleViewDelegate {
public:
    virtual ~zphConsoleViewDelegate() = default;
    // Runs a line; nothing when the answer comes later (appendString).
    virtual std::optional<zphCommandOutput> doCmd(const std::string &line) = 0;
};

class zphConsoleView : public QTextEdit {
    Q_OBJECT

public:
    explicit zphConsoleView(QWidget *parent = nullptr);

    void setCommandDelegate(zphConsoleViewDelegate *delegate) { commandDelegate_ = delegate; }

    // Lines the history keeps; a piece of a long answer shown at a time.
    static constexpr int kScrollbackLines = 10000;
    static constexpr int kPieceChars = 16384;

    // Appends the output and a new prompt, and shows the end. An output of
    // more than kPieceChars characters is shown in pieces of about that
    // many, one each time round the event loop, above the prompt that is
    // there at once.
    void appendString(const zphCommandOutput &output);
    // Characters of answers still to be shown; pieces shown so far.
    qsizetype pendingChars() const;
    quint64 piecesShown() const { return piecesShown_; }
    // Output nobody typed a line for (the machine stopped at a breakpoint):
    // it takes the place of the current prompt, and the prompt follows it
    // with what was typed after it so far.
    void appendNotice(const zphCommandOutput &output);
    // Where the editable input starts (just after the last prompt).
    int lastLine() const { return inputStart_.position(); }
    // The text typed after the prompt.
    QString input() const;
    // Enter: the input goes to the delegate.
    void insertNewline();

    static QString prompt() { return QStringLiteral("\n> "); }
    QTextCharFormat defaultAttr() const { return defaultAttr_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Text of one colour.
    struct Run {
        QString text;
        QColor colour;
    };
    // An answer still being shown: what is left of it, and where it goes
    // (just above its prompt).
    struct Pending {
        std::deque<Run> runs;
        qsizetype chars = 0;
        QTextCursor at;
    };

    void appendText(const QString &text, const QTextCharFormat &format);
    // The output as runs of one colour each (neighbours of one colour
    // joined), without the lines that would leave the history at once.
    std::deque<Run> runsOf(const zphCommandOutput &output) const;
    // Inserts up to `budget` characters of runs (all of them when negative)
    // at the cursor, in the typing font; what was inserted leaves `runs`.
    qsizetype insertRuns(QTextCursor &c, std::deque<Run> &runs, qsizetype budget) const;
    // The next piece of the oldest pending answer.
    void showPiece();
    // The input's start and the selection memory after text was added; the
    // end shown when the view follows it.
    void settleAfterAppend();
    void setLastLine(int position);
    void showEnd();
    void toEndIfInHistory();
    void keepSelectionOutOfHistory();

    zphConsoleViewDelegate *commandDelegate_ = nullptr;
    QTextCharFormat defaultAttr_;
    // At the input's start; text typed there goes after it.
    QTextCursor inputStart_;
    int cursorBefore_ = 0, anchorBefore_ = 0;
    bool appending_ = false;
    // The view shows the end of the text as it grows, until the user
    // scrolls up (and again once the user is back at the end or types).
    bool followEnd_ = true;
    std::deque<Pending> pending_;
    QTimer pieceTimer_;
    quint64 piecesShown_ = 0;
};
