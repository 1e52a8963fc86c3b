// Where the debugger's alerts go: a message box in the application, a list
// in the tests.
#pragma once

#include <string>

struct zphAlert {
    std::string title;
    std::string message;  // plain text, shown as it is
    std::string button;
};

class zphAlertSink {
public:
    virtual ~zphAlertSink() = default;
    // Shows the alert and returns when the user has dismissed it. Main
    // thread; called with no machine's monitor held.
    virtual void showAlert(const zphAlert &alert) = 0;
};
