/*
 * Finds who performs an action named by a string. Each widget carries its responder as a dynamic
 * property; zphSendAction climbs from the given widget through its parents and falls back to the
 * one application responder.
 */
#include "zphResponder.h"

#include <QVariant>
#include <QWidget>

namespace {

constexpr const char *kProperty = "zphResponder";
zphResponder *applicationResponder = nullptr;

}  // namespace

void zphSetResponder(QWidget *widget, zphResponder *responder) {
    // The property holds a bare pointer, so a responder must be unregistered before it dies.
    widget->setProperty(kProperty, QVariant::fromValue(static_cast<void *>(responder)));
}

zphResponder *zphResponderFor(const QWidget *widget) {
    // A widget without the property yields an invalid QVariant, which converts to null.
    return static_cast<zphResponder *>(widget->property(kProperty).value<void *>());
}

void zphSetApplicationResponder(zphResponder *responder) { applicationResponder = responder; }

bool zphSendAction(const std::string &action, QObject *sender, QWidget *from) {
    for (QWidget *w = from; w; w = w->parentWidget()) {
        zphResponder *r = zphResponderFor(w);
        if (r && r->respondsTo(action)) {
            r->perform(action, sender);
            return true;
        }
    }
    if (applicationResponder && applicationResponder->respondsTo(action)) {
        applicationResponder->perform(action, sender);
        return true;
    }
    return false;
}
