// Pieces the machine panels share: the panel frame (the placeholder where
// the shrunken picture sits, a title picture and a scrolling column of
// controls on a dark gradient), popup buttons whose items carry tags, the
// in-window popover, and readers of the settings dictionaries.
//
//   zphPanelFrame frame(rootWidget(), "videoIcon");
//   frame.addRow("Saturation", slider);
//   zphSelectTag(combo, tag, kCustomTag);   // unknown tags pick the custom item
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class zphBackgroundView;
class zphDoubleSlider;
class zphImageView;

struct zphPanelFrame {
    // Fills `root`: the placeholder on the left, the title picture and the
    // controls on the right.
    zphPanelFrame(QWidget *root, const QString &iconName);

    // A labelled row; returns the label.
    QWidget *addRow(const QString &title, QWidget *control);
    // A label across both columns; the rows then take no more height than
    // they need (finish, after the last row).
    QLabel *addLine(const QString &objectName, const QString &text = {});
    void finish();
    // A slider row with the slider's range.
    zphDoubleSlider *addSlider(const QString &objectName, const QString &title, double minimum, double maximum);

    // A row with a button that opens a popover; the popover's contents
    // (named `name`, laid out by `grid`) are the caller's to fill.
    struct PopoverRow {
        QPushButton *button;
        QWidget *content;
        QGridLayout *grid;
    };
    PopoverRow addPopoverRow(const QString &title, const QString &buttonTitle, const QString &name);

    zphBackgroundView *background;
    QWidget *placeHolder;
    zphImageView *icon;
    QScrollArea *scrollView;
    QWidget *controls;
    QGridLayout *grid;

private:
    int stretchRow = -1;
};

// Items with tags (the item data).
void zphAddTagged(QComboBox *combo, const QString &title, uint32_t tag);
uint32_t zphSelectedTag(const QComboBox *combo);
// Selects the item with `tag`; a tag no item has above the presets selects
// the item tagged `customTag`.
void zphSelectTag(QComboBox *combo, uint32_t tag, uint32_t customTag);

// A floating frame over a panel (a child of the panel's view, which it
// never leaves), shown next to an anchor (to its left or right, above or
// below it); a click outside it closes it.
class zphPopover : public QFrame {
    Q_OBJECT

public:
    enum class Edge { minX, maxX, minY, maxY };
    zphPopover(QWidget *content, QWidget *host);
    void showRelativeTo(QWidget *anchor, Edge edge);
    // The view it must not cover (the placeholder, under the picture): it
    // stays in the part of the panel beside it (left or right), or above
    // or below it, whichever holds the anchor, and takes no more room.
    void setKeepClearOf(QWidget *view) { clearOf = view; }
    // The part of the host it may use.
    QRect room(const QWidget *anchor) const;
    void close();
    bool isShown() const { return isVisible(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> clearOf;
};

// A setting read from a dictionary: a missing or non-numeric value reads
// as 0; tags are whole numbers at least 0.
uint32_t zphJsonTag(const nlohmann::json &config, const char *key);
double zphJsonDouble(const nlohmann::json &config, const char *key);
