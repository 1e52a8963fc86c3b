// A picture button that hops when clicked: onClick runs, then the button
// rises 20 points over 0.25 s and comes back over 0.25 s (with or without
// onClick). The control bar's buttons.
#pragma once

#include <QPoint>
#include <QSequentialAnimationGroup>

#include "zphImageView.h"

class zphJumpingButton : public zphImageView {
    Q_OBJECT

public:
    explicit zphJumpingButton(QWidget *parent = nullptr);
    bool isJumping() const { return jump.state() == QAbstractAnimation::Running; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QSequentialAnimationGroup jump;
    QPoint rest;
};
