#include "zphZxSpectrum48kKeyboardConfigViewController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "spectrum/zphMachineProtocol.h"

zphZxSpectrum48kKeyboardConfigViewController::zphZxSpectrum48kKeyboardConfigViewController(
    std::shared_ptr<zphMachineProtocol> machine, QObject *parent)
    : zphTransitionViewController("zphZxSpectrum48kKeyboardConfigViewController", parent), machine_(machine) {
    QWidget *root = rootWidget();
    root->setObjectName("keyboardPanel");
    auto *layout = new QVBoxLayout(root);
    macKeyboard_ = new zphMacKeyboardView(root);
    machineKeyboard_ = zphMakeKeyboardView(machine ? machine->className() : "zphZXSpectrum48k", root);
    layout->addWidget(macKeyboard_, 35);
    layout->addWidget(machineKeyboard_, 65);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton("Close", root);
    close->setObjectName("close");
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, [this] { onClose(); });

    // The popover: the collected keys' names, OK and Cancel.
    popover_ = new QFrame(root);
    popover_->setObjectName("keyClickedPopover");
    popover_->setFrameShape(QFrame::StyledPanel);
    popover_->setAutoFillBackground(true);
    auto *pop = new QVBoxLayout(popover_);
    popoverLabel_ = new QLabel(popover_);
    popoverLabel_->setObjectName("popoverLabel");
    pop->addWidget(popoverLabel_);
    auto *row = new QHBoxLayout;
    auto *cancel = new QPushButton("Cancel", popover_);
    cancel->setObjectName("cancel");
    auto *ok = new QPushButton("OK", popover_);
    ok->setObjectName("ok");
    row->addWidget(cancel);
    row->addWidget(ok);
    pop->addLayout(row);
    popover_->hide();
    connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { onCancel(); });

    popoverLabel_->clear();
    macKeyboard_->onKeyDown = [this](uint32_t code) {
        auto m = machine_.lock();
        if (!m) return;
        const zphKeySetS keys = m->keysForkey(code);
        if (keys.number > 0) machineKeyboard_->highlightKey(keys);
    };
    macKeyboard_->onKeyUp = [this](uint32_t code) {
        auto m = machine_.lock();
        if (!m) return;
        const zphKeySetS keys = m->keysForkey(code);
        if (keys.number > 0) machineKeyboard_->unHighlightKey(keys);
    };
    macKeyboard_->onKeyClick = [this](uint32_t code, QRectF rect) { macKeyClicked(code, rect); };
    machineKeyboard_->onKeyClick = [this](uint32_t key, QRectF) { machineKeyClicked(key); };
}

void zphZxSpectrum48kKeyboardConfigViewController::macKeyClicked(uint32_t code, QRectF rect) {
    machineKeyboard_->setState(1);
    keyClicked_ = code;
    keyConfig_ = zphKeySetS{};
    popoverLabel_->setText("Click on machine keys...");
    popover_->adjustSize();
    const QPoint below = macKeyboard_->mapTo(rootWidget(), rect.bottomLeft().toPoint());
    popover_->move(below);
    popover_->show();
    popover_->raise();
}

void zphZxSpectrum48kKeyboardConfigViewController::machineKeyClicked(uint32_t key) {
    auto m = machine_.lock();
    if (!m) return;
    const zphKeySetS add = m->keysForMachinekey(key);
    if (keyConfig_.number + add.number >= 8) {
        popoverLabel_->setText("Too many keys.");
        return;
    }
    if (add.name) {
        const QString name = QString::fromUtf8(add.name);
        popoverLabel_->setText(keyConfig_.number == 0 ? name : popoverLabel_->text() + " + " + name);
    }
    for (int i = 0; i < add.number; ++i) {
        keyConfig_.lines[keyConfig_.number] = add.lines[i];
        keyConfig_.codes[keyConfig_.number] = add.codes[i];
        ++keyConfig_.number;
    }
    popover_->adjustSize();
}

void zphZxSpectrum48kKeyboardConfigViewController::closePopover() {
    machineKeyboard_->setState(0);
    popover_->hide();
}

void zphZxSpectrum48kKeyboardConfigViewController::onOk() {
    machineKeyboard_->setState(0);
    if (auto m = machine_.lock()) m->changeKey(keyClicked_, &keyConfig_);
    popover_->hide();
}

void zphZxSpectrum48kKeyboardConfigViewController::onCancel() { closePopover(); }

void zphZxSpectrum48kKeyboardConfigViewController::onClose() {
    if (onCloseBlock) onCloseBlock();
    closePopover();
}
