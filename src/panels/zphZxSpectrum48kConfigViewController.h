// The machine configuration panel: the model's picture, and two picture
// buttons, one for the key-mapping panel and one for the pad
// identification wizard (a sheet on the panel's window).
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "kit/zphImageView.h"
#include "panels/zphGamepadWindowController.h"
#include "panels/zphTransitionViewController.h"

class zphMachineProtocol;

class zphZxSpectrum48kConfigViewController : public zphTransitionViewController {
    Q_OBJECT

public:
    zphZxSpectrum48kConfigViewController(const std::shared_ptr<zphMachineProtocol> &machine,
                                         zphInputManager &inputManager, QObject *parent = nullptr);

    zphImageView *machineImage() const { return machineImage_; }
    zphImageView *keyboardB() const { return keyboardB_; }
    zphImageView *controllerB() const { return controllerB_; }
    zphGamepadWindowController *wcontroller() const { return wcontroller_; }
    // The machine window's showKeyboardPanel, installed by the window.
    std::function<void()> showKeyboardPanel;

private:
    QPointer<zphImageView> machineImage_, keyboardB_, controllerB_;
    QPointer<zphGamepadWindowController> wcontroller_;
};
