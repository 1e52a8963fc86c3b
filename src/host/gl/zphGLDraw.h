// Two small pieces the GL widgets share: drawing one quad from client-side
// arrays, and freeing a widget's GL objects when its context goes.
#pragma once

#include <QMetaObject>

#include <functional>

class QOpenGLFunctions;
class QOpenGLWidget;

// Four corners of (x, y) at attribute 0 and, when texCoords is given, four
// texture coordinates at attribute 1, drawn as GL_QUADS with the current
// program.
void zphDrawQuad(QOpenGLFunctions *f, const float positions[8], const float *texCoords = nullptr);

// Runs freeGL with the widget's context current just before that context is
// destroyed (the widget moved to another window, or the widget goes); call
// it from initializeGL, after disconnecting the previous connection.
QMetaObject::Connection zphOnContextGone(QOpenGLWidget *widget, std::function<void()> freeGL);
