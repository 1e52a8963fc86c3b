// The debugger's alerts as modal message boxes of the application.
#pragma once

#include <memory>

#include "zphAlertSink.h"

class QMessageBox;
class QWidget;

class zphMessageBoxAlertSink : public zphAlertSink {
public:
    explicit zphMessageBoxAlertSink(QWidget *parent = nullptr) : parent_(parent) {}
    void showAlert(const zphAlert &alert) override;

    // The box showAlert runs: the title, the message as plain text, and one
    // button with the alert's own text.
    static std::unique_ptr<QMessageBox> makeBox(const zphAlert &alert, QWidget *parent);

private:
    QWidget *parent_;
};
