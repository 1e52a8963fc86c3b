#include "zphSetFrame.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

void zphSetFrame(QWidget *view, const QRect &frame, QParallelAnimationGroup *group, int ms) {
    if (view->geometry() == frame) return;
    if (!group || ms <= 0) {
        view->setGeometry(frame);
        return;
    }
    auto *move = new QPropertyAnimation(view, "geometry");
    move->setDuration(ms);
    move->setStartValue(view->geometry());
    move->setEndValue(frame);
    group->addAnimation(move);
}
