#include "zphPanelKit.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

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
                              "QLabel { color: #e8e8e8; }");
    controls = new QWidget;
    grid = new QGridLayout(controls);
    grid->setColumnStretch(1, 1);
    scrollView->setWidget(controls);
    column->addWidget(scrollView, 1);
}

QWidget *zphPanelFrame::addRow(const QString &title, QWidget *control) {
    const int r = grid->rowCount();
    auto *label = new QLabel(title, controls);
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
}

zphDoubleSlider *zphPanelFrame::addSlider(const QString &objectName, const QString &title, double minimum,
                                          double maximum) {
    auto *slider = new zphDoubleSlider(Qt::Horizontal, controls);
    slider->setObjectName(objectName);
    slider->setDoubleRange(minimum, maximum);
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

void zphPopover::showRelativeTo(QWidget *anchor, Edge edge) {
    QWidget *host = parentWidget();
    const int minX = clearOf ? clearOf->mapTo(host, QPoint(clearOf->width() + 8, 0)).x() : 0;
    setMaximumWidth(std::max(120, host->width() - minX));
    adjustSize();
    const QPoint origin = anchor->mapTo(host, QPoint(0, 0));
    QPoint at = edge == Edge::maxX ? QPoint(origin.x() + anchor->width() + 4, origin.y() + anchor->height() / 2 - height() / 2)
                                   : QPoint(origin.x() + anchor->width() / 2 - width() / 2, origin.y() + anchor->height() + 4);
    at.setX(std::clamp(at.x(), minX, std::max(minX, host->width() - width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, host->height() - height())));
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
        if (w != this && !isAncestorOf(w)) close();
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
