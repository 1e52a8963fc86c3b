/*
 * Creates a window on first request, then acts as its event filter and its responder until
 * destroyWindow undoes both and deletes it. A close event goes to windowShouldClose, whereas
 * close() hides the window directly and sends no such event.
 */
#include "zphWindowController.h"

#include <QCloseEvent>

zphWindowController::zphWindowController(QObject *parent) : QObject(parent) {}

zphWindowController::~zphWindowController() { destroyWindow(); }

void zphWindowController::destroyWindow() {
    if (!window_) return;
    window_->removeEventFilter(this);
    zphSetResponder(window_.get(), nullptr);
    window_.reset();
}

QWidget *zphWindowController::window() {
    if (!window_) {
        // window_ is set before windowDidLoad runs, so a subclass may call window() there without
        // loading a second one.
        window_ = loadWindow();
        window_->installEventFilter(this);
        zphSetResponder(window_.get(), this);
        windowDidLoad();
    }
    return window_.get();
}

void zphWindowController::showWindow() {
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void zphWindowController::close() {
    if (window_) window_->hide();
}

bool zphWindowController::respondsTo(const std::string &) const { return false; }

void zphWindowController::perform(const std::string &, QObject *) {}

bool zphWindowController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window_.get() && event->type() == QEvent::Close) {
        if (windowShouldClose()) {
            event->accept();
        } else {
            event->ignore();
            // Returning true keeps the event from the window, and the ignored state tells Qt that
            // the close was refused.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
