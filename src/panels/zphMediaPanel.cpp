#include "zphMediaPanel.h"

#include <QColor>
#include <QPalette>

QFrame *zphFloatingFrame(QWidget *parent, const char *name) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, QColor(0xf2, 0xef, 0xe6));
    palette.setColor(QPalette::WindowText, Qt::black);
    frame->setPalette(palette);
    return frame;
}
