// A debugger console over a real machine, without any window: the script
// host as the panel makes it, the machine bound into it, the dispatcher, and
// a file chooser that answers from a queue. Output comes back as tagged text:
// "{colour}" wherever the colour changes, colours by their palette names.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "debugger/zphCommandDispatcher.h"
#include "debugger/zphMachineBinding.h"
#include "debugger_test_support.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"

struct zphConsoleRig {
    std::shared_ptr<zphRecordingSink> sink = std::make_shared<zphRecordingSink>();
    std::shared_ptr<zphScriptHost> host = std::make_shared<zphScriptHost>(sink);
    std::shared_ptr<zphMachineProtocol> machine;
    std::shared_ptr<zphCommandDispatcher> dispatcher;
    // The chooser's answers, in order ("" cancels), and the types it was asked for.
    std::deque<std::string> choices;
    std::vector<std::vector<std::string>> asked;
    std::vector<zphCommandOutput> late;  // what reached the console after its line
    std::vector<std::pair<std::string, std::array<int, 3>>> palette;

    explicit zphConsoleRig(const std::string &model, int frames = 0) {
        std::srand(1);
        zphSetRomFolder(zphtest::sharedFile("roms").string());
        machine = zphCreateMachine(model);
        machine->setRunning(true);
        for (int i = 0; i < frames; ++i) machine->doFrame(false);
        dispatcher = std::make_shared<zphCommandDispatcher>(machine);
        dispatcher->setFileChooser([this](const std::vector<std::string> &types, auto done) {
            asked.push_back(types);
            std::string path = choices.empty() ? "" : choices.front();
            if (!choices.empty()) choices.pop_front();
            done(path.empty() ? nullptr : &path);
        });
        dispatcher->setConsole([this](const zphCommandOutput &out) { late.push_back(out); });
        host->run("dis=require('code.disassembler')");
        host->run("dispatcher=require('zph.dispatcher')");
        zphLuaInit(*host, *machine);
        host->reportErrors();
        // Colour names by their components, from the framework's table.
        zphLuaStack stack(host->state());
        host->callLua("local c = require('kel.color').colors\n"
                      "local out = {}\n"
                      "for _, n in ipairs({'white','red','orange','lime','yellow','moccasin','lightCyan','paleGreen',\n"
                      "  'cyan','darkSeaGreen','fireBrick','aquamarine','darkViolet'}) do\n"
                      "  local r, g, b = c[n]():rgb(); out[#out + 1] = string.format('%s %d %d %d', n, r, g, b)\n"
                      "end\n"
                      "return table.concat(out, '\\n')");
        std::istringstream lines(luaString(host->state(), -1));
        std::string name;
        int r, g, b;
        while (lines >> name >> r >> g >> b) palette.push_back({name, {r, g, b}});
    }

    std::string colourName(const zphCommandRun &run) const {
        const int c[3] = {int(std::lround(run.r * 255)), int(std::lround(run.g * 255)), int(std::lround(run.b * 255))};
        for (const auto &[name, rgb] : palette)
            if (rgb[0] == c[0] && rgb[1] == c[1] && rgb[2] == c[2]) return name;
        return "rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
    }

    std::string tagged(const zphCommandOutput &out) const {
        std::string text, colour;
        for (const zphCommandRun &run : out) {
            const std::string name = colourName(run);
            if (name != colour) text += "{" + name + "}";
            colour = name;
            text += run.text;
        }
        return text;
    }

    // One console line: its output tagged (nothing when it waits for a file),
    // then any alerts it raised, each as "{ALERT title/button} message\n".
    // The script stack is back where it was.
    std::string line(const std::string &text) {
        const int top = lua_gettop(host->state());
        const std::optional<zphCommandOutput> out = dispatcher->doCmd(text, host);
        EXPECT_EQ(lua_gettop(host->state()), top) << text;
        std::string result = out ? tagged(*out) : std::string("{waits for a file}");
        for (const zphCommandOutput &o : late) result += "{late}" + tagged(o);
        late.clear();
        for (const zphAlert &a : sink->alerts) result += "{ALERT " + a.title + "/" + a.button + "} " + a.message + "\n";
        sink->alerts.clear();
        return result;
    }
};
