#include "zphZxSpectrum48kKeyboardConfigViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>
#include <cstring>

#include "spectrum/zphMachineProtocol.h"

namespace {

// The panel's room: margins, the spacing between its rows, and the height
// of the row between the pictures (the hint or the popover).
constexpr int kMargin = 8, kSpacing = 6;

bool samePairs(const zphKeySetS &a, const zphKeySetS &b) {
    if (a.number != b.number) return false;
    const int n = std::clamp(a.number, 0, 8);
    return std::memcmp(a.lines, b.lines, size_t(n)) == 0 && std::memcmp(a.codes, b.codes, size_t(n)) == 0;
}

// What each host key presses on a machine nobody changed.
const zphKeySetS *standardKeys() {
    static zphKeySetS machineKeys[kZphMachineKeyCount], keys[kZphHostKeyCount];
    static const bool filled = (zphInitMachineKeys(machineKeys), zphInitHostKeys(keys, machineKeys), true);
    (void)filled;
    return keys;
}

// A sample key in a mark's colours and what the mark means.
QWidget *swatch(QWidget *parent, zphHostMark mark, const QString &text, const char *name) {
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto *sample = new QFrame(box);
    sample->setFixedSize(18, 14);
    const QColor c = zphMacKeyboardView::markColour(mark);
    sample->setStyleSheet(mark == zphHostMark::remapped
                              ? QString("border: 3px solid %1; border-radius: 3px; background: #f0f0f0;").arg(c.name())
                              : QString("border: 1px solid #979797; border-radius: 3px; background: %1;").arg(c.name()));
    row->addWidget(sample);
    row->addWidget(new QLabel(text, box));
    return box;
}

}  // namespace

zphZxSpectrum48kKeyboardConfigViewController::zphZxSpectrum48kKeyboardConfigViewController(
    std::shared_ptr<zphMachineProtocol> machine, QObject *parent)
    : zphTransitionViewController("zphZxSpectrum48kKeyboardConfigViewController", parent), machine_(machine) {
    QWidget *root = rootWidget();
    root->setObjectName("keyboardPanel");
    root->setStyleSheet("QLabel { color: #e8e8e8; }");  // over the window's dark background
    macKeyboard_ = new zphMacKeyboardView(root);
    machineKeyboard_ = zphMakeKeyboardView(machine ? machine->className() : "zphZXSpectrum48k", root);

    hint_ = new QLabel("Press a key to see the Spectrum keys it presses; click it to change them.", root);
    hint_->setObjectName("hint");
    hint_->setAlignment(Qt::AlignCenter);

    // Where the window shows the live picture while the panel is open:
    // beside the Spectrum keyboard, so that a click on it goes back.
    auto *holder = new QWidget(root);
    holder->setObjectName("placeHolder");
    setPlaceHolder(holder);

    // The bottom row: the key to the marks, then Close.
    bottom_ = new QWidget(root);
    bottom_->setObjectName("bottomRow");
    auto *buttons = new QHBoxLayout(bottom_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(swatch(bottom_, zphHostMark::mapped, "presses Spectrum keys", "mappedKey"));
    buttons->addSpacing(12);
    buttons->addWidget(swatch(bottom_, zphHostMark::remapped, "changed", "remappedKey"));
    buttons->addStretch(1);
    auto *close = new QPushButton("Close", bottom_);
    close->setObjectName("close");
    buttons->addWidget(close);
    connect(close, &QPushButton::clicked, this, [this] { onClose(); });

    // The popover: the collected keys' names, Cancel and OK, in one row
    // under the host keyboard, pointing at the key being changed.
    popover_ = new QFrame(root);
    popover_->setObjectName("keyClickedPopover");
    popover_->setFrameShape(QFrame::StyledPanel);
    popover_->setAutoFillBackground(true);
    QPalette dark = popover_->palette();
    dark.setColor(QPalette::Window, QColor(32, 34, 44));
    popover_->setPalette(dark);
    auto *row = new QHBoxLayout(popover_);
    row->setContentsMargins(8, 3, 4, 3);
    popoverLabel_ = new QLabel(popover_);
    popoverLabel_->setObjectName("popoverLabel");
    row->addWidget(popoverLabel_, 1);
    auto *cancel = new QPushButton("Cancel", popover_);
    cancel->setObjectName("cancel");
    auto *ok = new QPushButton("OK", popover_);
    ok->setObjectName("ok");
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    popover_->hide();
    connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { onCancel(); });
    root->installEventFilter(this);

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
    updateMarks();
    layoutPanel();
}

bool zphZxSpectrum48kKeyboardConfigViewController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == rootWidget()) {
        if (event->type() == QEvent::Resize) layoutPanel();
        if (event->type() == QEvent::Show) {
            updateMarks();               // a document may have brought its own keys
            macKeyboard_->setFocus();    // keys pressed now light what they press
        }
    }
    return zphTransitionViewController::eventFilter(watched, event);
}

void zphZxSpectrum48kKeyboardConfigViewController::updateMarks() {
    auto m = machine_.lock();
    if (!m) return;
    const zphKeySetS *standard = standardKeys();
    for (int key = 0; key < macKeyboard_->keyCount(); ++key) {
        const int code = zphMacPictureKeyToCode(key);
        if (code < 0) continue;
        const zphKeySetS keys = m->keysForkey(uint32_t(code));
        macKeyboard_->setMark(key, !samePairs(keys, standard[code]) ? zphHostMark::remapped
                                   : keys.number > 0                 ? zphHostMark::mapped
                                                                     : zphHostMark::none);
    }
}

// Top to bottom: the host keyboard, the hint or the popover, the model's
// keyboard, the bottom row. The pictures keep their proportions; when the
// panel is too low for both at its full width they shrink together.
void zphZxSpectrum48kKeyboardConfigViewController::layoutPanel() {
    QWidget *root = rootWidget();
    const int width = root->width() - 2 * kMargin;
    const int rowHeight = std::max(popover_->sizeHint().height(), hint_->sizeHint().height());
    const int bottomHeight = bottom_->sizeHint().height();
    const double hostAspect = zphHostKeyboardHeight() / zphHostKeyboardWidth();
    const zphKeyboardLayout layout = machineKeyboard_->layout();
    const double modelAspect = zphKeyboardHeight(layout) / zphKeyboardWidth(layout);
    // The host keyboard takes the whole width; the Spectrum's shares its
    // row with the picture's place, a column of a fifth of the width.
    const int column = std::clamp(width / 5, 160, 240);
    const int modelRoom = std::max(0, width - column - kSpacing);
    const int room = root->height() - 2 * kMargin - 3 * kSpacing - rowHeight - bottomHeight;
    const double full = width * hostAspect + modelRoom * modelAspect;
    const double scale = full > room && full > 0 ? std::max(0.0, room / full) : 1.0;
    const int hostWidth = int(width * scale), modelWidth = int(modelRoom * scale);
    const int hostHeight = int(hostWidth * hostAspect), modelHeight = int(modelWidth * modelAspect);
    // Whatever the pictures leave goes around them evenly.
    const int spare = std::max(0, room - hostHeight - modelHeight) / 3;
    int y = kMargin + spare;
    macKeyboard_->setGeometry(kMargin + (width - hostWidth) / 2, y, hostWidth, hostHeight);
    y += hostHeight + kSpacing;
    strip_ = QRect(kMargin, y, width, rowHeight);
    hint_->setGeometry(strip_);
    y += rowHeight + kSpacing + spare;
    const int left = kMargin + (width - modelWidth - kSpacing - column) / 2;
    machineKeyboard_->setGeometry(left, y, modelWidth, modelHeight);
    // The picture at 4:3 in its column, no taller than the keyboard beside it.
    const int holderHeight = std::min(modelHeight, column * 3 / 4);
    const int holderWidth = holderHeight * 4 / 3;
    placeHolder()->setGeometry(left + modelWidth + kSpacing + (column - holderWidth) / 2,
                               y + (modelHeight - holderHeight) / 2, holderWidth, holderHeight);
    bottom_->setGeometry(kMargin, root->height() - kMargin - bottomHeight, width, bottomHeight);
    placePopover();
}

// The popover sits in the row under the host keyboard, as near under the
// key being changed as the row allows.
void zphZxSpectrum48kKeyboardConfigViewController::placePopover() {
    const int w = std::min(strip_.width(), std::max(popover_->sizeHint().width(), 260));
    const int centre = macKeyboard_->mapTo(rootWidget(), keyRect_.center().toPoint()).x();
    const int x = std::clamp(centre - w / 2, strip_.left(), strip_.right() + 1 - w);
    popover_->setGeometry(x, strip_.top(), w, strip_.height());
}

void zphZxSpectrum48kKeyboardConfigViewController::macKeyClicked(uint32_t code, QRectF rect) {
    machineKeyboard_->setState(1);
    keyClicked_ = code;
    keyRect_ = rect;
    keyConfig_ = zphKeySetS{};
    popoverLabel_->setText("Click on machine keys...");
    hint_->hide();
    placePopover();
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
    placePopover();
}

void zphZxSpectrum48kKeyboardConfigViewController::closePopover() {
    machineKeyboard_->setState(0);
    popover_->hide();
    hint_->show();
}

void zphZxSpectrum48kKeyboardConfigViewController::onOk() {
    machineKeyboard_->setState(0);
    if (auto m = machine_.lock()) m->changeKey(keyClicked_, &keyConfig_);
    updateMarks();
    popover_->hide();
    hint_->show();
}

void zphZxSpectrum48kKeyboardConfigViewController::onCancel() { closePopover(); }

void zphZxSpectrum48kKeyboardConfigViewController::onClose() {
    if (onCloseBlock) onCloseBlock();
    closePopover();
}
