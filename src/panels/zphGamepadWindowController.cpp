#include "zphGamepadWindowController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

const char *const zphGamepadWindowController::kSaveFailedText = "Game-pad settings could not be saved.";
const char *const zphGamepadWindowController::kNoPadText = "No gamepad is connected: plug one in.";

const std::array<const char *, 8> zphGamepadWindowController::phases = {
    "Push one button to identify the gamepad.",
    "Push Up",
    "Push Down",
    "Push Left",
    "Push Right",
    "Push Snapshot Button",
    "Push Pause Button",
    "Push Joystick Type Button",
};

zphGamepadWindowController::zphGamepadWindowController(zphInputManager &manager, QWidget *parent)
    : QObject(parent), manager_(manager), parent_(parent) {}

zphGamepadWindowController::~zphGamepadWindowController() {
    if (active_) endConfig();
}

QDialog *zphGamepadWindowController::dialog() {
    if (dialog_) return dialog_.get();
    dialog_ = std::make_unique<QDialog>(parent_);
    dialog_->setObjectName("zphGamepadWindowController");
    dialog_->setWindowTitle("Gamepad");
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->resize(420, 140);
    auto *layout = new QVBoxLayout(dialog_.get());
    label_ = new QLabel(dialog_.get());
    label_->setObjectName("label");
    label_->setAlignment(Qt::AlignCenter);
    QFont font = label_->font();
    font.setPointSize(16);
    label_->setFont(font);
    layout->addWidget(label_, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton("Cancel", dialog_.get());
    cancel->setObjectName("cancel");
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { onCancel(); });
    connect(dialog_.get(), &QDialog::finished, this, [this] { endConfig(); });
    return dialog_.get();
}

void zphGamepadWindowController::show(uint32_t phase) {
    label_->setText(phase == 0 && manager_.padCount() == 0 ? kNoPadText : phases[phase & 7]);
}

void zphGamepadWindowController::padsChanged(const std::shared_ptr<zphGamepad> &gone) {
    if (!active_ || state_ > 7) return;
    if (gone && gone == configuring_) {
        state_ = 0;
        configuring_.reset();
        map_.fill(0);
    }
    if (state_ == 0) show(0);
}

void zphGamepadWindowController::beginConfig() {
    if (active_) return;  // the closure saved would be our own
    dialog();
    active_ = true;
    ant_ = manager_.onJoy();
    state_ = 0;
    configuring_.reset();
    map_.fill(0);
    show(0);
    manager_.setOnJoy([this](const std::shared_ptr<zphGamepad> &pad, uint32_t element, uint32_t pressed) {
        received(pad, element, pressed);
    });
    antPlugged_ = manager_.onJoyPlugged();
    antUnplugged_ = manager_.onJoyUnplugged();
    manager_.setOnJoyPlugged([this](const std::shared_ptr<zphGamepad> &pad) {
        if (antPlugged_) antPlugged_(pad);
        padsChanged(nullptr);
    });
    manager_.setOnJoyUnplugged([this](const std::shared_ptr<zphGamepad> &pad) {
        if (antUnplugged_) antUnplugged_(pad);
        padsChanged(pad);
    });
}

void zphGamepadWindowController::endConfig() {
    if (!active_) return;
    active_ = false;
    manager_.setOnJoy(ant_);
    manager_.setOnJoyPlugged(antPlugged_);
    manager_.setOnJoyUnplugged(antUnplugged_);
    ant_ = nullptr;
    antPlugged_ = antUnplugged_ = nullptr;
    configuring_.reset();
}

void zphGamepadWindowController::onCancel() {
    if (dialog_) dialog_->done(0);
    endConfig();
}

void zphGamepadWindowController::received(const std::shared_ptr<zphGamepad> &pad, uint32_t element,
                                          uint32_t pressed) {
    if (!pressed || !pad) return;
    if (state_ == 0) {
        configuring_ = pad;
        state_ = 1;
        show(state_);
        return;
    }
    if (state_ > 7 || pad != configuring_) return;
    const uint8_t code = static_cast<uint8_t>(element & 0xFF);
    for (uint32_t i = 0; i + 1 < state_; ++i)
        if (map_[i] == code) return;  // one input serves one function
    map_[state_ - 1] = code;
    if (state_ == 7) {
        const auto stored = configuring_;
        if (manager_.addConfig(stored, map_)) {
            onCancel();
        } else {
            // The map is in use for this run; the sheet says it was not
            // kept and stays until Cancel.
            state_ = 8;
            label_->setText(kSaveFailedText);
        }
        return;
    }
    ++state_;
    show(state_);
}
