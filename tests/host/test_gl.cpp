// The GL kit, the shaders and the emulation view on a real GL context (Mesa
// under Xvfb). Skips when there is no display or no OpenGL 2.1.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <filesystem>
#include <memory>

#include "booted_machine.h"
#include "shared_data.h"
#include "host/audio/zphAudioEngine.h"
#include "platform/zphException.h"
#include "host/gl/zphGLFloatTexture.h"
#include "host/gl/zphGLProgram.h"
#include "host/gl/zphGLTexture.h"
#include "host/zphMainView.h"
#include "host/gl/zphMatrix.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "platform/zphSerialQueue.h"
#include "host/shaders/zphShaders.h"
#include "misc/zphTripleBuffer.h"
#include "spectrum/zphMachineProtocol.h"
#include "patience.h"

// Draws into a real OpenGL context and checks the pixels, uniform tables and exceptions that come
// back. The kit and shader tests build a GLHarness, which binds an offscreen framebuffer, then set
// a program, its textures and uniforms, draw one quad and read the image; programs and textures
// are used only while the harness keeps its context current. ViewFixture takes the whole path
// instead: the audio engine feeds a booted machine's frames to the view, and the test waits on the
// view's counters before grabbing a picture. Machine state is changed there through the serial
// queue that was given to the engine. The last test breaks a shader on purpose and follows the
// error to the event loop's exit code.
extern bool zphTestHasDisplay;

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in a
// test body; in a helper function it would only leave the helper. The do/while makes it one
// statement that takes a semicolon.
#define ZPH_REQUIRE_DISPLAY()                                                                        \
    do {                                                                                             \
        if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";       \
    } while (0)

std::filesystem::path screenshotDir() {
    std::filesystem::path dir = ZPH_SCREENSHOT_DIR;
    // Does nothing when the directory is already there, so each save can call this.
    std::filesystem::create_directories(dir);
    return dir;
}

// A GL 2.1 context current on an offscreen surface, drawing into an FBO.
struct GLHarness {
    // Members go in reverse order, so the context is destroyed before the surface it was current
    // on.
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    // A constructor cannot skip a test, so failure is left here for ZPH_REQUIRE_GL to read. While
    // it is false, fbo is null and image() must not be called.
    bool ok = false;

    GLHarness(int w, int h) {
        QSurfaceFormat format;
        // GL_QUADS, vertex arrays in client memory and shaders with varying and gl_FragColor need
        // the old pipeline, which a core profile drops.
        format.setVersion(2, 1);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        context.setFormat(format);
        surface.setFormat(format);
        surface.create();
        // The framebuffer object below can only be made with a current context, so both steps must
        // succeed first.
        if (!context.create() || !context.makeCurrent(&surface)) return;
        fbo = std::make_unique<QOpenGLFramebufferObject>(w, h);
        fbo->bind();
        // Binding a framebuffer object leaves the viewport alone. With it at w by h, an
        // orthoFromRect of the same size makes one unit one pixel.
        context.functions()->glViewport(0, 0, w, h);
        ok = true;
    }
    ~GLHarness() {
        // The framebuffer object frees its GL names through the context, so it goes while that is
        // still current.
        fbo.reset();
        context.doneCurrent();
    }
    QOpenGLFunctions *gl() { return context.functions(); }
    // One quad over the whole target, with the view's corner order.
    void quad(float w, float h) {
        // Corner (0, 0) gets texture coordinate (0, 1) and corner (0, h) gets (0, 0). The
        // projection puts y = 0 at the bottom, so texture row 0 lands at the top.
        const float tcs[8] = {0, 1, 1, 1, 1, 0, 0, 0};
        const float pos[8] = {0, 0, w, 0, w, h, 0, h};
        // Slots 0 and 1 match the order of {"pos", "tc"} given to the programs. No buffer is
        // bound, so GL reads these local arrays directly, during glDrawArrays and before they go
        // out of scope.
        gl()->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, pos);
        gl()->glEnableVertexAttribArray(0);
        gl()->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, tcs);
        gl()->glEnableVertexAttribArray(1);
        gl()->glDrawArrays(GL_QUADS, 0, 4);
    }
    // The flip turns GL's bottom-up rows over, so row 0 of the image is the top of the picture and
    // pixel(x, y) lines up with texture row y.
    QImage image() { return fbo->toImage(true).convertToFormat(QImage::Format_RGBA8888); }
};

#define ZPH_REQUIRE_GL(harness)                                                 \
    do {                                                                        \
        ZPH_REQUIRE_DISPLAY();                                                  \
        if (!(harness).ok) GTEST_SKIP() << "no display or OpenGL 2.1 context";  \
    } while (0)

const char *kPassTexture = R"(
uniform sampler2D t;
varying vec2 tex0;
void main() { gl_FragColor = vec4(texture2D(t, tex0).x / 4.0, 0.0, 0.0, 1.0); }
)";

}  // namespace

TEST(GLKit, OrthoFromRectMapsTheCornersToClipSpace) {
    // The rectangle starts at (10, 20), yet (0, 0) is expected at -1 and (640, 480) at 1: only the
    // size counts for x and y, and the origin does not shift the result.
    const zphMatrix m = zphMatrix::orthoFromRect({10, 20, 640, 480});
    auto a = m.apply(0, 0), b = m.apply(640, 480);
    EXPECT_FLOAT_EQ(a[0], -1);
    EXPECT_FLOAT_EQ(a[1], -1);
    EXPECT_FLOAT_EQ(b[0], 1);
    EXPECT_FLOAT_EQ(b[1], 1);
    EXPECT_FLOAT_EQ(m[10], 2.0f / 2000.0f) << "element 10 is positive";
}

TEST(GLKit, CompileAndLinkFailuresRaiseTheirExceptionsAtFirstUse) {
    GLHarness gl(16, 16);
    ZPH_REQUIRE_GL(gl);
    // Assigning an int to a vec4 is a type error in GLSL, so this text cannot compile.
    auto broken = zphGLProgram::newWithVertexShader(zphShader_normalVS, "void main() { gl_FragColor = 1; }",
                                                    {"pos", "tc"});
    EXPECT_FALSE(broken->compiled()) << "nothing happens at creation";
    try {
        broken->use();
        // Reached only if use() returned. FAIL records the failure and leaves the test, so the
        // checks in the handler cannot be passed over unnoticed.
        FAIL() << "no exception";
    } catch (const zphException &e) {
        EXPECT_EQ(e.name(), "Compile Shader Exception");
        EXPECT_NE(e.reason().find("Error compiling shader:\n"), std::string::npos);
        EXPECT_NE(e.reason().find("gl_FragColor = 1;"), std::string::npos) << "the source follows the log";
    }
    // Both stages compile on their own. The type of tex0, vec3 here against the vertex shader's
    // vec2, is only compared at linking, which is how the second exception is reached.
    auto mismatch = zphGLProgram::newWithVertexShader(
        zphShader_normalVS, "varying vec3 tex0; void main() { gl_FragColor = vec4(tex0, 1.0); }", {"pos", "tc"});
    try {
        mismatch->use();
        FAIL() << "no exception";
    } catch (const zphException &e) {
        EXPECT_EQ(e.name(), "Link Program Exception");
        // rfind from position 0 can match only at the very start, so 0 means the reason begins
        // with this text.
        EXPECT_EQ(e.reason().rfind("Error linking program:\n", 0), 0u);
    }
}

TEST(GLKit, UniformsAreCachedUndeclaredOnesAsMinusOne) {
    GLHarness gl(16, 16);
    ZPH_REQUIRE_GL(gl);
    auto program = zphGLProgram::newWithVertexShader(zphShader_normalVS, zphShader_normalFS, {"pos", "tc"});
    program->use();
    EXPECT_EQ(program->attributes().at("pos"), 0);
    EXPECT_EQ(program->attributes().at("tc"), 1);
    // GL gives an undeclared name the location -1 and ignores a uniform set there without raising
    // an error, which is why glGetError is still clean at the end.
    program->uniformFloat(0.5f, "noSuchUniform");
    program->uniformFloat(0.5f, "saturation");
    EXPECT_EQ(program->uniformsNames().at("noSuchUniform"), -1);
    EXPECT_GE(program->uniformsNames().at("saturation"), 0);
    // The second call with the same name must find the stored -1: the table keeps two entries, not
    // three.
    program->uniformFloat(0.7f, "noSuchUniform");
    EXPECT_EQ(program->uniformsNames().size(), 2u);
    EXPECT_EQ(gl.gl()->glGetError(), GLenum(GL_NO_ERROR));
    program->destroy();
}

TEST(GLKit, AFloatTextureKeepsValuesAboveOne) {
    GLHarness gl(8, 8);
    ZPH_REQUIRE_GL(gl);
    auto program = zphGLProgram::newWithVertexShader(zphShader_normalVS, kPassTexture, {"pos", "tc"});
    program->use();
    auto texture = zphGLFloatTexture::initWithWidth(1, 5);
    // With five equal values it does not matter which texel is sampled or how the texture is
    // filtered.
    const float values[5] = {2, 2, 2, 2, 2};
    texture->update(values);
    texture->use(0);
    // The unit given to the sampler has to be the one the texture was bound to with use(0).
    program->uniformTextureUnit(0, "t");
    program->uniformMatrix(zphMatrix::orthoFromRect({0, 0, 8, 8}), "pm");
    gl.quad(8, 8);
    const QImage image = gl.image();
    // 2.0 / 4 is 0.5, and 0.5 * 255 = 127.5 may round either way, hence the tolerance of 1. A
    // texture clamped to 1.0 would give about 64.
    EXPECT_NEAR(qRed(image.pixel(4, 4)), 128, 1) << "2.0 / 4 is half scale";
    texture->destroy();
    program->destroy();
}

// The CRT text with a test card as the current frame and another as the
// previous one, at the frame's own size.
TEST(Shaders, CrtIdentityInterlaceAndContrastCases) {
    GLHarness gl(384, 288);
    ZPH_REQUIRE_GL(gl);
    std::vector<uint32_t> current(384 * 288), previous(384 * 288);
    for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 384; ++x) {
            // Red sits in the low byte and rises with x, green rises with y, blue is fixed. The
            // last pixel (383, 287) is 0xFF40FFFF, so a mirrored or upside-down picture shows up
            // as wrong colours.
            current[size_t(y * 384 + x)] = 0xFF000000u | uint32_t(x * 255 / 383) | uint32_t(y * 255 / 287) << 8 | 0x40u << 16;
            previous[size_t(y * 384 + x)] = 0xFF204080u;
        }
    auto sam = zphGLTexture::initWithWidth(384, 288), prev = zphGLTexture::initWithWidth(384, 288);
    sam->update(current.data());
    prev->update(previous.data());
    auto mask = zphGLFloatTexture::initWithWidth(1, 5);
    // Mask values above one would brighten the picture if they were applied. The cases set
    // scanlines to 0, and the identity case then expects the card unchanged.
    const float m[5] = {2.0f, 2.0f, 1.1f, 1.0f, 1.0f};
    mask->update(m);
    mask->linear();
    mask->repeat();
    auto crt = zphGLProgram::newWithVertexShader(zphShader_normalVS, zphShader_crtFS, {"pos", "tc"});

    struct Case {
        const char *name;
        float interlaced, contrast, brightness;
        // Gets a pixel position and returns the colour wanted there, with red in the low byte as
        // in the test card.
        std::function<uint32_t(int, int)> expected;  // RGB
    };
    auto rgb = [](uint32_t px) { return px & 0xFFFFFFu; };
    // In the third case contrast 0 leaves 0.5 whatever the input, and brightness adds 0.1: 0.6 *
    // 255 = 153, which is 0x99 in each channel.
    const Case cases[] = {
        {"identity", 1, 1, 0, [&](int x, int y) { return rgb(current[size_t(y * 384 + x)]); }},
        {"interlaced 0 shows the previous frame", 0, 1, 0, [&](int, int) { return rgb(previous[0]); }},
        {"contrast 0 gives mid-grey plus brightness", 1, 0, 0.1f, [](int, int) { return 0x999999u; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // GL sets uniforms on the program in use, so this comes before them; the first pass also
        // compiles and links it.
        crt->use();
        crt->uniformMatrix(zphMatrix::orthoFromRect({0, 0, 384, 288}), "pm");
        sam->use(0);
        crt->uniformTextureUnit(0, "sam");
        prev->use(1);
        crt->uniformTextureUnit(1, "previous");
        mask->use(2);
        crt->uniformTextureUnit(2, "scanMask");
        // These effects are turned off by name, since any of them left on could move or recolour
        // pixels and hide what the case tests.
        for (const char *name : {"noise", "offset", "blur", "ghostIntensity", "scanlines", "time", "seed"})
            crt->uniformFloat(0, name);
        crt->uniformFloat(1, "saturation");
        crt->uniformFloat(c.contrast, "contrast");
        crt->uniformFloat(c.brightness, "brightness");
        crt->uniformFloat(c.interlaced, "interlaced");
        crt->uniformVec2X(0, 0, "ghostOffset");
        // Screen and picture size both equal the frame, so one output pixel falls on one texel and
        // no scaling blurs the comparison.
        crt->uniformVec2X(384, 288, "screen");
        crt->uniformVec2X(384, 288, "size");
        gl.gl()->glActiveTexture(GL_TEXTURE0);
        gl.quad(384, 288);
        const QImage image = gl.image();
        // Keeps the largest channel error over a grid of 42 rows by 77 columns, so a bad shader
        // gives one failure per case rather than thousands.
        int worst = 0;
        for (int y = 0; y < 288; y += 7)
            for (int x = 0; x < 384; x += 5) {
                // The quad puts texture row 0 at the top of the picture.
                const QRgb got = image.pixel(x, y);
                const uint32_t want = c.expected(x, y);
                worst = std::max({worst, std::abs(qRed(got) - int(want & 0xFF)),
                                  std::abs(qGreen(got) - int(want >> 8 & 0xFF)),
                                  std::abs(qBlue(got) - int(want >> 16 & 0xFF))});
            }
        EXPECT_LE(worst, 1);
    }
    crt->destroy();
}

TEST(Shaders, AllSixLinkUnderMesa) {
    GLHarness gl(16, 16);
    ZPH_REQUIRE_GL(gl);
    for (const char *fs : {zphShader_crtFS, zphShader_paused, zphShader_whiteNoise, zphShader_normalFS,
                           zphShader_plasma, zphShader_overlayFS}) {
        auto program = zphGLProgram::newWithVertexShader(zphShader_normalVS, fs, {"pos", "tc"});
        // Creation compiles nothing, so use() is what makes the driver build the shader pair.
        EXPECT_NO_THROW(program->use());
        EXPECT_TRUE(program->compiled());
        program->destroy();
    }
}

namespace {

// A window with the view filling it, a 48K with the real ROM booted, and the
// audio engine (null sink) running its frames.
struct ViewFixture : ::testing::Test {
    void SetUp() override {
        ZPH_ASSERT_SET_UP(zphtest::bootShown48k(machine));
        window = zphtest::viewWindow(machine, 768, 576, view);
        // Replaces the default handler, which would show a message box and end the event loop; the
        // test body checks that the name stayed empty.
        view->setOnSetupError([this](const zphException &e) { setupError = e.name(); });
        queue = std::make_shared<zphSerialQueue>("WarpQueue");
        engine = zphAudioEngine::create();
        engine->setMainView(view->producer());
        engine->setup(queue, zphAudioOutput::Kind::nullSink);
        window->show();
        // A skip here also skips the test body, but TearDown still runs and stops the engine
        // already set up.
        if (!QTest::qWaitForWindowExposed(window.get(), zphtest::kPatience))
            GTEST_SKIP() << "the window was never shown";
        view->run(true);
        engine->play();
    }
    void TearDown() override {
        // The engine is null when set-up stopped before creating it.
        if (engine) {
            engine->stop();
            // The queue is serial, so an empty block run with sync returns only after the work
            // queued before it has finished.
            queue->sync([] {});
            // The engine lets go of the view's producer before the window, and the view in it, are
            // destroyed.
            engine->setMainView(nullptr);
        }
        window.reset();
        engine.reset();
        queue.reset();
    }
    static bool waitFor(const std::function<bool()> &condition) { return zphtest::waitFor(condition); }
    QImage grab() { return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }
    void save(const QImage &image, const char *name) {
        const auto path = screenshotDir() / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
        std::printf("saved %s\n", path.c_str());
    }
    // Averages one channel over every third pixel both ways: 0 is red, 1 green, anything else
    // blue.
    static double mean(const QImage &image, int channel) {
        double sum = 0;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) {
                const QRgb p = image.pixel(x, y);
                sum += channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p);
            }
        // Adding 2 rounds the sample counts up to match the loops: 576 rows give 578 / 3 = 192,
        // and 768 columns give 256.
        return sum / ((image.height() + 2) / 3 * ((image.width() + 2) / 3));
    }

    std::shared_ptr<zphMachineProtocol> machine;
    std::unique_ptr<QWidget> window;
    // Filled in by viewWindow and not deleted here; it is not to be used once the window is reset.
    zphMainView *view = nullptr;
    std::shared_ptr<zphSerialQueue> queue;
    std::shared_ptr<zphAudioEngine> engine;
    std::string setupError;
};

}  // namespace

TEST_F(ViewFixture, BootedScreenPausedPictureAndWhiteNoise) {
    // Picture preset 3 with overscan preset 4 (a new machine's settings).
    view->setInterlaced(0.6);
    view->setSaturation(0.8);
    view->setContrast(1.0);
    view->setBrightness(0);
    view->setScanlines(0.15);
    view->setOverscan(0.35);
    ASSERT_TRUE(waitFor([&] { return view->taken() >= 10; })) << "frames reach the view";
    EXPECT_TRUE(setupError.empty()) << setupError;
    EXPECT_TRUE(view->isInit());
    const QImage running = grab();
    save(running, "view_crt_booted.png");
    // The copyright line is dark ink on the light paper near the bottom of
    // the screen area; the paper fills most of the picture.
    EXPECT_GT(mean(running, 0), 100) << "light paper";
    int darkInBottomRows = 0;
    // Rows 432 to 503 of 576 and columns 100 to 667, clear of the left and right edges.
    for (int y = 576 * 3 / 4; y < 576 * 7 / 8; ++y)
        for (int x = 100; x < 668; ++x) darkInBottomRows += qGray(running.pixel(x, y)) < 60;
    EXPECT_GT(darkInBottomRows, 200) << "the copyright message";

    // sync waits for the block, so the pause is in force before the counters are read.
    queue->sync([&] { machine->setPaused(true); });
    const uint64_t uploadsAtPause = view->uploads();
    const uint64_t draws = view->draws();
    ASSERT_TRUE(waitFor([&] { return view->draws() > draws + 5; }));
    // The one extra upload allows for a frame handed over before the pause and not yet taken up by
    // the view.
    EXPECT_LE(view->uploads(), uploadsAtPause + 1) << "no uploads while paused";
    const QImage paused = grab();
    save(paused, "view_paused.png");
    EXPECT_GE(mean(paused, 0), mean(paused, 1)) << "sepia: red over green";
    EXPECT_GE(mean(paused, 1), mean(paused, 2)) << "sepia: green over blue";
    EXPECT_LT(mean(paused, 0) + mean(paused, 1) + mean(paused, 2),
              mean(running, 0) + mean(running, 1) + mean(running, 2))
        << "darker than the running picture";

    // Both changes go in one block, so no other work on the queue can run between them and see the
    // machine unpaused and still running.
    queue->sync([&] {
        machine->setPaused(false);
        machine->setRunning(false);
    });
    const uint64_t before = view->draws();
    // Waiting for fresh draws keeps the grab from showing the paused picture.
    ASSERT_TRUE(waitFor([&] { return view->draws() > before + 3; }));
    const QImage noise1 = grab();
    const uint64_t drawn = view->draws();
    ASSERT_TRUE(waitFor([&] { return view->draws() > drawn + 2; }));
    const QImage noise2 = grab();
    save(noise1, "view_noise_1.png");
    save(noise2, "view_noise_2.png");
    EXPECT_NE(noise1, noise2) << "the noise moves";
    EXPECT_NEAR(mean(noise1, 0), 127, 30);
    // Exact comparison works because both sums are whole numbers over the same pixels, divided by
    // the same count.
    EXPECT_EQ(mean(noise1, 0), mean(noise1, 2)) << "grey";
}

TEST(MainViewSetup, ABrokenShaderFailsAtSetUpAndEndsTheEventLoopWithAnError) {
    ZPH_REQUIRE_DISPLAY();
    auto window = std::make_unique<QWidget>();
    window->resize(320, 240);
    // The window is the parent and deletes the view, so there is no delete here.
    auto *view = new zphMainView(window.get());
    view->setGeometry(0, 0, 320, 240);
    view->setCrtShader("void main() { gl_FragColor = undeclared; }");
    // The default handler prints the error, shows it in a message box on a
    // display, and ends the event loop with 1 once the box is dismissed (as
    // a user does, with its button).
    bool boxShown = false;
    QTimer dismiss;
    // The message box runs its own nested event loop, in which timers still fire, so polling from
    // a timer can reach it while exec() below has not returned.
    QObject::connect(&dismiss, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->buttons().isEmpty() || !box->isVisible()) return;
        boxShown = true;
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
    });
    dismiss.start(10);
    // Showing the window triggers set-up, and exit() has no effect before exec() has started, so
    // the show is put off until the loop runs.
    QTimer::singleShot(0, window.get(), [&] { window->show(); });
    QTimer::singleShot(zphtest::kPatience, qApp, [] { QCoreApplication::exit(0); });  // only if it never fails
    const int code = QCoreApplication::exec();
    dismiss.stop();
    // The fallback timer exits with 0, so 1 can be told from a set-up that never reported its
    // error.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(boxShown, QGuiApplication::platformName() != QLatin1String("offscreen")) << "the error told on a display";
    EXPECT_FALSE(view->isInit());
    window.reset();  // freeing after a failed set-up does not crash
}
