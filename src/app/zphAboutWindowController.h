// The About window: the program's picture, name and "Version - 0.1 (123)"
// (the version, then the build number).
#pragma once

#include <QString>

#include <memory>

#include "platform/ui/zphWindowController.h"

namespace Ui {
class zphAboutWindowController;
}

class zphAboutWindowController : public zphWindowController {
    Q_OBJECT

public:
    zphAboutWindowController();
    ~zphAboutWindowController() override;
    static QString versionText();
    Ui::zphAboutWindowController *form() const { return ui.get(); }

protected:
    std::unique_ptr<QWidget> loadWindow() override;
    void windowDidLoad() override;

private:
    std::unique_ptr<Ui::zphAboutWindowController> ui;
};
