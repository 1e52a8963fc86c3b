// A background of one colour, a two-colour gradient (backColor at the
// bottom, backColor2 at the top) or a tiled picture; clicks go to its mouse
// delegate.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <memory>

class zphBackgroundViewDelegate;
class zphTexturedButton;

class zphBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit zphBackgroundView(QWidget *parent = nullptr);

    QColor backColor() const { return backColor_; }
    void setBackColor(const QColor &color);
    QColor backColor2() const { return backColor2_; }
    void setBackColor2(const QColor &color);
    // The picture becomes the pattern that fills the view.
    void setBackgroundImage(const QPixmap &image);

    void setMouseDelegate(std::shared_ptr<zphBackgroundViewDelegate> d) { mouseDelegate_ = std::move(d); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QColor backColor_, backColor2_;
    QPixmap backgroundImage_;
    bool pattern = false;
    std::shared_ptr<zphBackgroundViewDelegate> mouseDelegate_;
};
