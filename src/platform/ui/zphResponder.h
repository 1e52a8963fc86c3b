// Actions sent by name up the chain of responders, as a menu item or a view
// sends "onWarpOff:" without knowing who takes it: from the sender's widget
// through its parents (and the controller registered on each), the window's
// controller, to the application object. The first responder that takes
// the name performs it.
//
//   class Deck : public QObject, public zphResponder { ... };
//   zphSetResponder(view, controller);                 // on its root widget
//   zphSendAction("onWarpOff:", deckView, deckView);   // true if taken
#pragma once

#include <string>

class QObject;
class QWidget;

class zphResponder {
public:
    virtual ~zphResponder() = default;
    virtual bool respondsTo(const std::string &action) const = 0;
    virtual void perform(const std::string &action, QObject *sender) = 0;
};

// Registers `responder` for `widget` (null removes it); the widget does not
// own it.
void zphSetResponder(QWidget *widget, zphResponder *responder);
zphResponder *zphResponderFor(const QWidget *widget);
// The end of every chain (the application object); null for none.
void zphSetApplicationResponder(zphResponder *responder);

// Walks from `from` up to the application responder; true when one took it.
bool zphSendAction(const std::string &action, QObject *sender, QWidget *from);
