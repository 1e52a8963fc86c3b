#include "zphShaderLayer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <chrono>
#include <cstdio>

#include "platform/zphException.h"
#include "host/gl/zphGLDraw.h"
#include "host/gl/zphGLProgram.h"
#include "host/shaders/zphShaders.h"

namespace {

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

zphShaderLayer::zphShaderLayer(QWidget *parent) : zphGLLayer(parent) {}

zphShaderLayer::~zphShaderLayer() { releaseGL(); }

zphShaderLayer *zphShaderLayer::shaderLayer(QWidget *parent) { return new zphShaderLayer(parent); }

void zphShaderLayer::setupGL() {
    init = true;
    startT = secondsNow();
    program = zphGLProgram::newWithVertexShader(zphShader_normalVS, zphShader_plasma, {"pos"});
}

void zphShaderLayer::freeGL() {
    if (program) program->destroy();
    program.reset();
    init = false;
}

void zphShaderLayer::paintGL() {
    if (!program) return;
    QOpenGLFunctions *f = context()->functions();
    const double ratio = devicePixelRatioF();
    const int pw = int(width() * ratio), ph = int(height() * ratio);
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glViewport(0, 0, pw, ph);
    try {
        program->use();
    } catch (const zphException &e) {
        std::fprintf(stderr, "Zephyrine: %s\n%s\n", e.name().c_str(), e.reason().c_str());
        program->destroy();
        program.reset();
        return;
    }
    program->uniformMatrix(projectionMatrix, "pm");
    // The fragment's own pixel position is divided by the size.
    program->uniformVec2X(float(pw), float(ph), "size");
    program->uniformFloat(float(secondsNow() - startT), "time");
    const float w = float(width()), h = float(height());
    const float positions[8] = {0, 0, w, 0, w, h, 0, h};
    zphDrawQuad(f, positions);
    f->glUseProgram(0);
    ++draws_;
}
