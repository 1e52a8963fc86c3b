// The +3 with disks in the tests: a machine at "+3 BASIC", lines typed as
// text, disks in drive A, the saves the machine reports.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpm_directory.h"
#include "media/disk/zphDskDecoder.h"
#include "shared_data.h"
#include "zph-run/zphHeadlessRunner.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphMachineProtocol.h"
#include "temp_folder.h"

namespace zphtest {

// The keys that type `text` in the 128K editor: lower-case letters and
// digits as they are, capitals with CAPS SHIFT, '"' ':' '+' ',' with SYMBOL
// SHIFT, '\n' ENTER.
inline std::string spell(const std::string &text) {
    std::string keys;
    for (char c : text) {
        std::string key;
        if (c >= 'a' && c <= 'z') key = std::string(1, char(c - 'a' + 'A'));
        else if (c >= 'A' && c <= 'Z') key = std::string("CS+") + c;
        else if (c >= '0' && c <= '9') key = std::string(1, c);
        else if (c == ' ') key = "SPACE";
        else if (c == '\n') key = "ENTER";
        else if (c == '"') key = "SS+P";
        else if (c == ':') key = "SS+Z";
        else if (c == '+') key = "SS+K";
        else if (c == ',') key = "SS+N";
        else ADD_FAILURE() << "no key for '" << c << "'";
        keys += (keys.empty() ? "" : " ") + key;
    }
    return keys;
}

// Every save the machine reported, with the frame it ran in.
struct SaveRecord {
    uint32_t unit;
    std::string path;
    bool ok;
    uint64_t frame;
};

class Plus3 {
public:
    explicit Plus3(const std::string &model = "zphZXSpectrumPlus3") : runner_(create(model)) {
        machine()->setDiskSaveObserver([this](uint32_t unit, const std::string &path, bool ok) {
            saves.push_back({unit, path, ok, runner_.frames()});
        });
    }
    ~Plus3() { machine()->setDiskSaveObserver(nullptr); }

    zphMachineProtocol *machine() { return runner_.machine().get(); }
    zphHeadlessRunner &runner() { return runner_; }

    // Drive A is units 0 and 2.
    void insertA(std::shared_ptr<zphDskDecoder> disk) {
        machine()->insertDisk(disk, 0);
        machine()->insertDisk(disk, 2);
    }

    // From power-on to the editor of "+3 BASIC" (the second entry of the menu).
    bool toBasic() {
        if (!runner_.runUntilText("+3 BASIC", 600, true)) return false;
        frames(50);
        runner_.queueKeys("CS+6 ENTER", runner_.frames());
        frames(100);
        return true;
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) runner_.runFrame(true);
    }

    // Types the keys and lets the machine run `settle` frames more.
    void type(const std::string &text, int settle = 25) {
        runner_.queueKeys(spell(text), runner_.frames());
        while (runner_.keysPending()) runner_.runFrame(true);
        frames(settle);
    }
    // A line for the editor. The key that clears the last report starts a
    // pause in which the editor drops keys, so an ENTER (nothing on an empty
    // line) clears it first.
    void line(const std::string &text, int settle = 25) {
        type("\n", 50);
        type(text, settle);
    }

    bool waitFor(const std::string &text, int maxFrames) { return runner_.runUntilText(text, maxFrames, true); }
    std::string screen() { return runner_.screenText(); }

    std::vector<SaveRecord> saves;

private:
    static std::shared_ptr<zphMachineProtocol> create(const std::string &model) {
        zphSetRomFolder(sharedFile("roms").string());
        return zphCreateMachine(model);
    }
    zphHeadlessRunner runner_;
};

}  // namespace zphtest
