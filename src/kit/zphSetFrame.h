// Moves a view to a new frame: at once, or, given an animation group, by an
// animation of `ms` milliseconds added to the group (nothing is added when
// the view is already there). The group is started by the caller.
#pragma once

#include <QRect>

class QParallelAnimationGroup;
class QWidget;

void zphSetFrame(QWidget *view, const QRect &frame, QParallelAnimationGroup *group, int ms);
