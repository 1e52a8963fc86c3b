// A picture of a PlayStation 3 controller, one part per control at the
// frames of its design (730 x 457 points, origin bottom left), scaled to
// the view. It draws only; nothing is highlighted.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

struct zphPadPart {
    const char *name;  // the part's layer name ("chasis", "bs" ...)
    double x, y, w, h;
};

class zphPs3GamepadView : public QWidget {
    Q_OBJECT

public:
    explicit zphPs3GamepadView(QWidget *parent = nullptr);
    // The parts in drawing order (later ones on top).
    static const std::vector<zphPadPart> &parts();
    // A part's rectangle in view coordinates.
    QRectF partRect(const zphPadPart &part) const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
