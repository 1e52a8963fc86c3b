#include "zphConsoleView.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

#include "kit/zphNSColors.h"

namespace {

// Small enough that a memory dump row (its address, 16 bytes and their
// characters) fits the console of the smallest machine window.
QFont consoleFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(10);
    return font;
}

}  // namespace

zphConsoleView::zphConsoleView(QWidget *parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setUndoRedoEnabled(false);  // undo would take back output and prompts
    setContextMenuPolicy(Qt::PreventContextMenu);
    setFrameStyle(QFrame::NoFrame);
    // A thin bar that belongs on the dark console.
    verticalScrollBar()->setStyleSheet(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 4px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, zphNSColors::white());
    setPalette(p);
    defaultAttr_.setForeground(zphNSColors::white());
    defaultAttr_.setFont(consoleFont());
    setCurrentCharFormat(defaultAttr_);
    document()->setMaximumBlockCount(kScrollbackLines);
    pieceTimer_.setSingleShot(true);
    pieceTimer_.setInterval(0);
    connect(&pieceTimer_, &QTimer::timeout, this, &zphConsoleView::showPiece);

    // The banner, centred, then the prompt.
    QTextCursor c(document());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centred);
    QTextCharFormat title = defaultAttr_, second = defaultAttr_;
    title.setForeground(zphNSColors::teal());
    second.setForeground(zphNSColors::khaki());
    c.insertText("Zephyrine debugger console v0.1\n", title);
    c.insertText("Type help for the commands", second);
    QTextBlockFormat left;
    left.setAlignment(Qt::AlignLeft);
    c.insertBlock(left, defaultAttr_);
    c.insertText("> ", defaultAttr_);
    setLastLine(c.position());
    setTextCursor(c);
    cursorBefore_ = anchorBefore_ = lastLine();
    connect(this, &QTextEdit::cursorPositionChanged, this, &zphConsoleView::keepSelectionOutOfHistory);
    // The user's own scrolling (wheel, bar, page clicks) decides whether the
    // view follows the end; the text's layout, which goes on in steps after
    // a long answer lands, moves the end, and the view with it.
    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this, bar](int) { followEnd_ = bar->sliderPosition() >= bar->maximum(); });
    connect(bar, &QAbstractSlider::valueChanged, this, [this, bar](int value) {
        if (value >= bar->maximum()) followEnd_ = true;
    });
    connect(bar, &QAbstractSlider::rangeChanged, this, [this] { showEnd(); });
    connect(this, &QTextEdit::selectionChanged, this, &zphConsoleView::keepSelectionOutOfHistory);
}

QString zphConsoleView::input() const {
    QTextCursor c(document());
    c.setPosition(lastLine());
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // Paragraph breaks read as line breaks.
    return c.selectedText().replace(QChar::ParagraphSeparator, '\n');
}

void zphConsoleView::appendText(const QString &text, const QTextCharFormat &format) {
    appending_ = true;
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.insertText(text, format);
    appending_ = false;
}

void zphConsoleView::setLastLine(int position) {
    inputStart_ = QTextCursor(document());
    inputStart_.setPosition(position);
    inputStart_.setKeepPositionOnInsert(true);
}

std::deque<zphConsoleView::Run> zphConsoleView::runsOf(const zphCommandOutput &output) const {
    // Lines beyond what the history keeps would be dropped as soon as they
    // were shown: they are left out here.
    size_t lines = 0;
    for (const zphCommandRun &run : output) lines += size_t(std::count(run.text.begin(), run.text.end(), '\n'));
    size_t skip = lines > size_t(kScrollbackLines) ? lines - size_t(kScrollbackLines) : 0;
    std::deque<Run> runs;
    for (const zphCommandRun &run : output) {
        size_t from = 0;
        while (skip > 0 && from < run.text.size()) {
            const size_t end = run.text.find('\n', from);
            if (end == std::string::npos) {
                from = run.text.size();
                break;
            }
            from = end + 1;
            --skip;
        }
        if (from >= run.text.size()) continue;
        const QColor colour = QColor::fromRgbF(float(run.r), float(run.g), float(run.b));
        const QString text = QString::fromUtf8(run.text.data() + from, qsizetype(run.text.size() - from));
        if (!runs.empty() && runs.back().colour == colour) runs.back().text += text;
        else runs.push_back({text, colour});
    }
    return runs;
}

qsizetype zphConsoleView::insertRuns(QTextCursor &c, std::deque<Run> &runs, qsizetype budget) const {
    qsizetype done = 0;
    QTextCharFormat f = defaultAttr_;
    while (!runs.empty() && (budget < 0 || done < budget)) {
        Run &run = runs.front();
        f.setForeground(run.colour);
        qsizetype n = run.text.size();
        if (budget >= 0 && n > budget - done) {
            // A piece ends at a line's end where it can, never inside a
            // character of two code units.
            n = budget - done;
            const qsizetype lineEnd = run.text.lastIndexOf('\n', n - 1);
            if (lineEnd >= 0) n = lineEnd + 1;
            else if (run.text.at(n - 1).isHighSurrogate()) ++n;
        }
        if (n >= run.text.size()) {
            c.insertText(run.text, f);
            done += run.text.size();
            runs.pop_front();
        } else {
            c.insertText(run.text.left(n), f);
            run.text.remove(0, n);
            done += n;
            break;  // the piece is full
        }
    }
    return done;
}

qsizetype zphConsoleView::pendingChars() const {
    qsizetype chars = 0;
    for (const Pending &p : pending_) chars += p.chars;
    return chars;
}

void zphConsoleView::showEnd() {
    if (!followEnd_) return;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void zphConsoleView::settleAfterAppend() {
    const QTextCursor caret = textCursor();
    cursorBefore_ = caret.position();
    anchorBefore_ = caret.anchor();
    showEnd();
}

void zphConsoleView::appendString(const zphCommandOutput &output) {
    std::deque<Run> runs = runsOf(output);
    qsizetype chars = 0, lines = 0;
    for (const Run &run : runs) {
        chars += run.text.size();
        lines += run.text.count('\n');
    }
    // An answer that fills the whole history on its own pushes out what
    // earlier answers still have to show: they need not be shown at all.
    if (lines >= kScrollbackLines) pending_.clear();
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    appending_ = true;
    c.beginEditBlock();
    if (chars <= kPieceChars) {
        insertRuns(c, runs, -1);
        c.insertText(prompt(), defaultAttr_);
        c.endEditBlock();
    } else {
        // The prompt now, the answer above it piece by piece (the oldest
        // lines may have gone meanwhile: the place is found from the end).
        c.insertText(prompt(), defaultAttr_);
        c.endEditBlock();
        Pending p{std::move(runs), chars, QTextCursor(document())};
        p.at.setPosition(std::max(0, c.position() - int(prompt().size())));
        pending_.push_back(std::move(p));
        pieceTimer_.start();
    }
    setLastLine(c.position());
    setTextCursor(c);
    setCurrentCharFormat(defaultAttr_);
    appending_ = false;
    settleAfterAppend();
}

void zphConsoleView::showPiece() {
    if (pending_.empty()) return;
    Pending &p = pending_.front();
    appending_ = true;
    p.at.beginEditBlock();
    p.chars -= insertRuns(p.at, p.runs, kPieceChars);
    ++piecesShown_;  // counted before the document says it changed
    p.at.endEditBlock();
    appending_ = false;
    if (p.runs.empty()) pending_.pop_front();
    settleAfterAppend();
    if (!pending_.empty()) pieceTimer_.start();
}

void zphConsoleView::appendNotice(const zphCommandOutput &output) {
    const QString typed = input();
    const int last = lastLine();
    std::deque<Run> runs = runsOf(output);
    QTextCursor c(document());
    appending_ = true;
    c.beginEditBlock();
    c.setPosition(last);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    // Waiting for a file, there is no prompt: the answer brings it.
    const bool atPrompt =
        last >= 2 && document()->characterAt(last - 2) == '>' && document()->characterAt(last - 1) == ' ';
    if (atPrompt) {
        c.setPosition(last - 2);
        c.setPosition(last, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    insertRuns(c, runs, -1);
    if (atPrompt) c.insertText(prompt(), defaultAttr_);
    setLastLine(c.position());
    c.insertText(typed, defaultAttr_);
    c.endEditBlock();
    setTextCursor(c);
    setCurrentCharFormat(defaultAttr_);
    appending_ = false;
    settleAfterAppend();
}

void zphConsoleView::insertNewline() {
    // A line sent: its answer is shown from wherever the view was.
    followEnd_ = true;
    const std::string line = input().toStdString();
    std::optional<zphCommandOutput> out;
    if (commandDelegate_) out = commandDelegate_->doCmd(line);
    appendText("\n", defaultAttr_);
    if (out) appendString(*out);
    else {
        // The answer comes later; the input so far is history already.
        QTextCursor c(document());
        c.movePosition(QTextCursor::End);
        setLastLine(c.position());
        setTextCursor(c);
        cursorBefore_ = anchorBefore_ = lastLine();
    }
}

void zphConsoleView::toEndIfInHistory() {
    QTextCursor c = textCursor();
    if (c.selectionStart() >= lastLine() && c.position() >= lastLine()) return;
    c.movePosition(QTextCursor::End);
    setTextCursor(c);
}

void zphConsoleView::keepSelectionOutOfHistory() {
    if (appending_) return;
    QTextCursor c = textCursor();
    if (c.selectionStart() < lastLine() || c.position() < lastLine()) {
        // The caret can't go into the history: the old one stays.
        QTextCursor old(document());
        const int end = document()->characterCount() - 1;
        old.setPosition(std::clamp(anchorBefore_, lastLine(), end));
        old.setPosition(std::clamp(cursorBefore_, lastLine(), end), QTextCursor::KeepAnchor);
        appending_ = true;
        setTextCursor(old);
        appending_ = false;
        return;
    }
    cursorBefore_ = c.position();
    anchorBefore_ = c.anchor();
}

void zphConsoleView::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        insertNewline();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        return;  // no history of commands
    case Qt::Key_Backspace: {
        const QTextCursor c = textCursor();
        if (!c.hasSelection() && c.position() <= lastLine()) return;
        break;
    }
    default:
        break;
    }
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) return;
    if (!event->text().isEmpty() || event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Delete))
        toEndIfInHistory();
    QTextEdit::keyPressEvent(event);
    setCurrentCharFormat(defaultAttr_);
}

void zphConsoleView::inputMethodEvent(QInputMethodEvent *event) {
    toEndIfInHistory();
    QTextEdit::inputMethodEvent(event);
}

bool zphConsoleView::canInsertFromMimeData(const QMimeData *source) const { return source && source->hasText(); }

void zphConsoleView::insertFromMimeData(const QMimeData *source) {
    if (!source || !source->hasText()) return;
    // Plain text only, at the caret in the input or else at the end.
    toEndIfInHistory();
    QTextCursor c = textCursor();
    c.insertText(source->text(), defaultAttr_);
    setTextCursor(c);
}

void zphConsoleView::dragMoveEvent(QDragMoveEvent *event) {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
    else event->ignore();
}

void zphConsoleView::dropEvent(QDropEvent *event) {
    if (!event->mimeData()->hasText()) return event->ignore();
    // Dropped text goes where typing goes: never into the history.
    const int at = cursorForPosition(event->position().toPoint()).position();
    QTextCursor c(document());
    if (at >= lastLine()) c.setPosition(at);
    else c.movePosition(QTextCursor::End);
    setTextCursor(c);
    insertFromMimeData(event->mimeData());
    event->acceptProposedAction();
}

void zphConsoleView::contextMenuEvent(QContextMenuEvent *event) { event->ignore(); }
