#include "zphAlert.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <filesystem>

#include "misc/zphPrintable.h"
#include "zphFocusHome.h"

QString zphPrintableName(const std::string &path) {
    return QString::fromStdString(zphPrintable(std::filesystem::path(path).filename().string()));
}

QMessageBox *zphAlert(QWidget *window, const QString &message, const QString &informative,
                      const QStringList &buttons) {
    auto *box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(message);
    box->setInformativeText(informative);
    for (int i = 0; i < buttons.size(); ++i) {
        // A button of one's own ends the box with its place in this list.
        QPushButton *button = box->addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) box->setDefaultButton(button);
        if (i == buttons.size() - 1 && i > 0) box->setEscapeButton(button);
    }
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // Answered, the keyboard goes back to the window.
    QPointer<QWidget> owner(window ? window->window() : nullptr);
    const QPointer<QWidget> before = zphFocusBefore(owner);
    QObject::connect(box, &QMessageBox::finished, box, [owner, before] { zphReturnFocus(owner, before); });
    box->open();
    return box;
}
