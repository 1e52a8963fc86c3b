// The debugger panel of a booted 48K on the offscreen platform, its console
// typed into with key events.
#pragma once

#include <gtest/gtest.h>

#include <QLayout>
#include <QTest>

#include <memory>

#include "debugger/zphConsoleView.h"
#include "debugger/zphDebugViewController.h"
#include "debugger_test_support.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"

struct TypedConsole : ::testing::Test {
    void SetUp() override {
        ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
        zphSetRomFolder(zphtest::sharedFile("roms").string());
        machine = zphCreateMachine("zphZXSpectrum48k");
        machine->setRunning(true);
        for (int i = 0; i < 100; ++i) machine->doFrame(false);
        panel = std::make_unique<zphDebugViewController>(sink);
        panel->view()->resize(768, 576);
        panel->setMachine(machine);
        panel->view()->show();
        panel->view()->layout()->activate();
    }
    void type(const QString &line, bool enter = true) {
        QTest::keyClicks(panel->consoleView, line);
        if (enter) QTest::keyClick(panel->consoleView, Qt::Key_Return);
    }
    QString console() const { return panel->consoleView->toPlainText(); }
    // The output of the last line typed: between its echo and the prompt.
    QString answer(const QString &line) const {
        const QString text = console();
        const qsizetype at = text.lastIndexOf("> " + line + "\n");
        if (at < 0) return {};
        const qsizetype from = at + 3 + line.size();
        return text.mid(from, text.lastIndexOf("\n> ") - from);
    }

    std::shared_ptr<zphRecordingSink> sink = std::make_shared<zphRecordingSink>();
    std::shared_ptr<zphMachineProtocol> machine;
    std::unique_ptr<zphDebugViewController> panel;
};
