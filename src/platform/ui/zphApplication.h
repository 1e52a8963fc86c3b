// The application object: the Qt application with the program's settings
// (an OpenGL 2.1 compatibility format for every picture view, the fonts the
// interface files name mapped to free ones, the quit rule), the end of the
// responder chain, and the program's main function.
//
//   int main(int argc, char **argv) {
//       return zphApplicationMain(argc, argv, [](zphApplication &app) {
//           return std::shared_ptr<void>(...the first window's controller...);
//       });
//   }
#pragma once

#include <QApplication>

#include <functional>
#include <memory>
#include <string>

#include "zphResponder.h"

class zphApplication : public QApplication, public zphResponder {
    Q_OBJECT

public:
    // Settings that must be made before the application object exists.
    static void prepare();
    zphApplication(int &argc, char **argv);
    ~zphApplication() override;

    // Actions that reach the end of the chain ("onMachineStopped:", ...)
    // go to this handler when it is set.
    void setActionHandler(std::function<bool(const std::string &, QObject *, bool perform)> handler);
    bool respondsTo(const std::string &action) const override;
    void perform(const std::string &action, QObject *sender) override;

private:
    std::function<bool(const std::string &, QObject *, bool)> actionHandler;
};

// Makes the application, runs `didFinishLaunching` from the event loop's
// first turn and keeps what it returns until the loop ends; that is released
// before the application object goes. Returns the loop's exit code.
int zphApplicationMain(int argc, char **argv,
                       const std::function<std::shared_ptr<void>(zphApplication &)> &didFinishLaunching);
