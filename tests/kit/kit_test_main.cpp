// main for the widget kit tests: the offscreen platform, interface time
// scaled down so that fades finish quickly, one QApplication for the run.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZEPHYRINE_UI_TIME_SCALE", "0.05", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // effects play into nothing
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
