#include "zphViewController.h"

zphViewController::zphViewController(QObject *parent) : QObject(parent), view_(new QWidget) {
    zphSetResponder(view_, this);
}

zphViewController::~zphViewController() {
    // A window that adopted the view deletes it with itself; otherwise the
    // controller does.
    if (view_ && !view_->parentWidget()) delete view_;
    else if (view_) zphSetResponder(view_, nullptr);
}

bool zphViewController::respondsTo(const std::string &) const { return false; }

void zphViewController::perform(const std::string &, QObject *) {}
