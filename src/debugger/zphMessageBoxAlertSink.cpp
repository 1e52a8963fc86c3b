#include "zphMessageBoxAlertSink.h"

#include <QMessageBox>
#include <QPushButton>

std::unique_ptr<QMessageBox> zphMessageBoxAlertSink::makeBox(const zphAlert &alert, QWidget *parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QString::fromStdString(alert.title));
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(alert.message));
    box->setIcon(QMessageBox::Warning);
    QPushButton *button = box->addButton(QString::fromStdString(alert.button), QMessageBox::AcceptRole);
    box->setDefaultButton(button);
    box->setEscapeButton(button);
    return box;
}

void zphMessageBoxAlertSink::showAlert(const zphAlert &alert) { makeBox(alert, parent_)->exec(); }
