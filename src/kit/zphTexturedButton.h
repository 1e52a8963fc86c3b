// A push button drawn as one picture: "<name> on" while pressed or on,
// "<name> over" while the mouse is over it (with useHover), else "<name>".
// A picture that is missing draws nothing. Clicks are the button's own
// clicked signal.
#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QPixmap>
#include <QRect>

class zphTexturedButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit zphTexturedButton(QWidget *parent = nullptr);

    QString imageName() const { return imageName_; }
    void setImageName(const QString &name);
    bool useHover() const { return useHover_; }
    void setUseHover(bool on) { useHover_ = on; }
    // Stored for the owners; drawing does not use them.
    QRect normalRect, overRect, onRect;

    bool over() const { return over_; }
    // The name of the picture drawn now.
    QString currentImageName() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    const QPixmap &cached(const QString &name);
    QString imageName_;
    bool useHover_ = false, over_ = false;
    QHash<QString, QPixmap> images;
};
