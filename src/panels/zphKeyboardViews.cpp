/*
 * Draws the Spectrum and host keyboard pictures and turns clicks and key events into callbacks.
 * Both widgets keep their geometry in the tables' design units and stretch it to the widget, for
 * painting and for hit testing alike, so a click lands on the key drawn there at any size. The
 * Spectrum view holds a lit flag per picture key, set by mappings and clicks and wiped by
 * setState. The host view holds a pressed flag and a mark per key; a key event becomes a code and
 * a picture key, which then drive the callback and the flag.
 */
#include "zphKeyboardViews.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "host/input/zphMacKeyCodes.h"

namespace {

const QColor kFace(240, 240, 240), kOver(255, 204, 0), kLine(151, 151, 151);
const QColor kSpectrumKey(58, 60, 66), kSpectrumChassis(24, 25, 28), kLabel(242, 239, 230);

// A table rectangle (origin bottom left) in view coordinates.
QRectF fix(const zphKeyRect &k, double sx, double sy, double height) {
    // Qt's y grows downwards, so the key's upper edge, y + h, is measured from the picture's top.
    // Key 0 of the 48K gives 341 - 253.3 - 34.4 = 53.3 before scaling.
    return QRectF(k.x * sx, (height - k.y - k.h) * sy, k.w * sx, k.h * sy);
}

// The lowest key number wins where boxes overlap, which gives key 19 the area it shares with the
// box of the L-shaped ENTER, key 29. count must not exceed the table's size.
int hit(const std::vector<zphKeyRect> &keys, int count, QPointF p, double sx, double sy, double height) {
    for (int i = 0; i < count; ++i)
        if (keys[i].w > 0 && fix(keys[i], sx, sy, height).contains(p)) return i;
    return -1;
}

void drawStripes(QPainter &p, const QRectF &area) {
    static const QColor stripes[] = {QColor("#ff3b30"), QColor("#ffcc00"), QColor("#4cd964"), QColor("#5ac8fa")};
    const double w = area.width() / 16;
    for (int i = 0; i < 4; ++i) {
        QPainterPath band;
        // The bands stand side by side, each a sixteenth of the area wide, and end two widths
        // short of the right edge at the bottom. Their tops lean right by the area's height, so
        // they slope at 45 degrees.
        const double x = area.right() - w * (4 - i) - w * 2;
        band.addPolygon(QPolygonF({QPointF(x, area.bottom()), QPointF(x + w, area.bottom()),
                                   QPointF(x + w + area.height(), area.top()), QPointF(x + area.height(), area.top())}));
        // The clip cuts off the lean where the area is higher than the two widths left free.
        p.fillPath(band.intersected([&] {
            QPainterPath clip;
            clip.addRect(area);
            return clip;
        }()), stripes[i]);
    }
}

}  // namespace

zphZxSpectrum48kKeyboardView::zphZxSpectrum48kKeyboardView(zphKeyboardLayout layout, QWidget *parent)
    : QWidget(parent), layout_(layout), lit_(zphKeyboardKeyCount(layout), false) {
    // lit_ has one flag per key of the layout. Its 40 flags suffice on the 48K because zphExtraKey
    // forms no extra keys there, so zphKeysLit stays within 0 to 39.
    setObjectName("machineKeyboard");
}

QRectF zphZxSpectrum48kKeyboardView::keyRect(int key) const {
    const double w = zphKeyboardWidth(layout_), h = zphKeyboardHeight(layout_);
    return fix(zphKeyboardKeys(layout_)[key], width() / w, height() / h, h);
}

// A widget of zero width or height yields empty rectangles, which contain no point, so the answer
// is -1.
int zphZxSpectrum48kKeyboardView::keyAt(QPointF point) const {
    const double w = zphKeyboardWidth(layout_), h = zphKeyboardHeight(layout_);
    return hit(zphKeyboardKeys(layout_), keyCount(), point, width() / w, height() / h, h);
}

void zphZxSpectrum48kKeyboardView::highlightKey(const zphKeySetS &keys) {
    for (int key : zphKeysLit(layout_, keys)) lit_[key] = true;
    update();
}

// The flags are not counted: when two highlighted mappings share a key, taking one away turns the
// key off for both.
void zphZxSpectrum48kKeyboardView::unHighlightKey(const zphKeySetS &keys) {
    for (int key : zphKeysLit(layout_, keys)) lit_[key] = false;
    update();
}

void zphZxSpectrum48kKeyboardView::unHighlightAll() {
    std::fill(lit_.begin(), lit_.end(), false);
    update();
}

// Clears the lights even when the state stays the same. In state 0 the view ignores clicks.
void zphZxSpectrum48kKeyboardView::setState(uint32_t state) {
    state_ = state;
    unHighlightAll();
}

void zphZxSpectrum48kKeyboardView::mousePressEvent(QMouseEvent *event) {
    if (state_ == 0) return;
    const int key = keyAt(event->position());
    if (key < 0) return;
    // The callback runs before the key is lit, so if it calls setState or unHighlightAll the
    // clicked key still ends up lit. It must not delete the view, whose members are used
    // afterwards.
    if (onKeyClick) onKeyClick(zphPictureKeyToMachineKey(key), keyRect(key));
    lit_[key] = true;
    update();
}

void zphZxSpectrum48kKeyboardView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = zphKeyboardWidth(layout_), h = zphKeyboardHeight(layout_);
    // From here on everything is in design units, so pen widths, corner radii and font sizes
    // stretch with the widget.
    p.scale(width() / w, height() / h);
    // The chassis: the 48K's black rubber, the grey 128K family, and their
    // rainbow corner.
    const bool k48 = layout_ == zphKeyboardLayout::k48;
    const bool plus2 = layout_ == zphKeyboardLayout::plus2;
    QLinearGradient body(0, 0, 0, h);
    body.setColorAt(0, k48 ? QColor(46, 48, 54) : plus2 ? QColor(120, 122, 128) : QColor(40, 42, 46));
    body.setColorAt(1, k48 ? kSpectrumChassis : plus2 ? QColor(84, 86, 92) : QColor(16, 17, 19));
    p.setPen(QPen(QColor(90, 92, 98), 3));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 18, 18);
    drawStripes(p, QRectF(w * 0.55, h * (k48 ? 0.02 : 0.0) + 4, w * 0.43, h * 0.06));
    const auto &keys = zphKeyboardKeys(layout_);
    // The 58-key tables use larger units (key height 90.2 or 75.1 against 34.4), so fonts and
    // corners are enlarged to keep their proportion to the keys.
    const double fontScale = k48 ? 1.0 : layout_ == zphKeyboardLayout::k128 || layout_ == zphKeyboardLayout::plus ? 1.9 : 1.6;
    QFont font("DejaVu Sans");
    for (int i = 0; i < keyCount(); ++i) {
        const QRectF r = fix(keys[i], 1, 1, h);
        p.setPen(QPen(lit_[i] ? kOver.darker(130) : QColor(110, 112, 118), 1.5));
        p.setBrush(lit_[i] ? kOver : kSpectrumKey);
        if (keys[i].type == 3 && !k48) {
            // ENTER: an L whose upper arm starts right of P.
            const QRectF p19 = fix(keys[19], 1, 1, h);
            QPainterPath l;
            // The two arms overlap. Winding fill makes the overlap part of the shape, and
            // simplified() merges the outlines so that no inner edge is drawn. On the 128K the
            // upper arm runs from 1189.8 + 1.5 to 1282, leaving key 19 uncovered.
            l.setFillRule(Qt::WindingFill);
            l.addRoundedRect(QRectF(r.left(), r.center().y(), r.width(), r.height() / 2), 6 * fontScale, 6 * fontScale);
            l.addRoundedRect(QRectF(p19.right() + 1.5, r.top(), r.right() - p19.right() - 1.5, r.height()),
                             6 * fontScale, 6 * fontScale);
            p.drawPath(l.simplified());
        } else {
            p.drawRoundedRect(r, 6 * fontScale, 6 * fontScale);
        }
        const std::string label = zphKeyboardKeyLabel(i);
        // size() counts UTF-8 bytes, and an arrow takes three, so the limit of 3 keeps arrows in
        // the large bold style meant for single characters.
        const bool word = label.size() > 3;
        font.setPixelSize(static_cast<int>((word ? 7.5 : 15) * fontScale));
        font.setBold(!word);
        p.setFont(font);
        p.setPen(lit_[i] ? QColor(20, 20, 20) : kLabel);
        p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(label));
    }
}

// With a parent the new view belongs to it, as usual in Qt; without one the caller has to delete
// it.
zphZxSpectrum48kKeyboardView *zphMakeKeyboardView(const std::string &className, QWidget *parent) {
    switch (zphKeyboardLayoutFor(className)) {
    case zphKeyboardLayout::k128: return new zphZxSpectrum128kKeyboardView(parent);
    case zphKeyboardLayout::plus: return new zphZXSpectrumPlusKeyboardView(parent);
    case zphKeyboardLayout::plus2: return new zphZxSpectrumPlus2KeyboardView(parent);
    case zphKeyboardLayout::plus2A: return new zphZxSpectrumPlus2AKeyboardView(parent);
    case zphKeyboardLayout::plus3: return new zphZxSpectrumPlus3KeyboardView(parent);
    default: return new zphZxSpectrum48kKeyboardView(parent);
    }
}

// ---- the host keyboard -------------------------------------------------

zphMacKeyboardView::zphMacKeyboardView(QWidget *parent)
    : QWidget(parent), pressed_(zphHostKeys().size(), false), marks_(zphHostKeys().size(), zphHostMark::none) {
    setObjectName("macKeyboard");
    // Without a focus policy the widget would get no key events; this one takes focus by click and
    // by Tab.
    setFocusPolicy(Qt::StrongFocus);
}

QRectF zphMacKeyboardView::keyRect(int key) const {
    const double h = zphHostKeyboardHeight();
    return fix(zphHostKeys()[key].rect, width() / zphHostKeyboardWidth(), height() / h, h);
}

int zphMacKeyboardView::keyAt(QPointF point) const {
    const double h = zphHostKeyboardHeight();
    // Maps the point back to design units instead of scaling each key. The divisor is at least 1,
    // so a widget of no size causes no division by zero. Points in the gaps between keys give -1.
    const QPointF p(point.x() * zphHostKeyboardWidth() / std::max(1, width()), point.y() * h / std::max(1, height()));
    const auto &keys = zphHostKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (fix(keys[i].rect, 1, 1, h).contains(p)) return int(i);
    return -1;
}

// Keys out of range are ignored, and an unchanged mark returns early, which saves a repaint.
void zphMacKeyboardView::setMark(int key, zphHostMark mark) {
    if (key < 0 || key >= keyCount() || marks_[key] == mark) return;
    marks_[key] = mark;
    update();
}

QColor zphMacKeyboardView::markColour(zphHostMark mark) {
    switch (mark) {
    case zphHostMark::mapped: return QColor(206, 226, 245);
    case zphHostMark::remapped: return QColor(255, 149, 0);
    default: return kFace;
    }
}

namespace {

const int kLegendLetter = 15, kLegendWord = 11;

QFont legendFont(double size) {
    QFont font("DejaVu Sans");
    font.setPixelSize(std::max(1, int(size)));
    return font;
}

}  // namespace

double zphMacKeyboardView::legendSize(int key) const {
    const zphHostKey &k = zphHostKeys()[key];
    const QString text = QString::fromUtf8(k.legend);
    // Starts at 11 for words and 15 for single characters, then shrinks until the legend leaves 8
    // units of the key's width free. It stops at 6 even if the text is still too wide. legendFont
    // drops the fraction, so 10.5 is measured as 10.
    double size = text.size() > 1 ? kLegendWord : kLegendLetter;
    while (size > 6 && QFontMetricsF(legendFont(size)).horizontalAdvance(text) > k.rect.w - 8) size -= 0.5;
    return size;
}

// Finds the key by code alone, so 56 lights the left Shift; press goes round this for modifiers. A
// code with no picture key changes no flag.
void zphMacKeyboardView::colour(uint32_t code, bool down) {
    const int key = zphMacCodeToPictureKey(code);
    if (key >= 0) pressed_[key] = down;
    update();
}

void zphMacKeyboardView::keyDown(uint32_t code) {
    if (onKeyDown) onKeyDown(code);
    colour(code, true);
}

void zphMacKeyboardView::keyUp(uint32_t code) {
    if (onKeyUp) onKeyUp(code);
    colour(code, false);
}

namespace {

// The Mac code of a key event (modifiers as their codes, -1 for none) and
// the picture key it lights (-1: the one of its code).
struct MacPress {
    // Both at -1 means an unknown key, for which press does nothing.
    int code = -1;
    int key = -1;
};

MacPress macPressOf(const QKeyEvent *event) {
    // The scan code is tried first because it tells the key's position, whatever the layout in
    // use; the Qt key is only the fallback.
    zphMacKey key = zphMacKeyForScanCode(event->nativeScanCode());
    if (key.kind == zphKeyKind::unknown) key = zphMacKeyForQtKey(event->key());
    switch (key.kind) {
    case zphKeyKind::ordinary: return {key.code, -1};
    case zphKeyKind::capsLock: return {kZphMacCapsLock, -1};
    case zphKeyKind::command: {
        // Super has no code to report, only a key to light. Scan code 134 picks the right one, and
        // any other counts as left.
        const uint32_t scan = event->nativeScanCode();
        return {-1, zphHostKeyForFlag(scan == 126 + 8 ? kZphFlagRightSuper : kZphFlagLeftSuper)};
    }
    case zphKeyKind::modifier: {
        // Both sides of a modifier share one code, so the side survives only in the flag, which
        // selects the picture key: the right Shift gives code 56 and key 71.
        const int code = key.flag & (kZphFlagLeftShift | kZphFlagRightShift)         ? kZphMacShift
                         : key.flag & (kZphFlagLeftControl | kZphFlagRightControl) ? kZphMacControl
                                                                                     : kZphMacOption;
        return {code, zphHostKeyForFlag(key.flag)};
    }
    default: return {};
    }
}

}  // namespace

void zphMacKeyboardView::press(const QKeyEvent *event, bool down) {
    // Holding a key repeats its events; dropping the repeats leaves one down and one up per press.
    if (event->isAutoRepeat()) return;
    const MacPress p = macPressOf(event);
    if (p.key < 0) {  // an ordinary key: its code's picture key
        if (p.code >= 0) down ? keyDown(static_cast<uint32_t>(p.code)) : keyUp(static_cast<uint32_t>(p.code));
        return;
    }
    // A modifier lights its own side's key.
    const auto &tell = down ? onKeyDown : onKeyUp;
    // keyDown would light the left key for either side, so the callback and the flag are handled
    // here directly. Super has code -1: it lights up but isn't reported.
    if (p.code >= 0 && tell) tell(static_cast<uint32_t>(p.code));
    pressed_[p.key] = down;
    update();
}

void zphMacKeyboardView::keyPressEvent(QKeyEvent *event) { press(event, true); }

void zphMacKeyboardView::keyReleaseEvent(QKeyEvent *event) { press(event, false); }

void zphMacKeyboardView::mousePressEvent(QMouseEvent *event) {
    const int key = keyAt(event->position());
    if (key < 0) return;
    const int code = zphMacPictureKeyToCode(key);
    // A click only reports the code and leaves the pressed flags alone. Super and Menu have no
    // code, so clicking them does nothing.
    if (code >= 0 && onKeyClick) onKeyClick(static_cast<uint32_t>(code), keyRect(key));
}

void zphMacKeyboardView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = zphHostKeyboardWidth(), h = zphHostKeyboardHeight();
    p.scale(width() / w, height() / h);
    p.setPen(QPen(QColor(70, 72, 78), 2));
    p.setBrush(QColor(44, 46, 52));
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 10, 10);
    const auto &keys = zphHostKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        const QRectF r = fix(keys[i].rect, 1, 1, h);
        const zphHostMark mark = marks_[i];
        // Pressed wins over the mapped fill, while a remapped key shows its mark as a border and
        // so keeps it when pressed.
        QColor face = pressed_[i] ? kOver : mark == zphHostMark::mapped ? markColour(mark) : kFace;
        if (keys[i].code < 0) face = face.darker(112);  // keys that reach no machine
        p.setPen(mark == zphHostMark::remapped ? QPen(markColour(mark), 4) : QPen(kLine, 1.5));
        p.setBrush(face);
        // The 4-wide pen reaches 2 beyond its path. Moving the path in by 1 leaves 1 outside the
        // key, so the borders of neighbours, 4 apart, don't touch.
        p.drawRoundedRect(mark == zphHostMark::remapped ? r.adjusted(1, 1, -1, -1) : r, 4, 4);
        p.setFont(legendFont(legendSize(int(i))));
        p.setPen(QColor(30, 30, 30));
        p.drawText(r.adjusted(3, 2, -3, -2), Qt::AlignCenter, QString::fromUtf8(keys[i].legend));
    }
}
