#include "zphAboutWindowController.h"

#include <QLabel>

#include "ui_zphAboutWindowController.h"
#include "platform/ui/zphImageNamed.h"
#include "kit/zphImageView.h"

zphAboutWindowController::zphAboutWindowController() = default;

zphAboutWindowController::~zphAboutWindowController() { destroyWindow(); }

QString zphAboutWindowController::versionText() {
    return QString("Version - %1 (%2)").arg(ZPH_VERSION, ZPH_BUILD_NUMBER);
}

std::unique_ptr<QWidget> zphAboutWindowController::loadWindow() {
    ui = std::make_unique<Ui::zphAboutWindowController>();
    auto window = std::make_unique<QWidget>();
    ui->setupUi(window.get());
    return window;
}

void zphAboutWindowController::windowDidLoad() {
    ui->version->setText(versionText());
    ui->icon->setImage(zphImageNamed("zephyrine"));
}
