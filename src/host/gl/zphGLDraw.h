// Two small pieces the GL surfaces share: drawing one quad from client-side
// arrays, and freeing a surface's GL objects when its context goes.
#pragma once

#include <QMetaObject>
#include <QOpenGLContext>

#include <functional>

class QOpenGLFunctions;

// Four corners of (x, y) at attribute 0 and, when texCoords is given, four
// texture coordinates at attribute 1, drawn as GL_QUADS with the current
// program.
void zphDrawQuad(QOpenGLFunctions *f, const float positions[8], const float *texCoords = nullptr);

// Runs freeGL with the surface's context current just before that context
// is destroyed (a widget moved to another window, or the surface goes); call
// it from initializeGL, after disconnecting the previous connection. The
// surface is a QOpenGLWidget or a QOpenGLWindow.
template <class GLSurface>
QMetaObject::Connection zphOnContextGone(GLSurface *surface, std::function<void()> freeGL) {
    return QObject::connect(surface->context(), &QOpenGLContext::aboutToBeDestroyed, surface,
            [surface, freeGL = std::move(freeGL)] {
                surface->makeCurrent();
                freeGL();
                surface->doneCurrent();
            },
            Qt::DirectConnection);
}
