// The library's items. A recent machine: its picture and title; a click
// selects it, a double click opens it, and renaming edits the title in place
// and stores it in the machine's package. A running machine: a live picture
// of its screen and its title; a click opens its window.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "kit/zphSimpleCollectionViewItemProtocol.h"
#include "platform/ui/zphViewController.h"

class QLabel;
class QLineEdit;
class zphArchitecture;
class zphBackgroundView;
class zphImageView;
class zphMachineProtocol;
class zphSnowLayer;
namespace Ui {
class zphMachineItemViewController;
class zphMachinesRunningViewController;
}

class zphMachineItemViewController : public zphViewController, public zphSimpleCollectionViewItemProtocol {
    Q_OBJECT

public:
    zphMachineItemViewController();
    ~zphMachineItemViewController() override;

    void setMachineDocument(std::shared_ptr<zphArchitecture> document);

    void mark() override;
    void unmark() override;
    void rename() override;
    // Ends the rename: the title is stored and the package saved; the
    // result goes to the completion (false: the save failed).
    void textShouldEndEditing();
    std::function<void(zphArchitecture *, bool saved, const std::string &error)> onRenamed;

    QLabel *label = nullptr;
    zphImageView *image = nullptr;
    QLineEdit *titleField = nullptr;
    zphBackgroundView *background = nullptr;

private:
    std::unique_ptr<Ui::zphMachineItemViewController> ui;
    std::weak_ptr<zphArchitecture> machineDocument_;
};

class zphMachinesRunningViewController : public zphViewController, public zphSimpleCollectionViewItemProtocol {
    Q_OBJECT

public:
    zphMachinesRunningViewController();
    ~zphMachinesRunningViewController() override;

    void setMachine(std::shared_ptr<zphMachineProtocol> machine);
    // A running item shows no selection and keeps its title.
    void mark() override {}
    void unmark() override {}
    void rename() override {}

    QLabel *label = nullptr;
    zphSnowLayer *snow = nullptr;

private:
    std::unique_ptr<Ui::zphMachinesRunningViewController> ui;
};
