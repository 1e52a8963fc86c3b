#include "zphApplication.h"

#include <QFont>
#include <QSettings>
#include <QSurfaceFormat>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/zphStartupClock.h"

void zphApplication::prepare() {
    // Mesa's software rasteriser starts a thread per core and wakes every
    // one of them for each draw: at the window's size four draw its frames
    // in time at a fraction of the processor time of all. A user's own
    // LP_NUM_THREADS stands; hardware drivers never read it.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    setenv("LP_NUM_THREADS", std::to_string(std::min(4u, cores)).c_str(), 0);
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(16);
    format.setSwapInterval(1);
    QSurfaceFormat::setDefaultFormat(format);
    // No context shared by all (Qt::AA_ShareOpenGLContexts): Qt would make
    // it with the application object, loading the GL driver before any
    // window, and it cost a tenth of the main thread's work to the first
    // frame on its own. Each picture and GL widget frees and remakes its
    // objects when its context changes.
}

zphApplication::zphApplication(int &argc, char **argv) : QApplication(argc, argv) {
    setApplicationName("Zephyrine");
    setApplicationVersion("0.1");
    setDesktopFileName("zephyrine");
    // The interface files ask for Verdana; DejaVu Sans is the free face of
    // the same build that Debian installs.
    QFont::insertSubstitution("Verdana", "DejaVu Sans");
    // The program keeps no settings: what Qt itself would store (the file
    // dialog's last folder) goes nowhere rather than into the user's
    // configuration folder.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, "/dev/null/zephyrine-keeps-no-settings");
    zphSetApplicationResponder(this);
}

zphApplication::~zphApplication() { zphSetApplicationResponder(nullptr); }

void zphApplication::setActionHandler(std::function<bool(const std::string &, QObject *, bool)> handler) {
    actionHandler = std::move(handler);
}

bool zphApplication::respondsTo(const std::string &action) const {
    return actionHandler && actionHandler(action, nullptr, false);
}

void zphApplication::perform(const std::string &action, QObject *sender) {
    if (actionHandler) actionHandler(action, sender, true);
}

int zphApplicationMain(int argc, char **argv,
                       const std::function<std::shared_ptr<void>(zphApplication &)> &didFinishLaunching) {
    zphApplication::prepare();
    zphApplication app(argc, argv);
    zphStartupClock::mark("application");
    std::shared_ptr<void> launched;
    QTimer::singleShot(0, &app, [&] { launched = didFinishLaunching(app); });
    const int code = app.exec();
    launched.reset();
    return code;
}
