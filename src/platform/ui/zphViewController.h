// The base of the view controllers (panels, the on-screen display, the
// control bar): owns one root widget built from the controller's interface
// file when the controller is made, and is that widget's responder.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <string>

#include "zphResponder.h"

class zphViewController : public QObject, public zphResponder {
    Q_OBJECT

public:
    explicit zphViewController(QObject *parent = nullptr);
    ~zphViewController() override;

    // The root widget; owned by the controller until a window adopts it.
    QWidget *view() const { return view_; }

    bool respondsTo(const std::string &action) const override;
    void perform(const std::string &action, QObject *sender) override;

protected:
    // The root widget the subclass filled from its interface file.
    QWidget *rootWidget() const { return view_; }

private:
    QPointer<QWidget> view_;
};
