// The key-mapping panel: the host keyboard over the model's keyboard.
// Pressing a host key lights the Spectrum keys it is mapped to; clicking one
// opens a small popover, the Spectrum keys then clicked (at most seven
// pairs in all) are collected, and OK stores them as that host key's
// mapping in the machine (which has the document save it). The host keys
// that press something are tinted, those whose mapping was changed outlined.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>

#include <functional>
#include <memory>

#include "panels/zphKeyboardViews.h"
#include "panels/zphTransitionViewController.h"

class zphMachineProtocol;

class zphZxSpectrum48kKeyboardConfigViewController : public zphTransitionViewController {
    Q_OBJECT

public:
    zphZxSpectrum48kKeyboardConfigViewController(std::shared_ptr<zphMachineProtocol> machine,
                                                 QObject *parent = nullptr);

    zphMacKeyboardView *macKeyboard() const { return macKeyboard_; }
    zphZxSpectrum48kKeyboardView *machineKeyboard() const { return machineKeyboard_; }
    QFrame *keyClickedPopover() const { return popover_; }
    QLabel *popoverLabel() const { return popoverLabel_; }
    const zphKeySetS &keyConfig() const { return keyConfig_; }

    void onOk();
    void onCancel();
    void onClose();
    std::function<void()> onCloseBlock;

private:
    void macKeyClicked(uint32_t code, QRectF rect);
    void machineKeyClicked(uint32_t key);
    void closePopover();
    // Marks every host key that presses something, and those changed.
    void updateMarks();
    void layoutPanel();
    void placePopover();
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::weak_ptr<zphMachineProtocol> machine_;
    QPointer<zphMacKeyboardView> macKeyboard_;
    QPointer<zphZxSpectrum48kKeyboardView> machineKeyboard_;
    QPointer<QFrame> popover_;
    QPointer<QLabel> popoverLabel_;
    QPointer<QLabel> hint_;
    QPointer<QWidget> bottom_;
    QRect strip_;
    QRectF keyRect_;
    zphKeySetS keyConfig_{};
    uint32_t keyClicked_ = 0;
};
