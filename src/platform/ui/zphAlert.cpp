#include "zphAlert.h"

#include <QMessageBox>
#include <QPushButton>

QMessageBox *zphAlert(QWidget *window, const QString &message, const QString &informative,
                      const QStringList &buttons) {
    auto *box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(message);
    box->setInformativeText(informative);
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton *button = box->addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        QObject::connect(button, &QPushButton::clicked, box, [box, i] { box->done(i); });
        if (i == 0) box->setDefaultButton(button);
    }
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
    return box;
}
