// main for the panel tests: the current display when there is one (the
// pictures test runs under Xvfb through with_display.sh), else the offscreen
// platform; interface time scaled down; one QApplication for the run.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZEPHYRINE_UI_TIME_SCALE", "0.05", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
