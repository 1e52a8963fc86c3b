// main for the machine window tests: a display when there is one (the
// emulation view needs OpenGL; with_display.sh starts Xvfb), interface time
// scaled down, the sound through SDL's dummy driver.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "platform/ui/zphApplication.h"

bool zphTestHasDisplay = false;

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char *display = std::getenv("DISPLAY");
    zphTestHasDisplay = display && *display;
    setenv("QT_QPA_PLATFORM", zphTestHasDisplay ? "xcb" : "offscreen", 1);
    setenv("ZEPHYRINE_UI_TIME_SCALE", "0.1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    zphApplication::prepare();
    zphApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
