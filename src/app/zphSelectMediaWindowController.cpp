#include "zphSelectMediaWindowController.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include "ui_zphSelectMediaWindowController.h"
#include "kit/zphAlphaButton.h"
#include "platform/ui/zphFocusHome.h"
#include "platform/ui/zphImageNamed.h"
#include "panels/zphMediaPanel.h"
#include "platform/ui/zphUiTime.h"

zphSelectMediaWindowController::zphSelectMediaWindowController() = default;

zphSelectMediaWindowController::~zphSelectMediaWindowController() { destroyWindow(); }

std::unique_ptr<QWidget> zphSelectMediaWindowController::loadWindow() {
    ui = std::make_unique<Ui::zphSelectMediaWindowController>();
    auto dialog = std::make_unique<QDialog>();
    ui->setupUi(dialog.get());
    return dialog;
}

void zphSelectMediaWindowController::windowDidLoad() {
    ui->diskButton->setImage(zphImageNamed("DiskIcon"));
    ui->tapeButton->setImage(zphImageNamed("TapeIcon"));
    QPointer<zphSelectMediaWindowController> self(this);
    ui->diskButton->onClick = [self](zphAlphaButton *) {
        if (self) self->onDisk();
    };
    ui->tapeButton->onClick = [self](zphAlphaButton *) {
        if (self) self->onTape();
    };
}

void zphSelectMediaWindowController::setLoaders(std::weak_ptr<zphMediaLoader> tape,
                                                std::weak_ptr<zphMediaLoader> disk) {
    tapeViewController = std::move(tape);
    diskViewController = std::move(disk);
}

void zphSelectMediaWindowController::beginSheet(QWidget *parent) {
    auto *dialog = static_cast<QDialog *>(window());
    if (dialog->isVisible()) return;
    dialog->setParent(parent, dialog->windowFlags());
    dialog->setWindowModality(Qt::WindowModal);
    // Closed (a choice or Escape), the keyboard goes back to the window.
    QPointer<QWidget> owner(parent);
    const QPointer<QWidget> before = zphFocusBefore(parent);
    connect(dialog, &QDialog::finished, this, [owner, before] { zphReturnFocus(owner, before); },
            Qt::SingleShotConnection);
    dialog->open();
}

void zphSelectMediaWindowController::choose(std::weak_ptr<zphMediaLoader> loader) {
    QTimer::singleShot(zphUiMs(0.25), this, [loader] {
        if (const auto l = loader.lock()) l->loadMedia(0);
    });
    static_cast<QDialog *>(window())->done(0);
}

void zphSelectMediaWindowController::onTape() { choose(tapeViewController); }

void zphSelectMediaWindowController::onDisk() { choose(diskViewController); }
