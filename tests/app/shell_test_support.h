// Helpers of the shell's display tests: screenshots and the alert on show.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/zphMainView.h"
#include "temp_folder.h"

namespace zphtest {

// The window's picture (a machine window's with its picture) in the build
// tree's screenshots folder.
inline void saveShot(QWidget *window, const char *name) {
    const std::filesystem::path dir = ZPH_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(zphMainView::grabWindow(window).save(QString::fromStdString((dir / name).string())));
    std::printf("saved %s\n", (dir / name).c_str());
}

// The message box shown now, if any.
inline QMessageBox *shownAlert() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) return box;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Answers every alert on show, the ones an answer brings up included: each
// is closed and gone before the next is looked for.
inline void dismissAlerts() {
    while (QPointer<QMessageBox> box = shownAlert()) {
        box->done(0);
        if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 10000)) {
            ADD_FAILURE() << "an alert would not close";
            return;
        }
        QCoreApplication::processEvents();
    }
}

// A fresh user for the current test, as a new user starts the program: the
// test's own new folder with "home" in it as HOME, and "data" and "config"
// (not made) as the XDG data and configuration folders.
inline std::filesystem::path freshUser(const TempFolder &folder) {
    const std::filesystem::path &root = folder.path();
    std::filesystem::create_directories(root / "home");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    return root;
}

}  // namespace zphtest
