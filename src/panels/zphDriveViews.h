// The pictures of the +3 disk panel: drive A built into the machine with
// its activity light and the label of the disk in it (zphPlus3FddView),
// the external drive B with a power light and a switch sound
// (zphFddDriveView), and the disk in the drive popover, by image kind and
// track count (zphDiskView). Geometry in points, origin at the bottom left.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

class zphPlus3FddView : public QWidget {
    Q_OBJECT

public:
    explicit zphPlus3FddView(QWidget *parent = nullptr);

    void showDisk();
    // Plays the eject sound only when a disk was shown.
    void hideDisk();
    bool diskShown() const { return shown; }
    void setDiskTitle(const QString &title);
    QString diskTitle() const { return title; }
    // n: T-states the light was on during the last frame.
    void led(uint32_t n);
    QColor ledColor() const { return ledColor_; }
    static double ledLevel(uint32_t n);
    void animateIn();
    void animateOut();
    QSize sizeHint() const override { return frame.size().toSize(); }

protected:
    zphPlus3FddView(QWidget *parent, bool driveB);
    void paintEvent(QPaintEvent *event) override;
    QRectF toQt(const QRectF &r) const;

    bool isB;
    QRectF frame, ledFrame, lomeFrame, nameFrame;
    QPixmap chasis, lome;
    QColor ledColor_;
    QString title;
    bool shown = false;
    double opacity = 1;
};

class zphFddDriveView : public zphPlus3FddView {
    Q_OBJECT

public:
    explicit zphFddDriveView(QWidget *parent = nullptr);
    // The switch sound, from the start.
    void playSwitch();
    void setPowerLed(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor power;
};

class zphDiskView : public QWidget {
    Q_OBJECT

public:
    explicit zphDiskView(QWidget *parent = nullptr);
    // type 0 DSK, 1 EDSK, anything else no disk.
    void setTracks(uint32_t tracks, uint32_t type, const QString &name);
    void clear() { setTracks(0, 255, {}); }
    QString imageName() const { return image; }
    QRectF labelFrame() const { return label; }
    QString name() const { return name_; }
    QSize sizeHint() const override { return {260, 260}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString image, name_;
    QPixmap picture;
    QRectF label;
};
