#include "zphPanelKit.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "kit/zphBackgroundView.h"
#include "kit/zphDoubleSlider.h"
#include "kit/zphImageView.h"
#include "kit/zphNSColors.h"
#include "platform/ui/zphImageNamed.h"

zphPanelFrame::zphPanelFrame(QWidget *root, const QString &iconName) {
    auto *outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    background = new zphBackgroundView(root);
    background->setObjectName("backgroundView");
    background->setBackColor(zphNSColors::black());
    background->setBackColor2(QColor(40, 44, 58));
    outer->addWidget(background);

    auto *row = new QHBoxLayout(background);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);
    placeHolder = new QWidget(background);
    placeHolder->setObjectName("placeHolder");
    placeHolder->setMinimumSize(320, 240);
    row->addWidget(placeHolder, 3);

    auto *column = new QVBoxLayout;
    row->addLayout(column, 2);
    icon = new zphImageView(background);
    icon->setObjectName(iconName);
    icon->setImage(zphImageNamed(iconName));
    icon->setFixedHeight(64);
    column->addWidget(icon);
    scrollView = new QScrollArea(background);
    scrollView->setObjectName("scrollView");
    scrollView->setWidgetResizable(true);
    scrollView->setFrameShape(QFrame::NoFrame);
    scrollView->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                              "QLabel { color: #e8e8e8; } QLabel:disabled { color: #6c7079; }");
    controls = new QWidget;
    grid = new QGridLayout(controls);
    grid->setColumnStretch(1, 1);
    scrollView->setWidget(controls);
    column->addWidget(scrollView, 1);
}

namespace {

// A row's title greys out with its control.
class zphRowTitle : public QObject {
public:
    zphRowTitle(QWidget *control, QLabel *title) : QObject(title), title(title) {
        control->installEventFilter(this);
        title->setEnabled(control->isEnabled());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::EnabledChange) title->setEnabled(static_cast<QWidget *>(watched)->isEnabled());
        return false;
    }

private:
    QLabel *title;
};

}  // namespace

QWidget *zphPanelFrame::addRow(const QString &title, QWidget *control) {
    const int r = grid->rowCount();
    auto *label = new QLabel(title, controls);
    new zphRowTitle(control, label);
    grid->addWidget(label, r, 0);
    grid->addWidget(control, r, 1);
    return label;
}

QLabel *zphPanelFrame::addLine(const QString &objectName, const QString &text) {
    auto *label = new QLabel(text, controls);
    label->setObjectName(objectName);
    grid->addWidget(label, grid->rowCount(), 0, 1, 2);
    return label;
}

void zphPanelFrame::finish() {
    // Rows added after an earlier finish move the space below them.
    if (stretchRow >= 0) grid->setRowStretch(stretchRow, 0);
    stretchRow = grid->rowCount();
    grid->setRowStretch(stretchRow, 1);
    // The column is as wide as its controls need (the picture's place takes
    // the rest), so that nothing is scrolled out of sight sideways.
    scrollView->setMinimumWidth(controls->minimumSizeHint().width() +
                                scrollView->verticalScrollBar()->sizeHint().width());
}

zphDoubleSlider *zphPanelFrame::addSlider(const QString &objectName, const QString &title, double minimum,
                                          double maximum) {
    auto *slider = new zphDoubleSlider(Qt::Horizontal, controls);
    slider->setObjectName(objectName);
    slider->setDoubleRange(minimum, maximum);
    // A slider a preset holds looks held: a dim knob on a dim groove.
    QPalette held = slider->palette();
    held.setColor(QPalette::Disabled, QPalette::Button, QColor(0x55, 0x58, 0x61));
    held.setColor(QPalette::Disabled, QPalette::Window, QColor(0x3a, 0x3d, 0x45));
    held.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x55, 0x58, 0x61));
    slider->setPalette(held);
    addRow(title, slider);
    return slider;
}

zphPanelFrame::PopoverRow zphPanelFrame::addPopoverRow(const QString &title, const QString &buttonTitle,
                                                       const QString &name) {
    auto *button = new QPushButton(buttonTitle, controls);
    button->setObjectName(name + "Button");
    addRow(title, button);
    auto *content = new QWidget;
    content->setObjectName(name);
    return {button, content, new QGridLayout(content)};
}

void zphAddTagged(QComboBox *combo, const QString &title, uint32_t tag) { combo->addItem(title, QVariant(tag)); }

uint32_t zphSelectedTag(const QComboBox *combo) { return combo->currentData().toUInt(); }

void zphSelectTag(QComboBox *combo, uint32_t tag, uint32_t customTag) {
    int index = combo->findData(QVariant(tag));
    if (index < 0) index = combo->findData(QVariant(customTag));
    combo->setCurrentIndex(index);
}

// ---- popover ----

zphPopover::zphPopover(QWidget *content, QWidget *host) : QFrame(host) {
    setObjectName(content->objectName() + "Popover");
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(32, 34, 44));
    p.setColor(QPalette::WindowText, QColor(232, 232, 232));
    setPalette(p);
    setStyleSheet("QLabel { color: #e8e8e8; }");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(content);
    content->show();
    hide();
}

QRect zphPopover::room(const QWidget *anchor) const {
    const QWidget *host = parentWidget();
    const QRect all = host->rect();
    if (!clearOf || !clearOf->isVisible()) return all;
    constexpr int gap = 8;
    const QRect held(clearOf->mapTo(host, QPoint(0, 0)), clearOf->size());
    const QRect bands[] = {
        QRect(QPoint(all.left(), all.top()), QPoint(held.left() - gap - 1, all.bottom())),   // left of it
        QRect(QPoint(held.right() + gap + 1, all.top()), QPoint(all.right(), all.bottom())),  // right of it
        QRect(QPoint(all.left(), all.top()), QPoint(all.right(), held.top() - gap - 1)),     // above it
        QRect(QPoint(all.left(), held.bottom() + gap + 1), QPoint(all.right(), all.bottom())),  // below it
    };
    const QPoint centre = QRect(anchor->mapTo(host, QPoint(0, 0)), anchor->size()).center();
    QRect best;
    for (const QRect &band : bands) {
        if (band.width() <= 0 || band.height() <= 0) continue;
        if (band.contains(centre)) return band;
        if (band.width() * band.height() > best.width() * best.height()) best = band;
    }
    return best.isValid() ? best : all;
}

void zphPopover::showRelativeTo(QWidget *anchor, Edge edge) {
    QWidget *host = parentWidget();
    const QRect band = room(anchor);
    setMaximumSize(band.size());
    adjustSize();
    resize(size().boundedTo(band.size()));
    const QRect a(anchor->mapTo(host, QPoint(0, 0)), anchor->size());
    constexpr int gap = 4;
    auto place = [&](Edge e) {
        QPoint at;
        switch (e) {
        case Edge::minX: at = QPoint(a.left() - gap - width(), a.center().y() - height() / 2); break;
        case Edge::maxX: at = QPoint(a.right() + gap + 1, a.center().y() - height() / 2); break;
        case Edge::minY: at = QPoint(a.center().x() - width() / 2, a.bottom() + gap + 1); break;
        case Edge::maxY: at = QPoint(a.center().x() - width() / 2, a.top() - gap - height()); break;
        }
        at.setX(std::clamp(at.x(), band.left(), std::max(band.left(), band.right() + 1 - width())));
        at.setY(std::clamp(at.y(), band.top(), std::max(band.top(), band.bottom() + 1 - height())));
        return at;
    };
    // The edge asked for, else the opposite one, else the other two: the
    // first where the popover leaves its anchor in view.
    const Edge opposite[] = {Edge::maxX, Edge::minX, Edge::maxY, Edge::minY};
    const bool across = edge == Edge::minX || edge == Edge::maxX;
    const Edge order[] = {edge, opposite[int(edge)], across ? Edge::maxY : Edge::minX,
                          across ? Edge::minY : Edge::maxX};
    QPoint at = place(edge);
    for (Edge e : order)
        if (!QRect(place(e), size()).intersects(a)) {
            at = place(e);
            break;
        }
    move(at);
    show();
    raise();
    qApp->installEventFilter(this);
}

void zphPopover::close() {
    qApp->removeEventFilter(this);
    hide();
}

bool zphPopover::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        // A popup of its own controls (a popup button's list) is inside it.
        const bool ownPopup = w->window()->windowType() == Qt::Popup && w->window()->parentWidget() &&
                              (w->window()->parentWidget() == this || isAncestorOf(w->window()->parentWidget()));
        if (w != this && !isAncestorOf(w) && !ownPopup) close();
    }
    return QFrame::eventFilter(watched, event);
}

// ---- settings ----

uint32_t zphJsonTag(const nlohmann::json &config, const char *key) {
    if (!config.is_object()) return 0;
    const auto it = config.find(key);
    if (it == config.end() || !it->is_number()) return 0;
    if (it->is_number_unsigned()) return uint32_t(std::min<uint64_t>(it->get<uint64_t>(), UINT32_MAX));
    const double v = it->get<double>();
    if (!(v >= 0)) return 0;
    return v >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(v);
}

double zphJsonDouble(const nlohmann::json &config, const char *key) {
    if (!config.is_object()) return 0;
    const auto it = config.find(key);
    if (it == config.end() || !it->is_number()) return 0;
    return it->get<double>();
}
