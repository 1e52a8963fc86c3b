// The base of the window controllers: owns one top-level window, made the
// first time it is asked for (loadWindow builds it from its interface
// file, then windowDidLoad runs), and decides on closing. Closing a window
// that agrees (windowShouldClose) only hides it; the controller and its
// window live on. The controller is the responder of its window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "zphResponder.h"

class zphWindowController : public QObject, public zphResponder {
    Q_OBJECT

public:
    explicit zphWindowController(QObject *parent = nullptr);
    ~zphWindowController() override;

    // The window, loaded on first use.
    QWidget *window();
    bool isWindowLoaded() const { return window_ != nullptr; }
    // Loads the window if needed, shows it and brings it to the front.
    virtual void showWindow();
    // Hides the window without asking windowShouldClose.
    void close();

    bool respondsTo(const std::string &action) const override;
    void perform(const std::string &action, QObject *sender) override;

protected:
    // Builds the window (setupUi of the interface file named like the class).
    virtual std::unique_ptr<QWidget> loadWindow() = 0;
    virtual void windowDidLoad() {}
    // Asked when the user closes the window; YES lets it close (hide).
    virtual bool windowShouldClose() { return true; }
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Drops the window early (the destructor otherwise does it).
    void destroyWindow();

private:
    std::unique_ptr<QWidget> window_;
};
