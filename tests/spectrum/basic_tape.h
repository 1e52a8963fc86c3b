// Loading a BASIC program from a real tape through the ROM: boot, LOAD ""
// typed on the keyboard, the tape played into EAR until the loader is done,
// and RUN typed when the program did not start itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "media/tape/zphTapeDecoderProtocol.h"
#include "zph-run/zphHeadlessRunner.h"
#include "spectrum/zphZXSpectrum48k.h"

namespace zphtest {

inline ::testing::AssertionResult loadBasicTape(zphHeadlessRunner &runner, const std::filesystem::path &tape) {
    if (!runner.runUntilText("1982 Sinclair Research Ltd", 500, true))
        return ::testing::AssertionFailure() << "no copyright screen";
    if (!runner.insertTape(tape.string())) return ::testing::AssertionFailure() << "tape not inserted";
    if (!runner.queueKeys("J SS+P SS+P ENTER", runner.frames() + 5))
        return ::testing::AssertionFailure() << "keys not queued";
    // The program header names the program; loading ends in the editor
    // ("0 OK") unless the program starts itself.
    if (!runner.runUntilText("Program:", 1500, true))
        return ::testing::AssertionFailure() << "no program header:\n" << runner.screenText();
    bool stopped = false;
    for (int i = 0; i < 200 && !stopped; ++i) {
        for (int f = 0; f < 50; ++f) runner.runFrame(true);
        const std::string text = runner.screenText();
        if (text.find("Tape loading error") != std::string::npos)
            return ::testing::AssertionFailure() << text;
        stopped = text.find("0 OK") != std::string::npos || !runner.machine()->tapeDecoder()->decoder()->running;
    }
    if (!stopped) return ::testing::AssertionFailure() << "loading never ended:\n" << runner.screenText();
    if (runner.screenText().find("0 OK") != std::string::npos &&
        !runner.queueKeys("R ENTER", runner.frames() + 5))  // RUN
        return ::testing::AssertionFailure() << "keys not queued";
    return ::testing::AssertionSuccess();
}

}  // namespace zphtest
