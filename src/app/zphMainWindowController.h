// The launcher window: the title picture in its toolbar, the machines
// library, the credits line, and at start the logo animation (the logo
// grows in from four times its size, holds, then shrinks away while the
// library fades in).
#pragma once

#include <QPointer>
#include <QVariantAnimation>

#include <memory>

#include "zphLogoView.h"
#include "platform/ui/zphWindowController.h"

class QLabel;
class zphMachinesCollectionViewController;
namespace Ui {
class zphMainWindowController;
}

class zphMainWindowController : public zphWindowController {
    Q_OBJECT

public:
    zphMainWindowController();
    ~zphMainWindowController() override;

    zphMachinesCollectionViewController *machines() const { return machines_.get(); }
    Ui::zphMainWindowController *form() const { return ui.get(); }
    // The logo animation; the library shows when it ends.
    void initAnimation();
    bool animating() const { return logo != nullptr; }
    // The curtain over the library (opaque until the logo is done).
    QWidget *curtain() const { return curtain_; }

    // Shown, or brought back (by the machine windows' Machines key), it
    // lies wholly on its screen, wherever it was left.
    void showWindow() override;

    bool respondsTo(const std::string &action) const override;
    void perform(const std::string &action, QObject *sender) override;

protected:
    std::unique_ptr<QWidget> loadWindow() override;
    void windowDidLoad() override;
    bool windowShouldClose() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::zphMainWindowController> ui;
    std::unique_ptr<zphMachinesCollectionViewController> machines_;
    QPointer<zphLogoView> logo;
    QWidget *curtain_ = nullptr;
    QLabel *titleImage = nullptr;
};
