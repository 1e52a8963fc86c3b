// The keyboard pictures of the key-mapping panel, drawn from the key tables
// (zphKeyboardTables.h) at their design size and scaled to the view.
//
// zphZxSpectrum48kKeyboardView and its subclasses show a model's keyboard;
// they light the keys of a mapping and, while collecting (state 1), report
// the machine key clicked. zphMacKeyboardView shows the host keyboard,
// lights the keys pressed on it and reports the key clicked.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "panels/zphKeyboardTables.h"

class zphZxSpectrum48kKeyboardView : public QWidget {
    Q_OBJECT

public:
    explicit zphZxSpectrum48kKeyboardView(QWidget *parent = nullptr)
        : zphZxSpectrum48kKeyboardView(zphKeyboardLayout::k48, parent) {}

    zphKeyboardLayout layout() const { return layout_; }
    int keyCount() const { return zphKeyboardKeyCount(layout_); }
    // A key's rectangle in view coordinates (fixRectangle of the table's).
    QRectF keyRect(int key) const;
    // The key under a point of the view, or -1.
    int keyAt(QPointF point) const;

    void highlightKey(const zphKeySetS &keys);
    void unHighlightKey(const zphKeySetS &keys);
    void unHighlightAll();
    bool isHighlighted(int key) const { return lit_[key]; }
    // The image each key shows now.
    std::string keyImage(int key) const { return zphKeyboardKeyImage(layout_, key, lit_[key]); }

    // 0 idle, 1 collecting (clicks report keys); setting it lets go of every key.
    void setState(uint32_t state);
    uint32_t state() const { return state_; }
    // (machine key id, the key's rectangle in view coordinates)
    std::function<void(uint32_t, QRectF)> onKeyClick;

protected:
    zphZxSpectrum48kKeyboardView(zphKeyboardLayout layout, QWidget *parent);
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    zphKeyboardLayout layout_;
    std::vector<bool> lit_;
    uint32_t state_ = 0;
};

#define ZPH_KEYBOARD_VIEW(Name, Layout)                                                           \
    class Name : public zphZxSpectrum48kKeyboardView {                                            \
    public:                                                                                       \
        explicit Name(QWidget *parent = nullptr) : zphZxSpectrum48kKeyboardView(Layout, parent) {} \
    };
ZPH_KEYBOARD_VIEW(zphZxSpectrum128kKeyboardView, zphKeyboardLayout::k128)
ZPH_KEYBOARD_VIEW(zphZXSpectrumPlusKeyboardView, zphKeyboardLayout::plus)
ZPH_KEYBOARD_VIEW(zphZxSpectrumPlus2KeyboardView, zphKeyboardLayout::plus2)
ZPH_KEYBOARD_VIEW(zphZxSpectrumPlus2AKeyboardView, zphKeyboardLayout::plus2A)
ZPH_KEYBOARD_VIEW(zphZxSpectrumPlus3KeyboardView, zphKeyboardLayout::plus3)
#undef ZPH_KEYBOARD_VIEW

// The picture of a model's keyboard, by the model's class name.
zphZxSpectrum48kKeyboardView *zphMakeKeyboardView(const std::string &className, QWidget *parent = nullptr);

// How a host key is marked: it presses nothing, it presses what it presses
// on every machine, or its mapping was changed.
enum class zphHostMark : uint8_t { none, mapped, remapped };

// The host keyboard: a PC keyboard drawn from zphHostKeys(). Its class name
// stays the one the panel's layouts name.
class zphMacKeyboardView : public QWidget {
    Q_OBJECT

public:
    explicit zphMacKeyboardView(QWidget *parent = nullptr);

    int keyCount() const { return int(pressed_.size()); }
    QRectF keyRect(int key) const;
    int keyAt(QPointF point) const;
    bool isPressed(int key) const { return pressed_[key]; }

    void setMark(int key, zphHostMark mark);
    zphHostMark mark(int key) const { return marks_[key]; }
    // The pixel size a key's legend is drawn at, in design units (it shrinks
    // to fit the key).
    double legendSize(int key) const;

    // A host key (Mac code) went down or up: colours its key and tells the
    // closures.
    void keyDown(uint32_t code);
    void keyUp(uint32_t code);

    std::function<void(uint32_t)> onKeyDown, onKeyUp;
    // (Mac key code, the key's rectangle in view coordinates); keys without
    // a code (Super, Menu) report nothing.
    std::function<void(uint32_t, QRectF)> onKeyClick;

    // The colours of the marks, for the panel's key to them.
    static QColor markColour(zphHostMark mark);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void colour(uint32_t code, bool down);
    void press(const QKeyEvent *event, bool down);
    std::vector<bool> pressed_;
    std::vector<zphHostMark> marks_;
};
