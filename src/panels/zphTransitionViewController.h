// The base of every panel the machine window slides over the picture: a
// placeholder view inside the panel (where the picture goes while the panel
// is shown) and the two hooks the window calls inside its 0.5 s transition,
// animateIn on the panel being shown and animateOut on the panel being left.
//
//   class zphVideoViewController : public zphTransitionViewController { ... };
//   window->transitionTo(panel);   // picture into panel->placeHolder()
#pragma once

#include <QAbstractAnimation>
#include <QPointer>
#include <QWidget>

#include "platform/ui/zphViewController.h"

class zphTransitionViewController : public zphViewController {
    Q_OBJECT

public:
    // `nibName` is the panel's interface file (kept for the window and the
    // document; subclasses load their own).
    explicit zphTransitionViewController(const QString &nibName = {}, QObject *parent = nullptr);

    QString nibName() const { return nibName_; }
    QWidget *placeHolder() const { return placeHolder_; }
    void setPlaceHolder(QWidget *view) { placeHolder_ = view; }

    // Called inside the window's transition; empty here. A panel may return
    // animations of its own for the window to run beside its movement.
    virtual QAbstractAnimation *animateIn();
    virtual QAbstractAnimation *animateOut();

private:
    QString nibName_;
    QPointer<QWidget> placeHolder_;
};
