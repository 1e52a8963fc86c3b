#include "zphMainView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>
#include <QScreen>
#include <QSurfaceFormat>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/zphApplicationMonitor.h"
#include "platform/zphDisplayLink.h"
#include "platform/zphException.h"
#include "platform/zphFairGate.h"
#include "platform/zphStartupClock.h"
#include "host/gl/zphGLDraw.h"
#include "host/gl/zphGLFloatTexture.h"
#include "host/gl/zphGLProgram.h"
#include "host/gl/zphGLTexture.h"
#include "host/input/zphMacKeyCodes.h"
#include "host/audio/zphMachineFrameProducer.h"
#include "spectrum/zphMachineProtocol.h"
#include "host/shaders/zphShaders.h"
#include "host/zphOverlayCompositor.h"
#include "misc/zphAbsoluteTime.h"
#include "misc/zphTripleBuffer.h"

namespace {

constexpr int kFrameWidth = 384, kFrameHeight = 288;

// The scan-line mask: one period per logical scan line, read with linear
// filtering and repeated; the screen pass's weights per window row are
// worked out from it.
constexpr int kScanMaskTexels = 5;
constexpr float kScanMask[kScanMaskTexels] = {2.0f, 2.0f, 1.1f, 1.0f, 1.0f};

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The modifier bits in the order they are compared, with the code each sends.
struct FlagCode {
    uint32_t bit;
    uint8_t code;
};
constexpr FlagCode kFlagCodes[] = {
    {kZphFlagLeftShift, kZphMacShift},     {kZphFlagRightShift, kZphMacShift},
    {kZphFlagLeftControl, kZphMacControl}, {kZphFlagRightControl, kZphMacControl},
    {kZphFlagLeftOption, kZphMacOption},   {kZphFlagRightOption, kZphMacOption},
};

void defaultSetupError(const zphException &e) {
    std::fprintf(stderr, "Zephyrine: %s\n%s\n", e.name().c_str(), e.reason().c_str());
    const QString name = QString::fromStdString(e.name());
    const QString reason = QString::fromStdString(e.reason());
    // Out of paintGL: show the error from the event loop, then end it.
    QMetaObject::invokeMethod(
        qApp,
        [name, reason] {
            if (QGuiApplication::platformName() != QLatin1String("offscreen"))
                QMessageBox::critical(nullptr, name, reason);
            QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);
}

}  // namespace

// The native window the picture is drawn in: it hands its GL steps to the
// view, and lets every mouse event through to the widgets under it and
// never takes the keyboard.
class zphMainView::Surface : public QOpenGLWindow {
public:
    explicit Surface(zphMainView *view)
        : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate), view(view) {
        setFlags(flags() | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    }

protected:
    bool event(QEvent *event) override {
        // No paint out of view: one asked for before the window went (hidden,
        // minimised, or closing, when a paint would make the context current
        // on no surface at all). The window's next expose draws.
        if ((event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) && !view->inView())
            return true;
        return QOpenGLWindow::event(event);
    }

    void initializeGL() override { view->initializeGL(); }
    void resizeGL(int w, int h) override { view->resizeGL(w, h); }
    void paintGL() override { view->paintGL(); }

private:
    zphMainView *view;
};

zphMainView::zphMainView(QWidget *parent)
    : QWidget(parent),
      producer_(std::make_shared<zphMachineFrameProducer>()),
      crtShader(zphShader_crtFS),
      onSetupError(defaultSetupError) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    // No alpha: the window is opaque, and an alpha channel could give it a
    // translucent visual under a compositing window manager.
    format.setDepthBufferSize(16);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(1);
    surface = new Surface(this);
    surface->setFormat(format);
    surfaceHolder = QWidget::createWindowContainer(surface, this);
    surfaceHolder->setObjectName("pictureSurface");
    surfaceHolder->setFocusPolicy(Qt::NoFocus);
    surfaceHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::StrongFocus);
    // The parent's resizes fit the view again (see event for a new parent).
    if (parent) parent->installEventFilter(this);
    compositor = std::make_unique<zphOverlayCompositor>(this, surfaceHolder, [this] { drawWhenShown(); });
    setTc();

    double hz = 60.0;
    if (QScreen *s = QGuiApplication::primaryScreen(); s && s->refreshRate() >= 10.0) hz = s->refreshRate();
    displayLink = std::make_unique<zphDisplayLink>([this] { tick(); }, hz);
    displayLink->start();

    connect(surface, &QOpenGLWindow::frameSwapped, this, &zphMainView::frameSwapped);
    connect(this, &zphMainView::frameSwapped, this, [this] {
        if (drawStart == 0) return;
        drawNs_ = zphGetTimeDiffNs(drawStart, zphGetTime());
        drawStart = 0;
    });

    if (zphStartupClock::enabled()) {
        // The window has put a frame on the screen; the first one holding a
        // machine's picture ends the start-up.
        auto watch = std::make_shared<QMetaObject::Connection>();
        *watch = connect(this, &zphMainView::frameSwapped, this, [this, watch] {
            zphStartupClock::mark("swap");
            if (uploads_.load() == 0) return;
            QObject::disconnect(*watch);
            zphStartupClock::shown();
        });
    }
}

zphMainView::~zphMainView() {
    displayLink->stop();
    producer_->setOnFrameDone(nullptr);
    // The surface and its context go with the children, after this body:
    // free the GL objects now, and not again from the context's farewell.
    QObject::disconnect(contextGoing);
    if (context()) {
        surface->makeCurrent();
        freeGL();
        surface->doneCurrent();
    }
}

QOpenGLContext *zphMainView::context() const { return surface->context(); }

unsigned zphMainView::targetFramebuffer() const {
    return grabTarget ? grabTarget->handle() : surface->defaultFramebufferObject();
}

QImage zphMainView::grabWindow(QWidget *window) {
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    for (zphMainView *view : window->findChildren<zphMainView *>()) {
        if (!view->isVisible()) continue;
        const QImage picture = view->grabFramebuffer();
        if (!picture.isNull()) painter.drawImage(QRect(view->mapTo(window, QPoint(0, 0)), view->size()), picture);
    }
    return image;
}

void zphMainView::resizeEvent(QResizeEvent *event) {
    surfaceHolder->setGeometry(rect());
    QWidget::resizeEvent(event);
}

QImage zphMainView::grabFramebuffer() {
    if (!context() || !isInit_) return QImage();
    surface->makeCurrent();
    const qreal ratio = surface->devicePixelRatio();
    QOpenGLFramebufferObject target(QSize(int(width() * ratio), int(height() * ratio)));
    grabTarget = &target;
    target.bind();
    paintGL();
    grabTarget = nullptr;
    drawStart = 0;
    QImage image = target.toImage();
    target.release();
    surface->doneCurrent();
    return image;
}

void zphMainView::setMachine(const std::shared_ptr<zphMachineProtocol> &machine) {
    producer_->setMachine(machine);
}

std::shared_ptr<zphMachineProtocol> zphMainView::machine() const { return producer_->machine(); }

std::shared_ptr<zphFrameProducer> zphMainView::producer() const { return producer_; }

bool zphMainView::render() { return producer_->render(); }

void zphMainView::run(bool running) { viewPaused = !running; }

void zphMainView::reset() { lastFlags = 0; }

void zphMainView::stopDisplayLink() { displayLink->stop(); }

void zphMainView::setMachineGate(std::shared_ptr<zphFairGate> gate) { machineGate = std::move(gate); }

void zphMainView::setOnFrameDone(std::function<void()> hook) {
    if (!hook) {
        producer_->setOnFrameDone(nullptr);
        return;
    }
    auto shared = std::make_shared<std::function<void()>>(std::move(hook));
    producer_->setOnFrameDone([this, shared] {
        QMetaObject::invokeMethod(this, [shared] { (*shared)(); }, Qt::QueuedConnection);
    });
}

void zphMainView::setOnSetupError(std::function<void(const zphException &)> handler) {
    onSetupError = std::move(handler);
}

// ---- overscan and fitting ----

void zphMainView::setOverscan(double v) {
    overscan_ = v;
    setTc();
    requestUpdate();
}

void zphMainView::setOverscanH(double v) {
    overscanH_ = v;
    setTc();
    requestUpdate();
}

void zphMainView::setOverscanV(double v) {
    overscanV_ = v;
    setTc();
    requestUpdate();
}

void zphMainView::setTc() {
    const double o = overscan_, h = overscanH_, v = overscanV_;
    tc0 = (1.0 / 6.0 - h / 12.0) * o;
    tc1 = ((-32.0 * h - 64.0) * o + 384.0) / 384.0;
    tc2 = (v / 12.0 + 1.0 / 6.0) * o;
    tc3 = ((24.0 * v - 48.0) * o + 288.0) / 288.0;
}

std::array<double, 4> zphMainView::tcord() const { return {tc0.load(), tc1.load(), tc2.load(), tc3.load()}; }

QRect zphMainView::fitRect(int ws, int hs) {
    if (3 * ws > 4 * hs) {
        const int w = int(4.0 / 3.0 * hs);
        return QRect(int((ws - w) * 0.5), 0, w, hs);
    }
    const int h = int(0.75 * ws);
    return QRect(0, int((hs - h) * 0.5), ws, h);
}

void zphMainView::resizeWithOldSuperviewSize() {
    if (QWidget *p = parentWidget()) setGeometry(fitRect(p->width(), p->height()));
}

QSizeF zphMainView::pictureSize(double height, bool running) {
    if (!running) return QSizeF(533, 400);
    const double lines = std::ceil(height / 288.0);
    return QSizeF(384, lines > 0 ? height / lines : 288.0);
}

bool zphMainView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) resizeWithOldSuperviewSize();
    if (event->type() == QEvent::Expose && watched == topWindow && topWindow == window()->windowHandle())
        requestUpdate();
    return QWidget::eventFilter(watched, event);
}

// ---- the display tick (its own thread) ----

void zphMainView::requestUpdate() {
    QMetaObject::invokeMethod(this, [this] { drawWhenShown(); }, Qt::QueuedConnection);
}

void zphMainView::setPicture(std::atomic<double> &setting, double value) {
    if (setting.exchange(value) != value) requestUpdate();
}

bool zphMainView::movesWithTime() const {
    // The built-in CRT reads the time only for its noise and line jitter; a
    // text of another's may read it anywhere.
    return crtShader != zphShader_crtFS || noise_.load() != 0.0 || offset_.load() != 0.0;
}

void zphMainView::frameTaken() {
    // Taken meanwhile by a paint of the window's (or a grab): draw anyway,
    // so that the screen shows it.
    if (!uploadPending) {
        drawWhenShown();
        return;
    }
    const std::shared_ptr<zphMachineProtocol> m = machine();
    // With the interlace at 1 the built-in CRT gives the frame before no
    // weight: the picture rests as soon as its frame does.
    const bool previousUnseen = crtShader == zphShader_crtFS && interlaced_.load() == 1.0;
    if (m && frameKnown && (settled || previousUnseen) && shownPicture && !movesWithTime()) {
        const std::shared_ptr<zphTripleBuffer> buffer = m->tripleBuffer();
        bool same;
        {
            std::lock_guard<std::recursive_mutex> bufferLock(buffer->monitor);
            same = std::equal(lastFrame.begin(), lastFrame.end(), buffer->selected());
        }
        if (same) {
            uploadPending = false;
            ++rested_;
            return;
        }
    }
    drawWhenShown();
}

bool zphMainView::inView() const {
    // A window minimised still counts its child windows as shown: its own
    // exposure tells.
    const QWidget *top = window();
    return isVisible() && surface->handle() && surface->isExposed() && top->windowHandle() &&
           top->windowHandle()->isExposed();
}

void zphMainView::drawWhenShown() {
    if (inView()) surface->update();
}

void zphMainView::showEvent(QShowEvent *event) {
    // The window's own expose (back from minimised) draws the frame kept
    // meanwhile, whichever of it and the picture's expose comes first.
    if (QWindow *top = window()->windowHandle(); top != topWindow) {
        if (topWindow) topWindow->removeEventFilter(this);
        topWindow = top;
        if (top) top->installEventFilter(this);
    }
    QWidget::showEvent(event);
}

void zphMainView::tick() {
    if (viewPaused) return;
    const std::shared_ptr<zphMachineProtocol> m = machine();
    if (!m || !m->running() || m->paused()) {
        // Noise or the paused picture animate at the display's rate.
        requestUpdate();
        return;
    }
    // The last frame taken is not drawn yet: wait for the GUI rather than
    // take (and so drop) another.
    if (uploadPending) return;
    const std::shared_ptr<zphTripleBuffer> buffer = m->tripleBuffer();
    const auto refresh = std::chrono::duration_cast<std::chrono::microseconds>(displayLink->period());
    while (!displayLink->stopping() && !viewPaused) {
        if (buffer->get()) {
            uploadPending = true;
            QMetaObject::invokeMethod(this, [this] { frameTaken(); }, Qt::QueuedConnection);
            return;
        }
        // Woken by the frame's publication at once; the states above and
        // below are looked at again once a display refresh (a wake-up
        // every millisecond cost a fifth of an idle window's processor
        // time).
        buffer->waitPublished(refresh);
        if (!m->running() || m->paused()) {
            // Current and previous exchange roles without an upload.
            exchangeRoles = true;
            requestUpdate();
            return;
        }
    }
}

// ---- GL (GUI thread) ----

void zphMainView::initializeGL() {
    // A context replaced (the widget moved to another window) takes its
    // objects with it; initializeGL then runs again on the new one.
    QObject::disconnect(contextGoing);
    contextGoing = zphOnContextGone(surface, [this] { freeGL(); });
    std::lock_guard<std::recursive_mutex> lock(zphApplicationMonitor());
    try {
        setupGL();
        zphStartupClock::mark("gl");
    } catch (const zphException &e) {
        freeGL();
        setupFailed = true;
        if (onSetupError) onSetupError(e);
    }
}

void zphMainView::setupGL() {
    QOpenGLFunctions *f = context()->functions();
    startT = secondsNow();
    f->glClearColor(0, 0, 0, 1);
    f->glEnable(GL_BLEND);
    // Colour blends with source alpha as the shaders expect; the widget's
    // own alpha stays 1 so that it composes opaque over the window.
    f->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    const std::vector<std::string> attributes{"pos", "tc"};
    mainProgram = zphGLProgram::newWithVertexShader(zphShader_normalVS, crtShader, attributes);
    whiteNoise = zphGLProgram::newWithVertexShader(zphShader_normalVS, zphShader_whiteNoise, attributes);
    pausedS = zphGLProgram::newWithVertexShader(zphShader_normalVS, zphShader_paused, attributes);
    // The CRT is compiled here, at set-up, so that a broken text fails
    // before drawing; the noise and the paused picture, built in and not
    // needed by a running machine's first frame, when first drawn.
    if (crtShader == zphShader_crtFS) {
        // The built-in CRT's two passes for the settings of now, from its
        // text; others when the settings first ask for them. Its one-pass
        // program is never drawn (the passes stand for it).
        crtProgram(crtPassFlags(false))->use();
        crtProgram(crtPassFlags(true))->use();
        f->glUseProgram(0);
        crtPicture = std::make_unique<QOpenGLFramebufferObject>(kFrameWidth, kFrameHeight);
        f->glBindTexture(GL_TEXTURE_2D, crtPicture->texture());
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        f->glBindTexture(GL_TEXTURE_2D, 0);
        f->glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer());
    } else {
        mainProgram->use();
        f->glUseProgram(0);
    }

    for (auto &texture : textures) {
        texture = zphGLTexture::initWithWidth(kFrameWidth, kFrameHeight);
        texture->linear();
    }
    scanlinesMask = zphGLFloatTexture::initWithWidth(1, kScanMaskTexels);
    scanlinesMask->update(kScanMask);
    scanlinesMask->linear();
    scanlinesMask->repeat();

    textureSelected = 0;
    lastFrame.resize(size_t(kFrameWidth) * kFrameHeight);
    frameKnown = settled = false;
    projectionMatrix = zphMatrix::orthoFromRect({0, 0, double(width()), double(height())});
    isInit_ = true;
    setupFailed = false;
    setTc();
}

namespace {

// The CRT text's switches: the pass, and the work each variant leaves out.
enum : unsigned {
    kCrtScreen = 1,    // the screen's part (else the picture's)
    kCrtSteady = 2,    // no line jitter (offset 0)
    kCrtSharp = 4,     // no blur (blur 0)
    kCrtNoGhost = 8,   // no ghost image (its intensity 0)
    kCrtQuiet = 16,    // no noise (noise 0)
    kCrtPlain = 32,    // the colour as it is (saturation 1, contrast 1, brightness 0)
    kCrtRowWeights = 64,  // the scan lines' weights per window row, worked out beforehand
};

struct CrtSwitch {
    unsigned flag;
    const char *define;
};
constexpr CrtSwitch kCrtSwitches[] = {
    {kCrtSteady, "ZPH_CRT_STEADY"}, {kCrtSharp, "ZPH_CRT_SHARP"}, {kCrtNoGhost, "ZPH_CRT_NO_GHOST"},
    {kCrtQuiet, "ZPH_CRT_QUIET"},   {kCrtPlain, "ZPH_CRT_PLAIN"},   {kCrtRowWeights, "ZPH_CRT_ROW_WEIGHTS"},
};

}  // namespace

unsigned zphMainView::crtPassFlags(bool screen) const {
    // Left out only where the setting makes the work exactly nothing.
    if (screen)
        return kCrtScreen | kCrtRowWeights | (noise_.load() == 0.0 ? kCrtQuiet : 0u) |
               (saturation_.load() == 1.0 && contrast_.load() == 1.0 && brightness_.load() == 0.0 ? kCrtPlain : 0u);
    return (offset_.load() == 0.0 ? kCrtSteady : 0u) | (blur_.load() == 0.0 ? kCrtSharp : 0u) |
           (ghostIntensity_.load() == 0.0 ? kCrtNoGhost : 0u);
}

zphGLProgram *zphMainView::crtProgram(unsigned flags) {
    CrtVariant &variant = crtVariants[flags];
    if (!variant.program) {
        std::string text = (flags & kCrtScreen) ? "#define ZPH_CRT_SCREEN 1\n" : "#define ZPH_CRT_PICTURE 1\n";
        for (const CrtSwitch &s : kCrtSwitches)
            if (flags & s.flag) text += std::string("#define ") + s.define + " 1\n";
        variant.text = text + crtShader;
        variant.program = zphGLProgram::newWithVertexShader(zphShader_normalVS, variant.text.c_str(),
                                                            {"pos", "tc"});
    }
    return variant.program.get();
}

void zphMainView::updateScanWeights(int rows, double lineHeight) {
    const double scanlines = scanlines_.load();
    if (scanWeights && rows == scanWeightsRows && lineHeight == scanWeightsLine && scanlines == scanWeightsDepth)
        return;
    // Row y's weight as the mask gives it at the row's centre: the mask's
    // coordinate (y + 0.5) / rows * lineHeight, wrapped, filtered linearly
    // between the two nearest of its texels, less the scan-line depth.
    std::vector<float> weights(size_t(std::max(rows, 1)));
    for (int y = 0; y < rows; ++y) {
        const double t = (y + 0.5) / rows * lineHeight;
        const double u = (t - std::floor(t)) * kScanMaskTexels - 0.5;
        const double base = std::floor(u), between = u - base;
        const int i0 = (int(base) + kScanMaskTexels) % kScanMaskTexels, i1 = (i0 + 1) % kScanMaskTexels;
        const double mask = kScanMask[i0] + (kScanMask[i1] - kScanMask[i0]) * between;
        weights[size_t(y)] = float(std::clamp(mask - scanlines, 0.0, 1.0));
    }
    if (!scanWeights || rows != scanWeightsRows) {
        if (scanWeights) scanWeights->destroy();
        scanWeights = zphGLFloatTexture::initWithWidth(1, std::max(rows, 1));
    }
    scanWeights->update(weights.data());
    scanWeightsRows = rows;
    scanWeightsLine = lineHeight;
    scanWeightsDepth = scanlines;
}

void zphMainView::freeGL() {
    compositor->freeGL(QOpenGLContext::currentContext());
    crtPicture.reset();
    for (auto *program : {&mainProgram, &whiteNoise, &pausedS}) {
        if (*program) (*program)->destroy();
        program->reset();
    }
    for (auto &[flags, variant] : crtVariants)
        if (variant.program) variant.program->destroy();
    crtVariants.clear();
    for (auto &texture : textures) {
        if (texture) texture->destroy();
        texture.reset();
    }
    for (auto *texture : {&scanlinesMask, &scanWeights}) {
        if (*texture) (*texture)->destroy();
        texture->reset();
    }
    isInit_ = false;
}

void zphMainView::resizeGL(int w, int h) {
    projectionMatrix = zphMatrix::orthoFromRect({0, 0, double(w), double(h)});
}

void zphMainView::paintGL() {
    // The last paint before a swap starts the draw (a grab paints without one).
    drawStart = zphGetTime();
    std::lock_guard<std::recursive_mutex> lock(zphApplicationMonitor());
    if (!isInit_) {
        context()->functions()->glClearColor(0, 0, 0, 1);
        context()->functions()->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const std::shared_ptr<zphMachineProtocol> m = machine();
    // Until the first upload, a frame the machine has already finished is
    // taken here, so that the window's first pictures show it, rather than
    // one refresh later through the tick.
    if (uploads_.load() == 0 && !uploadPending && !viewPaused && m && m->running() && !m->paused() &&
        m->tripleBuffer()->get())
        uploadPending = true;
    if (uploadPending.exchange(false) && m) {
        ++textureSelected;
        const std::shared_ptr<zphTripleBuffer> buffer = m->tripleBuffer();
        // Under the buffer's lock: no get or swap can hand this buffer to the
        // producer while it is read.
        std::lock_guard<std::recursive_mutex> bufferLock(buffer->monitor);
        const uint32_t *frame = buffer->selected();
        // The textures hold this frame and the last: settled when the two
        // are the same.
        settled = frameKnown && std::equal(lastFrame.begin(), lastFrame.end(), frame);
        if (!settled) std::copy(frame, frame + lastFrame.size(), lastFrame.begin());
        frameKnown = true;
        textures[textureSelected & 1]->update(frame);
        ++uploads_;
    }
    if (exchangeRoles.exchange(false)) {
        // The frame before last is current now.
        ++textureSelected;
        frameKnown = settled = false;
    }
    const bool picture = renderFast();
    if (!grabTarget) shownPicture = picture;
}

void zphMainView::setUniforms(zphGLProgram *program, double height, bool running, int pw, int ph) {
    textures[textureSelected & 1]->use(0);
    program->uniformTextureUnit(0, "sam");
    textures[(textureSelected + 1) & 1]->use(1);
    program->uniformTextureUnit(1, "previous");
    scanlinesMask->use(2);
    program->uniformTextureUnit(2, "scanMask");
    context()->functions()->glActiveTexture(GL_TEXTURE0);
    program->uniformFloat(float(std::rand() * (1.0 / 2147483648.0)), "seed");
    program->uniformVec2X(float(pw), float(ph), "screen");
    program->uniformFloat(float(saturation_.load()), "saturation");
    program->uniformFloat(float(contrast_.load()), "contrast");
    program->uniformFloat(float(brightness_.load()), "brightness");
    program->uniformFloat(float(scanlines_.load()), "scanlines");
    program->uniformFloat(float(noise_.load()), "noise");
    program->uniformFloat(float(offset_.load()), "offset");
    program->uniformFloat(float(interlaced_.load()), "interlaced");
    program->uniformFloat(float(blur_.load()), "blur");
    program->uniformFloat(float(ghostIntensity_.load()), "ghostIntensity");
    const double angle = (ghostAngle_.load() + 90.0) * 0.0174532925;
    const double g = ghostOffset_.load();
    program->uniformVec2X(float(std::cos(angle) * g), float(std::sin(angle) * g), "ghostOffset");
    program->uniformFloat(float(secondsNow() - startT), "time");
    const QSizeF size = pictureSize(height, running);
    program->uniformVec2X(float(size.width()), float(size.height()), "size");
}

bool zphMainView::renderFast() {
    if (!isInit_) return false;
    QOpenGLFunctions *f = context()->functions();
    const double w = width(), h = height();
    const double ratio = devicePixelRatioF();
    const int pw = int(w * ratio), ph = int(h * ratio);

    const std::shared_ptr<zphMachineProtocol> m = machine();
    const bool running = m && m->running();
    zphGLProgram *program = running ? (m->paused() ? pausedS.get() : mainProgram.get()) : whiteNoise.get();
    const bool picture = program == mainProgram.get();
    const bool twoPass = picture && crtPicture;
    try {
        if (twoPass) {
            // The picture's part, texel for texel of the frame.
            zphGLProgram *crtPictureProgram = crtProgram(crtPassFlags(false));
            crtPictureProgram->use();
            crtPicture->bind();
            f->glViewport(0, 0, kFrameWidth, kFrameHeight);
            // Both passes draw opaque colours over the whole of their
            // targets: no blending (it would read every pixel back), and the
            // picture's target cleared first so that its old content need
            // not be loaded either.
            f->glDisable(GL_BLEND);
            f->glClear(GL_COLOR_BUFFER_BIT);
            crtPictureProgram->uniformMatrix(zphMatrix::orthoFromRect({0, 0, double(kFrameWidth), double(kFrameHeight)}),
                                             "pm");
            setUniforms(crtPictureProgram, h, running, pw, ph);
            const float fw = float(kFrameWidth), fh = float(kFrameHeight);
            const float frameTcs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            const float framePositions[8] = {0, 0, fw, 0, fw, fh, 0, fh};
            zphDrawQuad(f, framePositions, frameTcs);
            f->glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer());
            program = crtProgram(crtPassFlags(true));
        }
        f->glViewport(0, 0, pw, ph);
        f->glClear(GL_COLOR_BUFFER_BIT);
        program->use();
    } catch (const zphException &e) {
        f->glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer());
        freeGL();
        setupFailed = true;
        if (onSetupError) onSetupError(e);
        return false;
    }

    program->uniformMatrix(projectionMatrix, "pm");
    setUniforms(program, h, running, pw, ph);
    if (twoPass) {
        f->glActiveTexture(GL_TEXTURE3);
        f->glBindTexture(GL_TEXTURE_2D, crtPicture->texture());
        program->uniformTextureUnit(3, "picture");
        updateScanWeights(ph, pictureSize(h, running).height());
        scanWeights->use(4);
        program->uniformTextureUnit(4, "scanWeights");
        f->glActiveTexture(GL_TEXTURE0);
    }

    const float t0 = float(tc0.load()), t1 = float(tc1.load()), t2 = float(tc2.load()), t3 = float(tc3.load());
    const float fw = float(w), fh = float(h);
    // Corners as (tc; pos); the projection puts the origin at the bottom
    // left, so t2 is the top of the picture.
    const float tcs[8] = {t0, t3, t1, t3, t1, t2, t0, t2};
    const float positions[8] = {0, 0, fw, 0, fw, fh, 0, fh};
    zphDrawQuad(f, positions, tcs);
    if (twoPass) f->glEnable(GL_BLEND);
    compositor->draw(f, projectionMatrix, surface->devicePixelRatio());
    f->glUseProgram(0);
    f->glFlush();
    ++draws_;
    return picture;
}

// ---- keyboard (GUI thread) ----

void zphMainView::sendKey(uint8_t code, bool down) {
    const std::shared_ptr<zphMachineProtocol> m = machine();
    if (!m) return;
    zphFairGate::Pass pass(machineGate.get());
    if (down) m->keyDown(code);
    else m->keyUp(code);
}

void zphMainView::tapKey(uint8_t code, uint32_t frames) {
    const std::shared_ptr<zphMachineProtocol> m = machine();
    if (!m) return;
    zphFairGate::Pass pass(machineGate.get());
    m->keyTap(code, frames);
}

void zphMainView::flagsChanged(uint32_t flags) {
    const uint32_t last = lastFlags;
    const uint32_t changed = flags ^ last;
    for (const FlagCode &fc : kFlagCodes)
        if (changed & fc.bit) sendKey(fc.code, !(last & fc.bit));
    if (changed & kZphFlagCapsLock) {
        // A Mac reports Caps Lock as a state; the machine gets a short press,
        // held for frames of its own so that a busy host cannot cut it below
        // the ROM's keyboard scan.
        tapKey(kZphMacCapsLock, kCapsLockFrames);
    }
    lastFlags = flags;
}

namespace {

zphMacKey keyOf(const QKeyEvent *event) {
    if (event->nativeScanCode() != 0) {
        const zphMacKey key = zphMacKeyForScanCode(event->nativeScanCode());
        if (key.kind != zphKeyKind::unknown) return key;
    }
    return zphMacKeyForQtKey(event->key());
}

}  // namespace

void zphMainView::keyPressEvent(QKeyEvent *event) {
    // X11 repeats a held key as release and press pairs, both marked; neither
    // reaches the machine, so a held key stays down.
    if (event->isAutoRepeat()) return;
    const zphMacKey key = keyOf(event);
    switch (key.kind) {
    case zphKeyKind::ordinary:
        heldKeys.insert(key.code);
        sendKey(key.code, true);
        break;
    case zphKeyKind::modifier:
        heldFlags |= key.flag;
        flagsChanged(heldFlags);
        break;
    case zphKeyKind::capsLock:
        heldFlags ^= kZphFlagCapsLock;
        flagsChanged(heldFlags);
        break;
    case zphKeyKind::command:
        break;
    case zphKeyKind::unknown:
        QWidget::keyPressEvent(event);
        break;
    }
}

void zphMainView::keyReleaseEvent(QKeyEvent *event) {
    if (event->isAutoRepeat()) return;
    const zphMacKey key = keyOf(event);
    switch (key.kind) {
    case zphKeyKind::ordinary:
        heldKeys.erase(key.code);
        sendKey(key.code, false);
        break;
    case zphKeyKind::modifier:
        heldFlags &= ~key.flag;
        flagsChanged(heldFlags);
        break;
    case zphKeyKind::capsLock:
    case zphKeyKind::command:
        break;
    case zphKeyKind::unknown:
        QWidget::keyReleaseEvent(event);
        break;
    }
}

void zphMainView::focusOutEvent(QFocusEvent *event) {
    // The releases of keys held while the focus leaves never arrive: let go
    // of them now, so no Spectrum key stays stuck.
    const std::set<uint8_t> held = std::move(heldKeys);
    heldKeys.clear();
    for (uint8_t code : held) sendKey(code, false);
    heldFlags &= kZphFlagCapsLock;
    flagsChanged(heldFlags);
    QWidget::focusOutEvent(event);
}

bool zphMainView::event(QEvent *event) {
    // A new parent: its resizes fit the view from now on, the old one's no
    // longer.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget()) parentWidget()->removeEventFilter(this);
    if (event->type() == QEvent::ParentChange && parentWidget()) parentWidget()->installEventFilter(this);
    // Keys the machine uses (Ctrl, Alt, Tab combinations) must not be taken
    // by the window's shortcuts while the picture has the focus; the
    // window's own keys (and Meta combinations) go to the window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool window = (key->modifiers() & Qt::MetaModifier) || (windowKeys && windowKeys(*key));
        if (!window) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool zphMainView::focusNextPrevChild(bool) { return false; }
