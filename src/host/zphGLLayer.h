// The base of the two shader layers: an OpenGL 2.1 widget that redraws at
// the display's rate while it is shown (all shown layers on one clock), and frees its GL objects when its
// context goes (the widget moved to another window) or the widget does.
//
// A subclass makes its objects in setupGL, draws in paintGL and deletes
// them in freeGL (each with the context current), and calls releaseGL from
// its own destructor. The projection maps the widget's own coordinates
// (origin at the bottom left) and follows its size, so that a quad over the
// bounds covers the widget however it is resized. GUI thread only.
//
// Like every OpenGL widget it needs a platform with OpenGL (xcb, wayland):
// on the offscreen platform Qt cannot flush a window that holds one, so
// tests that make a shader layer run under Xvfb.
#pragma once

#include <QOpenGLWidget>

#include <cstdint>

#include "host/gl/zphMatrix.h"

class zphGLLayer : public QOpenGLWidget {
    Q_OBJECT

public:
    explicit zphGLLayer(QWidget *parent = nullptr);
    ~zphGLLayer() override;

    // The period of the redraws, from the primary screen's refresh rate.
    static int refreshMs();
    uint64_t draws() const { return draws_; }

protected:
    virtual void setupGL() = 0;
    virtual void freeGL() = 0;
    void releaseGL();

    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    zphMatrix projectionMatrix;
    uint64_t draws_ = 0;

private:
    void startRefresh();
    void stopRefresh();

    QMetaObject::Connection contextGoing;
};
