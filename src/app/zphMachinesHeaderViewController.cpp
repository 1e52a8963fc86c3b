#include "zphMachinesHeaderViewController.h"

#include <QLabel>
#include <QVBoxLayout>

zphMachinesHeaderViewController::zphMachinesHeaderViewController(const QString &title) {
    auto *layout = new QVBoxLayout(view());
    layout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(title, view());
    label->setStyleSheet("color: white; background: rgba(0,0,0,90); font: bold 14px 'Verdana'; padding: 4px 11px;");
    layout->addWidget(label);
    view()->setFixedHeight(30);
}
