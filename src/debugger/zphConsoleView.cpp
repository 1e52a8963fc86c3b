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
    lastLine_ = c.position();
    setTextCursor(c);
    cursorBefore_ = anchorBefore_ = lastLine_;
    connect(this, &QTextEdit::cursorPositionChanged, this, &zphConsoleView::keepSelectionOutOfHistory);
    connect(this, &QTextEdit::selectionChanged, this, &zphConsoleView::keepSelectionOutOfHistory);
}

QString zphConsoleView::input() const {
    QTextCursor c(document());
    c.setPosition(lastLine_);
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

void zphConsoleView::insertRuns(QTextCursor &c, const zphCommandOutput &output) const {
    for (const zphCommandRun &run : output) {
        QTextCharFormat f = defaultAttr_;
        f.setForeground(QColor::fromRgbF(float(run.r), float(run.g), float(run.b)));
        c.insertText(QString::fromUtf8(run.text.data(), qsizetype(run.text.size())), f);
    }
}

void zphConsoleView::appendString(const zphCommandOutput &output) {
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    appending_ = true;
    c.beginEditBlock();
    insertRuns(c, output);
    c.insertText(prompt(), defaultAttr_);
    c.endEditBlock();
    lastLine_ = c.position();
    setTextCursor(c);
    setCurrentCharFormat(defaultAttr_);
    appending_ = false;
    cursorBefore_ = anchorBefore_ = lastLine_;
    ensureCursorVisible();
}

void zphConsoleView::appendNotice(const zphCommandOutput &output) {
    const QString typed = input();
    QTextCursor c(document());
    appending_ = true;
    c.beginEditBlock();
    c.setPosition(lastLine_);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    // Waiting for a file, there is no prompt: the answer brings it.
    const bool atPrompt = lastLine_ >= 2 && document()->characterAt(lastLine_ - 2) == '>' &&
                          document()->characterAt(lastLine_ - 1) == ' ';
    if (atPrompt) {
        c.setPosition(lastLine_ - 2);
        c.setPosition(lastLine_, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    insertRuns(c, output);
    if (atPrompt) c.insertText(prompt(), defaultAttr_);
    lastLine_ = c.position();
    c.insertText(typed, defaultAttr_);
    c.endEditBlock();
    setTextCursor(c);
    setCurrentCharFormat(defaultAttr_);
    appending_ = false;
    cursorBefore_ = anchorBefore_ = c.position();
    ensureCursorVisible();
}

void zphConsoleView::insertNewline() {
    const std::string line = input().toStdString();
    std::optional<zphCommandOutput> out;
    if (commandDelegate_) out = commandDelegate_->doCmd(line);
    appendText("\n", defaultAttr_);
    if (out) appendString(*out);
    else {
        // The answer comes later; the input so far is history already.
        QTextCursor c(document());
        c.movePosition(QTextCursor::End);
        lastLine_ = c.position();
        setTextCursor(c);
        cursorBefore_ = anchorBefore_ = lastLine_;
    }
}

void zphConsoleView::toEndIfInHistory() {
    QTextCursor c = textCursor();
    if (c.selectionStart() >= lastLine_ && c.position() >= lastLine_) return;
    c.movePosition(QTextCursor::End);
    setTextCursor(c);
}

void zphConsoleView::keepSelectionOutOfHistory() {
    if (appending_) return;
    QTextCursor c = textCursor();
    if (c.selectionStart() < lastLine_ || c.position() < lastLine_) {
        // The caret can't go into the history: the old one stays.
        QTextCursor old(document());
        const int end = document()->characterCount() - 1;
        old.setPosition(std::clamp(anchorBefore_, lastLine_, end));
        old.setPosition(std::clamp(cursorBefore_, lastLine_, end), QTextCursor::KeepAnchor);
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
        if (!c.hasSelection() && c.position() <= lastLine_) return;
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
    if (at >= lastLine_) c.setPosition(at);
    else c.movePosition(QTextCursor::End);
    setTextCursor(c);
    insertFromMimeData(event->mimeData());
    event->acceptProposedAction();
}

void zphConsoleView::contextMenuEvent(QContextMenuEvent *event) { event->ignore(); }
