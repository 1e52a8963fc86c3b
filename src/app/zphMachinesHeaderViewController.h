// The title over a section of the machines library ("Recent Machines",
// "Running Machines") on a dark band.
#pragma once

#include <QString>

#include "platform/ui/zphViewController.h"

class QLabel;

class zphMachinesHeaderViewController : public zphViewController {
    Q_OBJECT

public:
    explicit zphMachinesHeaderViewController(const QString &title);
    QLabel *label = nullptr;
};
