#include "zphZxSpectrum48kConfigViewController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/ui/zphImageNamed.h"
#include "spectrum/zphMachineProtocol.h"

zphZxSpectrum48kConfigViewController::zphZxSpectrum48kConfigViewController(
    const std::shared_ptr<zphMachineProtocol> &machine, zphInputManager &inputManager, QObject *parent)
    : zphTransitionViewController("zphZxSpectrum48kConfigViewController", parent) {
    QWidget *root = rootWidget();
    root->setObjectName("configPanel");
    auto *layout = new QVBoxLayout(root);
    machineImage_ = new zphImageView(root);
    machineImage_->setObjectName("machineImage");
    const std::string picture = machine ? machine->traits().machinePicture : std::string();
    machineImage_->setImage(zphImageNamed(QString::fromStdString(picture.empty() ? "staticSpectrum48k" : picture)));
    layout->addWidget(machineImage_, 3);
    auto *buttons = new QHBoxLayout;
    keyboardB_ = new zphImageView(root);
    keyboardB_->setObjectName("keyboardB");
    keyboardB_->setImage(zphImageNamed("configKeyboard"));
    keyboardB_->setToolTip("Keyboard");
    controllerB_ = new zphImageView(root);
    controllerB_->setObjectName("controllerB");
    controllerB_->setImage(zphImageNamed("configGamepad"));
    controllerB_->setToolTip("Gamepad");
    buttons->addWidget(keyboardB_);
    buttons->addWidget(controllerB_);
    layout->addLayout(buttons, 1);

    wcontroller_ = new zphGamepadWindowController(inputManager, root);
    keyboardB_->onClick = [this](zphImageView *) {
        if (showKeyboardPanel) showKeyboardPanel();
    };
    controllerB_->onClick = [this](zphImageView *) {
        wcontroller_->beginConfig();
        wcontroller_->dialog()->open();  // window-modal; its end gives the pads back
    };
}
