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
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, QColor(0x1d, 0x21, 0x27));
    root->setPalette(pal);
    // The picture's place at the top left, the two picture buttons beside
    // it, the model's picture across the bottom.
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto *top = new QHBoxLayout;
    top->setSpacing(24);
    auto *holder = new QWidget(root);
    holder->setObjectName("placeHolder");
    holder->setMinimumSize(320, 240);
    top->addWidget(holder, 1);
    setPlaceHolder(holder);
    auto *buttons = new QVBoxLayout;
    keyboardB_ = new zphImageView(root);
    keyboardB_->setObjectName("keyboardB");
    keyboardB_->setImage(zphImageNamed("configKeyboard"));
    keyboardB_->setToolTip("Keyboard");
    controllerB_ = new zphImageView(root);
    controllerB_->setObjectName("controllerB");
    controllerB_->setImage(zphImageNamed("configGamepad"));
    controllerB_->setToolTip("Gamepad");
    for (zphImageView *b : {keyboardB_.data(), controllerB_.data()}) {
        b->setFixedSize(112, 84);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    top->addLayout(buttons);
    layout->addLayout(top, 3);
    machineImage_ = new zphImageView(root);
    machineImage_->setObjectName("machineImage");
    machineImage_->setMinimumHeight(120);
    const std::string picture = machine ? machine->traits().machinePicture : std::string();
    machineImage_->setImage(zphImageNamed(QString::fromStdString(picture.empty() ? "staticSpectrum48k" : picture)));
    layout->addWidget(machineImage_, 2);

    wcontroller_ = new zphGamepadWindowController(inputManager, root);
    keyboardB_->onClick = [this](zphImageView *) {
        if (showKeyboardPanel) showKeyboardPanel();
    };
    controllerB_->onClick = [this](zphImageView *) {
        wcontroller_->beginConfig();
        wcontroller_->dialog()->open();  // window-modal; its end gives the pads back
    };
}
