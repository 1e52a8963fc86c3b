#include "zphSnowLayer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/zphApplicationMonitor.h"
#include "platform/zphException.h"
#include "host/gl/zphGLDraw.h"
#include "host/gl/zphGLProgram.h"
#include "host/gl/zphGLTexture.h"
#include "spectrum/zphMachineProtocol.h"
#include "host/shaders/zphShaders.h"
#include "misc/zphTripleBuffer.h"

namespace {

constexpr int kFrameWidth = 384, kFrameHeight = 288;

}  // namespace

zphSnowLayer::zphSnowLayer(QWidget *parent) : zphGLLayer(parent) {}

zphSnowLayer::~zphSnowLayer() { releaseGL(); }

zphSnowLayer *zphSnowLayer::snowLayer(QWidget *parent) {
    auto *layer = new zphSnowLayer(parent);
    layer->setCornerRadius(20);
    return layer;
}

void zphSnowLayer::setCornerRadius(double radius) {
    cornerRadius_ = std::max(0.0, radius);
    update();
}

void zphSnowLayer::setCornerColor(const QColor &color) {
    cornerColor_ = color;
    update();
}

void zphSnowLayer::setOpacity(double opacity) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    update();
}

void zphSnowLayer::setupGL() { initialize(); }

void zphSnowLayer::initialize() {
    texture = zphGLTexture::initWithWidth(kFrameWidth, kFrameHeight);
    texture->linear();
    const std::vector<std::string> attributes{"pos", "tc"};
    mainProgram = zphGLProgram::newWithVertexShader(zphShader_normalVS, zphShader_normalFS, attributes);
    whiteNoise = zphGLProgram::newWithVertexShader(zphShader_normalVS, zphShader_whiteNoise, attributes);
    failed = false;
}

void zphSnowLayer::freeGL() {
    for (auto *program : {&mainProgram, &whiteNoise}) {
        if (*program) (*program)->destroy();
        program->reset();
    }
    if (texture) texture->destroy();
    texture.reset();
}

void zphSnowLayer::updateFrame() {
    const std::shared_ptr<zphMachineProtocol> m = machine();
    if (!m || !m->running()) return;
    const std::shared_ptr<zphTripleBuffer> buffer = m->tripleBuffer();
    if (!buffer || buffer->width() != uint32_t(kFrameWidth) || buffer->height() != uint32_t(kFrameHeight)) return;
    // Under the buffer's lock, so that no exchange in get happens in the
    // middle of the copy; a lock held elsewhere is not waited for.
    std::unique_lock<std::recursive_mutex> lock(buffer->monitor, std::try_to_lock);
    if (!lock.owns_lock()) {
        ++deferred_;
        return;
    }
    texture->update(buffer->selected());
    ++uploads_;
}

void zphSnowLayer::paintGL() {
    if (failed) return;
    if (!texture) initialize();
    updateFrame();

    std::unique_lock<std::recursive_mutex> monitor(zphApplicationMonitor(), std::try_to_lock);
    if (!monitor.owns_lock()) {
        ++deferred_;
        return;
    }
    QOpenGLFunctions *f = context()->functions();
    const double ratio = devicePixelRatioF();
    const int pw = int(width() * ratio), ph = int(height() * ratio);
    f->glViewport(0, 0, pw, ph);
    const QColor c = cornerColor_.toRgb();
    f->glClearColor(float(c.redF() * c.alphaF()), float(c.greenF() * c.alphaF()), float(c.blueF() * c.alphaF()),
                    float(c.alphaF()));
    f->glClear(GL_COLOR_BUFFER_BIT);

    const std::shared_ptr<zphMachineProtocol> m = machine();
    zphGLProgram *program = m && m->running() ? mainProgram.get() : whiteNoise.get();
    try {
        program->use();
    } catch (const zphException &e) {
        std::fprintf(stderr, "Zephyrine: %s\n%s\n", e.name().c_str(), e.reason().c_str());
        failed = true;
        return;
    }
    program->uniformMatrix(projectionMatrix, "pm");
    texture->use(0);
    program->uniformTextureUnit(0, "sam");
    program->uniformTextureUnit(0, "previous");
    program->uniformFloat(float(std::rand() * (1.0 / 2147483648.0)), "seed");
    program->uniformVec2X(320, 240, "screen");
    program->uniformVec2X(768, 576, "size");
    program->uniformFloat(1, "saturation");
    program->uniformFloat(1, "contrast");
    program->uniformFloat(0, "brightness");
    for (const char *name : {"scanlines", "noise", "offset", "interlaced", "ghostIntensity"})
        program->uniformFloat(0, name);
    program->uniformFloat(float(double(std::clock()) / CLOCKS_PER_SEC), "time");

    // The whole 384 x 288 frame, first row at the top, blended into the
    // colour behind by the opacity.
    const float w = float(width()), h = float(height());
    const float tcs[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    const float positions[8] = {0, 0, w, 0, w, h, 0, h};
    f->glEnable(GL_BLEND);
    f->glBlendColor(0, 0, 0, float(opacity_));
    f->glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
    zphDrawQuad(f, positions, tcs);
    f->glDisable(GL_BLEND);
    f->glUseProgram(0);
    drawCorners(pw, ph);
    ++draws_;
}

void zphSnowLayer::drawCorners(int pw, int ph) {
    const double r = std::min({cornerRadius_ * devicePixelRatioF(), pw / 2.0, ph / 2.0});
    if (r < 1) return;
    // Row by row, the part of each corner outside its quarter circle goes
    // back to the colour behind.
    QOpenGLFunctions *f = context()->functions();
    f->glEnable(GL_SCISSOR_TEST);
    const int rows = int(std::ceil(r));
    for (int i = 0; i < rows; ++i) {
        const double dy = r - (i + 0.5);
        const int cut = int(std::lround(r - std::sqrt(std::max(0.0, r * r - dy * dy))));
        if (cut <= 0) continue;
        for (int y : {i, ph - 1 - i}) {
            f->glScissor(0, y, cut, 1);
            f->glClear(GL_COLOR_BUFFER_BIT);
            f->glScissor(pw - cut, y, cut, 1);
            f->glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    f->glDisable(GL_SCISSOR_TEST);
}
