#include "zphPanelFade.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

#include "platform/ui/zphUiTime.h"

QAbstractAnimation *zphPanelFade(std::initializer_list<QWidget *> views, double alpha, double seconds) {
    auto *group = new QParallelAnimationGroup;
    for (QWidget *view : views) {
        if (!view) continue;
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(view);
            effect->setOpacity(1.0 - alpha);
            view->setGraphicsEffect(effect);
        }
        auto *a = new QPropertyAnimation(effect, "opacity");
        a->setDuration(zphUiMs(seconds));
        a->setEndValue(alpha);
        group->addAnimation(a);
    }
    return group;
}
