// The script host: modules come from the program only, LPeg and re work,
// errors reach the "ERROR" alert with the stack balanced and the state
// usable, and the alert waits until the machine's monitor is released.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "temp_folder.h"
#include "debugger_test_support.h"
#include "zph_lua_modules_manifest.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"

TEST(ScriptHost, EveryModuleOfTheManifestLoadsInAFreshState) {
    for (const char *name : kzph_lua_modulesNames) {
        zphTestHost t;
        EXPECT_EQ(t.eval(std::string("require('") + name + "'); return 'loaded'"), "loaded") << name;
        EXPECT_TRUE(t.host.pendingErrors().empty()) << name << ": " << t.host.pendingErrors().front();
        EXPECT_EQ(lua_gettop(t.L()), 0);
    }
}

TEST(ScriptHost, NothingIsLoadedFromDisk) {
    // A decoy module and a decoy native module where the engine's search
    // paths from the environment would find them.
    const zphtest::TempFolder scratch("decoy");
    const std::filesystem::path &dir = scratch.path();
    std::filesystem::create_directories(dir / "zph");
    std::ofstream(dir / "zph" / "decoy.lua") << "return 'decoy'\n";
    std::ofstream(dir / "decoy.lua") << "return 'decoy'\n";
    std::ofstream(dir / "decoy.so") << "not a library\n";
    setenv("LUA_PATH", (dir.string() + "/?.lua;;").c_str(), 1);
    setenv("LUA_CPATH", (dir.string() + "/?.so;;").c_str(), 1);
    {
        zphTestHost t;
        EXPECT_EQ(t.eval("return package.path .. '|' .. package.cpath"), "|");
        for (const char *name : {"zph.decoy", "decoy"}) {
            EXPECT_FALSE(t.host.callLua(std::string("return require('") + name + "')")) << name;
            ASSERT_EQ(t.host.pendingErrors().size(), 1u);
            EXPECT_NE(t.host.pendingErrors()[0].find(std::string("module '") + name + "' not found"),
                      std::string::npos)
                << t.host.pendingErrors()[0];
            EXPECT_EQ(t.host.pendingErrors()[0].find(dir.string()), std::string::npos);
            t.host.reportErrors();
        }
        EXPECT_EQ(lua_gettop(t.L()), 0);
    }
    unsetenv("LUA_PATH");
    unsetenv("LUA_CPATH");
}

TEST(ScriptHost, LpegAndReParseTheConsoleGrammars) {
    zphTestHost t;
    EXPECT_EQ(t.eval("local c = require('re').compile('c<-%s* {[^%s]+} %s* {.*}')\n"
                     "local word, rest = c:match('  m  o1:0 2 ')\n"
                     "return word .. '|' .. rest"),
              "m|o1:0 2 ");
    EXPECT_EQ(t.eval("local lpeg = require('lpeg')\n"
                     "local hex = lpeg.P('0x') * lpeg.C(lpeg.R('09', 'af', 'AF')^1)\n"
                     "return tonumber(hex:match('0x4000'), 16) + (lpeg == package.loaded.lpeg and 1 or 0)"),
              "16385");
    EXPECT_EQ(t.eval("return require('re').gsub('a1b22', '%d+', '#')"), "a#b#");
    EXPECT_TRUE(t.host.pendingErrors().empty());
}

TEST(ScriptHost, ErrorsShowTheEngineMessageAndLeaveTheStateUsable) {
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"error('boom')", "[string \"error('boom')\"]:1: boom"},
        {"return 1 +", "[string \"return 1 +\"]:1: unexpected symbol near '<eof>'"},
        {"error({})", "(error object is a table value)"},
        {"require('no.such')", nullptr},
    };
    zphTestHost t;
    lua_pushinteger(t.L(), 7);  // something of the caller's on the stack
    for (const Case &c : cases) {
        EXPECT_FALSE(t.host.callLua(c.text)) << c.text;
        EXPECT_EQ(lua_gettop(t.L()), 1) << c.text;
        t.host.reportErrors();
        ASSERT_EQ(t.sink->alerts.size(), 1u) << c.text;
        const zphAlert &alert = t.sink->alerts.back();
        EXPECT_EQ(alert.title, "ERROR");
        EXPECT_EQ(alert.button, "Ok");
        if (c.message)
            EXPECT_EQ(alert.message, c.message);
        else
            EXPECT_NE(alert.message.find("module 'no.such' not found"), std::string::npos) << alert.message;
        t.sink->alerts.clear();
        // The state goes on: a call with several results leaves them above
        // what the caller had.
        {
            zphLuaStack stack(t.L());
            ASSERT_TRUE(t.host.callLua("return 1, 'two', 3"));
            EXPECT_EQ(stack.results(), 3);
            EXPECT_EQ(luaString(t.L(), stack.base() + 2), "two");
        }
        EXPECT_EQ(lua_gettop(t.L()), 1);
        EXPECT_EQ(lua_tointeger(t.L(), 1), 7);
    }
    EXPECT_TRUE(t.host.pendingErrors().empty());
}

TEST(ScriptHost, ModuleErrorsNameTheirSourceLine) {
    zphTestHost t;
    // A colour stream missing where a range error must be written.
    EXPECT_FALSE(t.host.callLua("local view = require('zph.architectures.zxspectrum.memory48k').new(nil)\n"
                                "view.selectMemory({ address = 0x8000, bank = { type = 'ram', value = 0 } }, nil)"));
    ASSERT_EQ(t.host.pendingErrors().size(), 1u);
    const std::string &message = t.host.pendingErrors()[0];
    EXPECT_EQ(message.rfind("src/debugger/lua/zph/architectures/zxspectrum/memory.lua:", 0), 0u) << message;
    EXPECT_NE(message.find("attempt to index local 'cs'"), std::string::npos) << message;
}

TEST(ScriptHost, TheAlertWaitsUntilTheMachineMonitorIsReleased) {
    auto machine = zphCreateMachine("zphZXSpectrum48k");
    ASSERT_TRUE(machine);
    zphTestHost t;
    bool monitorFree = false;
    t.sink->onAlert = [&] {
        // Another thread can take the monitor while the alert is up.
        monitorFree = std::async(std::launch::async, [&] {
                          const bool got = machine->monitor.try_lock();
                          if (got) machine->monitor.unlock();
                          return got;
                      }).get();
    };
    int before = lua_gettop(t.L());
    t.host.underMonitor(machine->monitor, [&] {
        EXPECT_TRUE(t.host.callLua("return 1, 2"));
        EXPECT_FALSE(t.host.callLua("local x = nil; return x.field"));
        EXPECT_TRUE(t.sink->alerts.empty());  // not while the monitor is held
    });
    ASSERT_EQ(t.sink->alerts.size(), 1u);
    EXPECT_TRUE(monitorFree);
    EXPECT_EQ(t.sink->alerts[0].title, "ERROR");
    EXPECT_NE(t.sink->alerts[0].message.find("attempt to index local 'x' (a nil value)"), std::string::npos);
    EXPECT_EQ(lua_gettop(t.L()), before);
    EXPECT_EQ(t.eval("return 6 * 7"), "42");
}
