// The machine binding: the module each model binds, the record layouts the
// scripts declare against the emulator's, the bound record itself, and the
// command modules' registration order.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <sstream>

#include "debugger_test_support.h"
#include "debugger/zphMachineBinding.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphSpectrumRecord.h"
#include "forwarding_machine.h"

namespace {

using Layout = std::map<std::string, std::pair<size_t, size_t>>;  // offset, size

#define ZPH_FIELD(R, f) {#f, {offsetof(R, f), sizeof(R::f)}},
#define ZPH_COMMON(R)                                                                                 \
    ZPH_FIELD(R, border) ZPH_FIELD(R, bcol) ZPH_FIELD(R, bl) ZPH_FIELD(R, fg) ZPH_FIELD(R, bg)         \
    ZPH_FIELD(R, line) ZPH_FIELD(R, t) ZPH_FIELD(R, flash) ZPH_FIELD(R, T) ZPH_FIELD(R, M)             \
    ZPH_FIELD(R, frame) ZPH_FIELD(R, so) ZPH_FIELD(R, soundIndex) ZPH_FIELD(R, soc)                   \
    ZPH_FIELD(R, pixel) ZPH_FIELD(R, attr) ZPH_FIELD(R, pl) ZPH_FIELD(R, al) ZPH_FIELD(R, palette)    \
    ZPH_FIELD(R, keyboard) ZPH_FIELD(R, mic) ZPH_FIELD(R, ear) ZPH_FIELD(R, level)                    \
    ZPH_FIELD(R, joyState) ZPH_FIELD(R, cassetteT) ZPH_FIELD(R, cassetteDecoder)                      \
    ZPH_FIELD(R, audioBuffer) ZPH_FIELD(R, step) ZPH_FIELD(R, frameF) ZPH_FIELD(R, ram)               \
    ZPH_FIELD(R, rom) ZPH_FIELD(R, cpu) ZPH_FIELD(R, mixer) ZPH_FIELD(R, soundChannels)
#define ZPH_128(R) ZPH_FIELD(R, memory7f) ZPH_FIELD(R, aySelect) ZPH_FIELD(R, ay)

const std::map<std::string, Layout> &recordLayouts() {
    static const std::map<std::string, Layout> layouts = {
        {"spectrum", {ZPH_COMMON(_spectrum)}},
        {"spectrum128", {ZPH_COMMON(_spectrum128) ZPH_128(_spectrum128)}},
        {"spectrumPlus2A", {ZPH_COMMON(_spectrumPlus2A) ZPH_128(_spectrumPlus2A) ZPH_FIELD(_spectrumPlus2A, memory1f)}},
        {"spectrumPlus3",
         {ZPH_COMMON(_spectrumPlus3) ZPH_128(_spectrumPlus3) ZPH_FIELD(_spectrumPlus3, memory1f)
              ZPH_FIELD(_spectrumPlus3, upd765) ZPH_FIELD(_spectrumPlus3, motorSound)
                  ZPH_FIELD(_spectrumPlus3, motorLast) ZPH_FIELD(_spectrumPlus3, motor)
                      ZPH_FIELD(_spectrumPlus3, seekSound) ZPH_FIELD(_spectrumPlus3, seekLast)
                          ZPH_FIELD(_spectrumPlus3, seek) ZPH_FIELD(_spectrumPlus3, ledA)
                              ZPH_FIELD(_spectrumPlus3, ledB)}},
    };
    return layouts;
}

// The layout of a record type as the scripts declare it.
Layout scriptLayout(zphTestHost &t, const std::string &type) {
    const std::string text = "local ffi = require('ffi')\n"
                             "local record = require('zph.architectures.zxspectrum.record')\n"
                             "local out = {}\n"
                             "for _, f in ipairs(record.fields['" + type + "']) do\n"
                             "  out[#out + 1] = f[1] .. ' ' .. ffi.offsetof('" + type + "', f[1]) .. ' ' .. record.fieldSize(f)\n"
                             "end\n"
                             "return table.concat(out, '\\n')";
    std::istringstream lines(t.eval(text));
    Layout layout;
    std::string name;
    size_t offset, size;
    while (lines >> name >> offset >> size) layout[name] = {offset, size};
    return layout;
}

struct ModelCase {
    const char *className;
    const char *module;  // after zph.architectures.zxspectrum.
    const char *recordType;
};

const ModelCase kModels[] = {
    {"zphZXSpectrum16k", "spectrum16k", "spectrum"},
    {"zphZXSpectrum16kIssue2", "spectrum16k", "spectrum"},
    {"zphZXSpectrum48k", "spectrum48k", "spectrum"},
    {"zphZXSpectrum48kIssue2", "spectrum48k", "spectrum"},
    {"zphZXSpectrumPlus", "spectrum48k", "spectrum"},
    {"zphZXSpectrum128k", "spectrum128k", "spectrum128"},
    {"zphZXSpectrum128kSpa", "spectrum128k", "spectrum128"},
    {"zphZxSpectrumPlus2", "spectrum128k", "spectrum128"},
    {"zphZXSpectrumPlus2Fr", "spectrum128k", "spectrum128"},
    {"zphZxSpectrumPlus2Spa", "spectrum128k", "spectrum128"},
    {"zphZxSpectrumPlus2A", "spectrumPlus2A", "spectrumPlus2A"},
    {"zphZXSpectrumPlus2Av41", "spectrumPlus2A", "spectrumPlus2A"},
    {"zphZxSpectrumPlus2ASpa", "spectrumPlus2A", "spectrumPlus2A"},
    {"zphZxSpectrumPlus2Av41Spa", "spectrumPlus2A", "spectrumPlus2A"},
    {"zphZXSpectrumPlus2E", "spectrumPlus2A", "spectrumPlus2A"},
    {"zphZXSpectrumPlus3", "spectrumPlus2A", "spectrumPlus2A"},
    {"zphZxSpectrumPlus3v41", "spectrumPlus2A", "spectrumPlus2A"},
    {"zphZxSpectrumPlus3Spa", "spectrumPlus2A", "spectrumPlus2A"},
    {"zphZxSpectrumPlus3v41Spa", "spectrumPlus2A", "spectrumPlus2A"},
    {"zphZxSpectrumPlus3E", "spectrumPlus2A", "spectrumPlus2A"},
};

const char *kRecorder = "registered = {}\n"
                        "dispatcher = { register = function(name) registered[#registered + 1] = name end }";

}  // namespace

TEST(MachineBinding, ScriptRecordsHaveTheEmulatorsLayout) {
    zphTestHost t;
    for (const auto &[type, expected] : recordLayouts()) {
        const Layout declared = scriptLayout(t, type);
        EXPECT_EQ(declared.size(), expected.size()) << type;
        for (const auto &[field, place] : expected) {
            auto it = declared.find(field);
            ASSERT_NE(it, declared.end()) << type << "." << field << " not declared";
            EXPECT_EQ(it->second.first, place.first) << type << "." << field << " offset";
            EXPECT_EQ(it->second.second, place.second) << type << "." << field << " size";
        }
    }
    EXPECT_TRUE(t.host.pendingErrors().empty());
}

TEST(MachineBinding, EveryModelBindsItsFamilysRecord) {
    std::vector<std::string> names = zphMachineClassNames();
    ASSERT_EQ(names.size(), std::size(kModels));
    for (const ModelCase &c : kModels) {
        SCOPED_TRACE(c.className);
        EXPECT_NE(std::find(names.begin(), names.end(), c.className), names.end());
        auto machine = zphCreateMachine(c.className);
        ASSERT_TRUE(machine);
        const std::string module = std::string("zph.architectures.zxspectrum.") + c.module;
        EXPECT_EQ(zphBindingModule(*machine), module);

        zphTestHost t;
        ASSERT_TRUE(t.host.run(kRecorder));
        EXPECT_TRUE(zphLuaInit(t.host, *machine));
        EXPECT_TRUE(t.host.pendingErrors().empty());
        EXPECT_EQ(lua_gettop(t.L()), 0);
        EXPECT_EQ(t.eval("return require('" + module + "').recordType"), c.recordType);

        // The bound record is the machine's, and the scripts read its fields
        // where the machine keeps them.
        _spectrum *record = machine->spectrum();
        record->ram[0][0x1234] = 0x5A;
        record->frame = 4242;
        const auto address = [](const void *p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); };
        const std::string expected = address(record) + " " + address(record->ram) + " " + address(record->rom) +
                                     " " + address(machine->cpuRecord()) + " 90 4242";
        EXPECT_EQ(t.eval("local ffi = require('ffi')\n"
                         "local m = machine.machine\n"
                         "local function a(p) return tostring(ffi.cast('uintptr_t', p)):gsub('ULL', '') end\n"
                         "return table.concat({ a(m), a(m.ram), a(m.rom), a(m.cpu), m.ram[0][0x1234], m.frame }, ' ')"),
                  expected);

        // The command modules, in order.
        zphLuaStack stack(t.L());
        lua_getglobal(t.L(), "registered");
        ASSERT_EQ(lua_objlen(t.L(), -1), kZphCommandModules.size());
        for (size_t i = 0; i < kZphCommandModules.size(); ++i) {
            lua_rawgeti(t.L(), -1, static_cast<int>(i + 1));
            EXPECT_EQ(luaString(t.L(), -1), kZphCommandModules[i]);
            lua_pop(t.L(), 1);
        }
    }
}

TEST(MachineBinding, RegistrationGoesOnPastFailures) {
    zphTestHost t;
    // A dispatcher that refuses one module: every other one still registers.
    ASSERT_TRUE(t.host.run("registered = {}\n"
                           "dispatcher = { register = function(name)\n"
                           "  if name == 'zph.commands.mountDisk' then error('refused ' .. name, 0) end\n"
                           "  registered[#registered + 1] = name end }"));
    EXPECT_FALSE(zphRegisterCommands(t.host));
    ASSERT_EQ(t.host.pendingErrors().size(), 1u);
    EXPECT_EQ(t.host.pendingErrors()[0], "refused zph.commands.mountDisk");
    EXPECT_EQ(t.eval("return #registered .. ' ' .. registered[5] .. ' ' .. registered[12]"),
              "13 zph.commands.listDisks zph.commands.breakpoint");
    EXPECT_EQ(lua_gettop(t.L()), 0);
}

// A machine that has lost its record.
struct zphRecordlessMachine : zphtest::ForwardingMachine {
    zphRecordlessMachine() : ForwardingMachine(zphCreateMachine("zphZXSpectrum48k")) {}
    _spectrum *spectrum() override { return nullptr; }
};

TEST(MachineBinding, ANullRecordBindsNothing) {
    zphTestHost t;
    ASSERT_TRUE(t.host.run(kRecorder));
    auto machine = std::make_shared<zphRecordlessMachine>();
    EXPECT_FALSE(zphLuaInit(t.host, *machine));
    ASSERT_EQ(t.host.pendingErrors().size(), 1u);
    EXPECT_EQ(t.host.pendingErrors()[0], "The machine has no record to bind.");
    t.host.reportErrors();
    EXPECT_EQ(t.eval("return tostring(machine) .. ' ' .. #registered"), "nil 14");
    for (const char *arg : {"0ULL", "nil", "0"}) {
        EXPECT_FALSE(t.host.callLua(std::string("return require('zph.architectures.zxspectrum.spectrum48k').new(") +
                                    arg + ")"));
        ASSERT_EQ(t.host.pendingErrors().size(), 1u);
        EXPECT_NE(t.host.pendingErrors()[0].find("no machine record"), std::string::npos) << t.host.pendingErrors()[0];
        t.host.reportErrors();
    }
    EXPECT_EQ(lua_gettop(t.L()), 0);
}
