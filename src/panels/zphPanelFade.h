// The panels' animateIn / animateOut: the given views fade to `alpha` over
// the window's transition (0.5 s); nothing to animate for none.
#pragma once

#include <initializer_list>

class QAbstractAnimation;
class QWidget;

QAbstractAnimation *zphPanelFade(std::initializer_list<QWidget *> views, double alpha, double seconds = 0.5);
