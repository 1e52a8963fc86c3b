#include "zphGLLayer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/gl/zphGLDraw.h"

namespace {

// One clock for every shown layer: layers of one window redraw in the same
// turn of the event loop, so the window is composed once per refresh.
std::vector<zphGLLayer *> &shownLayers() {
    static std::vector<zphGLLayer *> layers;
    return layers;
}

QPointer<QTimer> &refreshClock() {
    static QPointer<QTimer> timer;
    return timer;
}

void tick() {
    for (zphGLLayer *layer : shownLayers()) layer->update();
}

}  // namespace

// The format is the application's default (OpenGL 2.1, compatibility
// profile), which zphApplication sets before the first window.
zphGLLayer::zphGLLayer(QWidget *parent) : QOpenGLWidget(parent) {
    // What is not drawn again (a draw that gives way) stays on screen.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
}

zphGLLayer::~zphGLLayer() { stopRefresh(); }

void zphGLLayer::startRefresh() {
    auto &layers = shownLayers();
    if (std::find(layers.begin(), layers.end(), this) == layers.end()) layers.push_back(this);
    if (!refreshClock()) {
        // Owned by the application, so that it goes with it.
        refreshClock() = new QTimer(QCoreApplication::instance());
        QObject::connect(refreshClock().data(), &QTimer::timeout, tick);
    }
    refreshClock()->setInterval(refreshMs());
    if (!refreshClock()->isActive()) refreshClock()->start();
}

void zphGLLayer::stopRefresh() {
    auto &layers = shownLayers();
    layers.erase(std::remove(layers.begin(), layers.end(), this), layers.end());
    if (layers.empty() && refreshClock()) refreshClock()->stop();
}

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
    startRefresh();
    QOpenGLWidget::showEvent(event);
}

void zphGLLayer::hideEvent(QHideEvent *event) {
    stopRefresh();
    QOpenGLWidget::hideEvent(event);
}
