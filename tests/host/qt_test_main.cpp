// main for the Qt tests: one QApplication for the whole run. The key tests
// use the offscreen platform; the GL tests need a display (they run under
// xvfb-run) and skip without one.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>

bool zphTestHasDisplay = false;

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef ZPH_TEST_OFFSCREEN
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zphTestHasDisplay = false;
#else
    const char *display = std::getenv("DISPLAY");
    zphTestHasDisplay = display && *display;
    if (!zphTestHasDisplay) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else setenv("QT_QPA_PLATFORM", "xcb", 1);
#endif
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
