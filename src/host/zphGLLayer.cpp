#include "zphGLLayer.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "zphGLDraw.h"

// The format is the application's default (OpenGL 2.1, compatibility
// profile), which zphApplication sets before the first window.
zphGLLayer::zphGLLayer(QWidget *parent) : QOpenGLWidget(parent) {
    // What is not drawn again (a draw that gives way) stays on screen.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    refresh.setInterval(refreshMs());
    connect(&refresh, &QTimer::timeout, this, [this] { update(); });
}

zphGLLayer::~zphGLLayer() = default;

int zphGLLayer::refreshMs() {
    double hz = 60.0;
    if (QScreen *s = QGuiApplication::primaryScreen(); s && s->refreshRate() >= 10.0) hz = s->refreshRate();
    return std::max(1, int(std::lround(1000.0 / hz)));
}

void zphGLLayer::releaseGL() {
    QObject::disconnect(contextGoing);
    if (context()) {
        makeCurrent();
        freeGL();
        doneCurrent();
    }
}

void zphGLLayer::initializeGL() {
    QObject::disconnect(contextGoing);
    contextGoing = zphOnContextGone(this, [this] { freeGL(); });
    projectionMatrix = zphMatrix::orthoFromRect({0, 0, double(width()), double(height())});
    setupGL();
}

void zphGLLayer::resizeGL(int w, int h) {
    projectionMatrix = zphMatrix::orthoFromRect({0, 0, double(w), double(h)});
}

void zphGLLayer::showEvent(QShowEvent *event) {
    refresh.start();
    QOpenGLWidget::showEvent(event);
}

void zphGLLayer::hideEvent(QHideEvent *event) {
    refresh.stop();
    QOpenGLWidget::hideEvent(event);
}
