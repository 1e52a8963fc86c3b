// main for the debugger panel tests: the offscreen platform unless another
// is asked for (QT_QPA_PLATFORM=xcb under Xvfb), one
// QApplication for the run.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
