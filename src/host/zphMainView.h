// The picture of one machine window: a widget that draws the machine's
// latest finished frame through the CRT shader (the paused shader while the
// machine is paused, white noise while it is off), crops and pans it for
// overscan, keeps a centred 4:3 box in its parent, and forwards the keyboard
// to the machine as Mac virtual key codes.
//
// The drawing goes to a native OpenGL window of its own, held in the widget:
// the picture then reaches the screen with one swap, not through the whole
// window's composition of widget textures (which costs more than the
// picture itself on a software rasteriser). That window takes no input and
// no focus: the clicks, moves and keys over it reach the widgets as before.
// Widgets over the picture (the control bar, the messages) cannot be seen
// through a native window, so the view draws them itself, through its
// overlay compositor (zphOverlayCompositor).
//
//   auto *view = new zphMainView(contentWidget);
//   view->setMachine(machine);
//   engine->setMainView(view->producer());   // the engine runs the frames
//   view->run(true);
//
// Drawing: a display tick thread of the view's own waits, holding no lock,
// for the next frame in the machine's triple buffer, then asks for a draw
// (none while the window is hidden or minimised); paintGL (GUI thread) uploads the
// frame into the texture that held the frame before last and draws, holding
// the application-wide monitor around upload and drawing only. A picture at
// rest is not drawn: a frame equal to the last one, once the interlace mix
// has settled, through settings without noise or line jitter (which move
// with time) is taken and dropped, with no draw and no swap. Anything else
// draws at once: a changed frame, a setting, a widget over the picture, the
// paused picture and the noise of a machine that is off (every tick).
//
// Threads: the tick thread (waiting), the GUI thread (GL, keys, setters), the
// work queue (render, reset). The picture settings are atomic values.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QRect>
#include <QSizeF>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/gl/zphMatrix.h"

class zphDisplayLink;
class zphException;
class zphFairGate;
class zphFrameProducer;
class zphGLFloatTexture;
class zphGLProgram;
class zphGLTexture;
class zphMachineFrameProducer;
class zphMachineProtocol;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLWindow;
class QWindow;
class zphOverlayCompositor;

class zphMainView : public QWidget {
    Q_OBJECT

public:
    explicit zphMainView(QWidget *parent = nullptr);
    ~zphMainView() override;

    void setMachine(const std::shared_ptr<zphMachineProtocol> &machine);
    std::shared_ptr<zphMachineProtocol> machine() const;
    // What the audio engine drives.
    std::shared_ptr<zphFrameProducer> producer() const;

    // The producer step (work queue): when the machine runs and is not
    // paused, publish the last frame and run one. True when a frame ran.
    bool render();
    // YES lets the tick draw, NO stops its drawing (the view's own pause).
    void run(bool running);
    bool isViewPaused() const { return viewPaused.load(); }
    // Forget the modifier state: the next modifier event counts as new.
    void reset();
    // Ends the display tick thread for good (closing the window); the
    // destructor does it too.
    void stopDisplayLink();
    // Key events announce themselves at this gate before they take the
    // machine's monitor, so that a warp loop lets them in (null: none).
    void setMachineGate(std::shared_ptr<zphFairGate> gate);

    // The machine window's per-frame hook, run on the GUI thread after each
    // frame.
    void setOnFrameDone(std::function<void()> hook);
    // Called on the GUI thread when the shaders do not compile or link; by
    // default it prints the error, shows it and ends the event loop with 1.
    void setOnSetupError(std::function<void(const zphException &)> handler);
    // The keys that belong to the window (its menu commands), not to the
    // Spectrum, while the picture has the keyboard; Meta combinations
    // always do.
    void setWindowKeys(std::function<bool(const QKeyEvent &)> test) { windowKeys = std::move(test); }
    // Replaces the CRT fragment text before the first draw (shader work and
    // tests); the text is not copied.
    void setCrtShader(const char *text) { crtShader = text; }

    // Picture settings; a change draws the picture again at once.
    double saturation() const { return saturation_; }
    void setSaturation(double v) { setPicture(saturation_, v); }
    double contrast() const { return contrast_; }
    void setContrast(double v) { setPicture(contrast_, v); }
    double brightness() const { return brightness_; }
    void setBrightness(double v) { setPicture(brightness_, v); }
    double scanlines() const { return scanlines_; }
    void setScanlines(double v) { setPicture(scanlines_, v); }
    double noise() const { return noise_; }
    void setNoise(double v) { setPicture(noise_, v); }
    double offset() const { return offset_; }
    void setOffset(double v) { setPicture(offset_, v); }
    double interlaced() const { return interlaced_; }
    void setInterlaced(double v) { setPicture(interlaced_, v); }
    double ghostOffset() const { return ghostOffset_; }
    void setGhostOffset(double v) { setPicture(ghostOffset_, v); }
    double ghostIntensity() const { return ghostIntensity_; }
    void setGhostIntensity(double v) { setPicture(ghostIntensity_, v); }
    double ghostAngle() const { return ghostAngle_; }
    void setGhostAngle(double v) { setPicture(ghostAngle_, v); }
    double blur() const { return blur_; }
    void setBlur(double v) { setPicture(blur_, v); }

    // Overscan: 0 shows the whole 384 x 288 frame, 1 the central 256 x 192;
    // the two pans move the cropped window.
    double overscan() const { return overscan_; }
    void setOverscan(double v);
    double overscanH() const { return overscanH_; }
    void setOverscanH(double v);
    double overscanV() const { return overscanV_; }
    void setOverscanV(double v);
    // Left, right, top and bottom texture coordinates of the drawn window.
    std::array<double, 4> tcord() const;

    // The centred 4:3 box for a parent of Ws x Hs, and placing the view in it.
    static QRect fitRect(int width, int height);
    void resizeWithOldSuperviewSize();
    // The "size" uniform for a view H high: (384, H / ceil(H / 288)) for a
    // running machine, (533, 400) otherwise.
    static QSizeF pictureSize(double height, bool running);

    // The frames a toggle of Caps Lock holds the machine's Caps Lock key:
    // a tenth of a second at the machine's own fifty frames a second.
    static constexpr uint32_t kCapsLockFrames = 5;

    // Counters for tests and benchmarks: frames uploaded, draws made, frames
    // taken but not drawn because the picture would come out as the screen
    // shows it already, and every frame taken from the machine.
    uint64_t uploads() const { return uploads_.load(); }
    uint64_t draws() const { return draws_.load(); }
    uint64_t rested() const { return rested_.load(); }
    uint64_t taken() const { return uploads_.load() + rested_.load(); }
    // Wall-clock nanoseconds from the start of the last draw to its frame on
    // the screen (Qt's composition and the swap included); 0 before one.
    double drawNs() const { return drawNs_.load(); }
    bool isInit() const { return isInit_; }

    // The picture as the window shows it, overlays included, from a draw
    // made for the purpose (a null image before the GL set-up).
    QImage grabFramebuffer();
    // A window as it shows: its widgets, with the picture of each view in it
    // (overlays included) from grabFramebuffer; a widget grab alone leaves
    // the pictures' native windows out.
    static QImage grabWindow(QWidget *window);
    // The GL context of the picture (null until the view is first shown).
    QOpenGLContext *context() const;

signals:
    // A draw has been handed to the screen (GUI thread).
    void frameSwapped();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Surface;
    friend class Surface;
    void initializeGL();
    void resizeGL(int w, int h);
    void paintGL();
    void tick();
    // A frame the tick took, on the GUI thread: drawn unless the picture
    // rests.
    void frameTaken();
    bool movesWithTime() const;
    void setPicture(std::atomic<double> &setting, double value);
    // The draw asked for on the GUI thread: none while out of view.
    void drawWhenShown();
    bool inView() const;
    unsigned targetFramebuffer() const;
    // drawWhenShown from the GUI thread's event loop (any thread).
    void requestUpdate();
    void setupGL();
    void freeGL();
    // Draws the picture and its overlays; true when it drew the running
    // machine's picture (not the paused one, the noise or nothing).
    bool renderFast();
    void setUniforms(zphGLProgram *program, double height, bool running, int pw, int ph);
    void setTc();
    void flagsChanged(uint32_t flags);
    void sendKey(uint8_t code, bool down);
    // Pressed now, let go by the machine after `frames` of its frames.
    void tapKey(uint8_t code, uint32_t frames);

    Surface *surface = nullptr;
    QWidget *surfaceHolder = nullptr;
    // The framebuffer a grab draws into instead of the window's.
    QOpenGLFramebufferObject *grabTarget = nullptr;

    // The widgets over the picture, drawn into it.
    std::unique_ptr<zphOverlayCompositor> compositor;
    // The top-level window whose exposure the view watches.
    QPointer<QWindow> topWindow;

    std::shared_ptr<zphMachineFrameProducer> producer_;
    std::unique_ptr<zphDisplayLink> displayLink;
    std::shared_ptr<zphFairGate> machineGate;

    std::atomic<double> saturation_{1.0}, contrast_{1.0}, brightness_{0.0}, scanlines_{0.2}, noise_{0.0},
        offset_{0.0}, interlaced_{0.6}, ghostOffset_{0.0}, ghostIntensity_{0.0}, ghostAngle_{0.0},
        blur_{0.0};
    std::atomic<double> overscan_{0.0}, overscanH_{0.0}, overscanV_{0.0};
    std::atomic<double> tc0{0.0}, tc1{1.0}, tc2{0.0}, tc3{1.0};

    zphMatrix projectionMatrix;
    std::unique_ptr<zphGLProgram> mainProgram, whiteNoise, pausedS;
    // The built-in CRT in two passes: its picture part into `crtPicture` at
    // the frame's size, then its screen part over the view. Each pass is
    // compiled in the variants the settings ask for, when first drawn: a
    // variant leaves out the work that its settings make nothing (see
    // crtPassFlags).
    struct CrtVariant {
        std::string text;
        std::unique_ptr<zphGLProgram> program;
    };
    std::map<unsigned, CrtVariant> crtVariants;
    std::unique_ptr<QOpenGLFramebufferObject> crtPicture;
    zphGLProgram *crtProgram(unsigned flags);
    unsigned crtPassFlags(bool screen) const;
    std::unique_ptr<zphGLTexture> textures[2];
    std::unique_ptr<zphGLFloatTexture> scanlinesMask;
    // The screen pass's scan-line weight for each window row (nearest
    // filtering), for the rows, logical line height and depth it was made for.
    std::unique_ptr<zphGLFloatTexture> scanWeights;
    int scanWeightsRows = 0;
    double scanWeightsLine = 0, scanWeightsDepth = 0;
    void updateScanWeights(int rows, double lineHeight);
    int textureSelected = 0;
    double startT = 0;
    bool isInit_ = false;
    bool setupFailed = false;
    const char *crtShader;

    std::atomic<bool> viewPaused{true};
    std::atomic<bool> uploadPending{false};
    std::atomic<bool> exchangeRoles{false};
    std::atomic<uint64_t> uploads_{0}, draws_{0}, rested_{0};
    // The picture at rest (GUI thread): a new frame equal to the last one
    // uploaded (`lastFrame`, known once a frame is) is not drawn when both
    // textures hold that frame (`settled`: the interlace mix with the
    // previous frame is over, or the interlace at 1 gives that frame no
    // weight), the screen shows the running machine's picture of them
    // (`shownPicture`), and no setting moves with time.
    std::vector<uint32_t> lastFrame;
    bool frameKnown = false, settled = false, shownPicture = false;
    std::atomic<double> drawNs_{0};
    uint64_t drawStart = 0;

    // Keyboard: the modifier word last reported and the one held now, and
    // the ordinary keys held (released if the view loses the focus).
    std::atomic<uint32_t> lastFlags{0};
    uint32_t heldFlags = 0;
    std::set<uint8_t> heldKeys;

    std::function<void(const zphException &)> onSetupError;
    std::function<bool(const QKeyEvent &)> windowKeys;
    QMetaObject::Connection contextGoing;
};
