// The debugger's console: a text view whose history above the current prompt
// can't be edited, whichever way text arrives (keys, input methods, paste,
// drop, cut, undo, a selection reaching into the history). Enter sends the
// text after the prompt to the command delegate and appends the coloured
// answer and a new prompt.
#pragma once

#include <QTextCharFormat>
#include <QTextEdit>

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
    zphConsoleViewDelegate *commandDelegate() const { return commandDelegate_; }

    // Appends the output and a new prompt, and shows the end.
    void appendString(const zphCommandOutput &output);
    // Output nobody typed a line for (the machine stopped at a breakpoint):
    // it takes the place of the current prompt, and the prompt follows it
    // with what was typed after it so far.
    void appendNotice(const zphCommandOutput &output);
    // Where the editable input starts (just after the last prompt).
    int lastLine() const { return lastLine_; }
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
    void appendText(const QString &text, const QTextCharFormat &format);
    // The coloured runs in the typing font, at the cursor.
    void insertRuns(QTextCursor &c, const zphCommandOutput &output) const;
    void toEndIfInHistory();
    void keepSelectionOutOfHistory();

    zphConsoleViewDelegate *commandDelegate_ = nullptr;
    QTextCharFormat defaultAttr_;
    int lastLine_ = 0;
    int cursorBefore_ = 0, anchorBefore_ = 0;
    bool appending_ = false;
};
