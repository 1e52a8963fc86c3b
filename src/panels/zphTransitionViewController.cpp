#include "zphTransitionViewController.h"

zphTransitionViewController::zphTransitionViewController(const QString &nibName, QObject *parent)
    : zphViewController(parent), nibName_(nibName) {}

QAbstractAnimation *zphTransitionViewController::animateIn() { return nullptr; }

QAbstractAnimation *zphTransitionViewController::animateOut() { return nullptr; }
