// The memory views read every address as the CPU reads it, in every paging
// state of each family, before and after the CPU writes; the memory map and
// the range checks of a selection.
#include <gtest/gtest.h>

#include <string>

#include "debugger_test_support.h"
#include "debugger/zphMachineBinding.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphSpectrumRecord.h"

namespace {

struct Paging {
    uint16_t port;
    uint8_t value;
};

struct ViewCase {
    const char *className;
    unsigned limit;  // the first address the view has no memory for
    std::vector<std::vector<Paging>> states;
};

const ViewCase kViews[] = {
    {"zphZXSpectrum16k", 0x8000, {{}}},
    {"zphZXSpectrum48k", 0x10000, {{}}},
    {"zphZXSpectrum128k", 0x10000, {{}, {{0x7FFD, 0x17}}, {{0x7FFD, 0x0D}}, {{0x7FFD, 0x12}}}},
    {"zphZxSpectrumPlus2A",
     0x10000,
     {{},
      {{0x7FFD, 0x10}, {0x1FFD, 0x04}},
      {{0x7FFD, 0x03}, {0x1FFD, 0x04}},
      {{0x1FFD, 0x01}},
      {{0x1FFD, 0x03}},
      {{0x1FFD, 0x05}},
      {{0x7FFD, 0x15}, {0x1FFD, 0x07}}}},
    {"zphZXSpectrumPlus3",
     0x10000,
     {{{0x7FFD, 0x14}, {0x1FFD, 0x04}}, {{0x1FFD, 0x01}}, {{0x1FFD, 0x07}}, {{0x7FFD, 0x16}}}},
};

// The view's byte at every address, as one string.
std::string viewBytes(zphTestHost &t) {
    return t.eval("local v, t = machine.mem, {}\n"
                  "for a = 0, 0xFFFF do t[#t + 1] = string.char(v:get(a)) end\n"
                  "return table.concat(t)");
}

void expectCpuView(zphTestHost &t, _z80 *cpu, unsigned limit, const std::string &when) {
    const std::string bytes = viewBytes(t);
    ASSERT_EQ(bytes.size(), 0x10000u) << when;
    int wrong = 0;
    for (unsigned a = 0; a < 0x10000; ++a) {
        const uint8_t expected = a < limit ? cpu->get(cpu, static_cast<uint16_t>(a)) : 0xFF;
        if (static_cast<uint8_t>(bytes[a]) != expected && ++wrong <= 5)
            ADD_FAILURE() << when << ": address 0x" << std::hex << a << " view 0x"
                          << int(static_cast<uint8_t>(bytes[a])) << " cpu 0x" << int(expected);
    }
    EXPECT_EQ(wrong, 0) << when;
}

// A colour stream that writes "colour:text" pieces.
const char *kStream = "out = {}\n"
                      "cs = setmetatable({}, { __index = function(s, colour)\n"
                      "  return function(fmt, ...) out[#out + 1] = colour .. ':' .. string.format(fmt, ...); return s end\n"
                      "end })\n";

std::shared_ptr<zphMachineProtocol> bound(zphTestHost &t, const char *className) {
    auto machine = zphCreateMachine(className);
    if (!machine || !t.host.run("dispatcher = { register = function() end }") || !zphLuaInit(t.host, *machine))
        return nullptr;
    return machine;
}

}  // namespace

TEST(MemoryViews, EveryAddressReadsAsTheCpuReadsIt) {
    for (const ViewCase &c : kViews) {
        for (size_t s = 0; s < c.states.size(); ++s) {
            const std::string when = std::string(c.className) + " state " + std::to_string(s);
            zphTestHost t;
            auto machine = bound(t, c.className);
            ASSERT_TRUE(machine) << when;
            _spectrum *record = machine->spectrum();
            _z80 *cpu = machine->cpuRecord();
            // Every bank and ROM a byte pattern of its own.
            const zphSnapshotFamily family = machine->snapshotFamily();
            for (int b = 0; b < family.banks; ++b)
                for (int i = 0; i < 0x4000; ++i) record->ram[b][i] = static_cast<uint8_t>(i * 7 + b * 37 + (i >> 8));
            for (size_t r = 0; r < machine->roms().size(); ++r)
                for (int i = 0; i < 0x4000; ++i) record->rom[r][i] = static_cast<uint8_t>(i * 3 + r * 101 + 1);
            for (const Paging &p : c.states[s]) cpu->out(cpu, p.port, p.value);
            expectCpuView(t, cpu, c.limit, when);
            // What the CPU writes, the view reads.
            for (unsigned a = 0; a < 0x10000; ++a)
                cpu->set(cpu, static_cast<uint16_t>(a), static_cast<uint8_t>(a * 13 + s + (a >> 9)));
            expectCpuView(t, cpu, c.limit, when + " after writes");
            EXPECT_TRUE(t.host.pendingErrors().empty()) << when;
        }
    }
}

TEST(MemoryViews, BanksAreTheOnesTheMachineHas) {
    for (const ViewCase &c : kViews) {
        zphTestHost t;
        auto machine = bound(t, c.className);
        ASSERT_TRUE(machine) << c.className;
        const std::string expected = std::to_string(machine->snapshotFamily().banks) + " " +
                                     std::to_string(machine->roms().size()) + " " + std::to_string(c.limit);
        EXPECT_EQ(t.eval("local v = machine.mem\n"
                         "local ram, rom = 0, 0\n"
                         "for _ in pairs(v.blockMem[1]) do ram = ram + 1 end\n"
                         "for _ in pairs(v.blockMem[0]) do rom = rom + 1 end\n"
                         "assert(ram == v.ramBanks and rom == v.romBanks)\n"
                         "return ram .. ' ' .. rom .. ' ' .. v.limit"),
                  expected)
            << c.className;
    }
}

TEST(MemoryViews, MemoryMapShowsThePaging) {
    struct Case {
        const char *className;
        std::vector<Paging> paging;
        const char *map;
    } cases[] = {
        {"zphZXSpectrum16k", {},
         "aquamarine:Block |white:0: |orange:Rom: |white:0\n|aquamarine:Block |white:1: |paleGreen:Ram: |white:0\n|"
         "aquamarine:Block |white:2: |darkViolet:Floating Bus\n|aquamarine:Block |white:3: |darkViolet:Floating Bus\n|"},
        {"zphZXSpectrum48k", {}, "Rom: 0|Ram: 0|Ram: 1|Ram: 2"},
        {"zphZXSpectrum128k", {{0x7FFD, 0x17}}, "Rom: 1|Ram: 5|Ram: 2|Ram: 7"},
        {"zphZxSpectrumPlus2A", {{0x7FFD, 0x10}, {0x1FFD, 0x04}}, "Rom: 3|Ram: 5|Ram: 2|Ram: 0"},
        {"zphZxSpectrumPlus2A", {{0x1FFD, 0x07}}, "Ram: 4|Ram: 7|Ram: 6|Ram: 3"},
        {"zphZXSpectrumPlus3", {{0x1FFD, 0x03}}, "Ram: 4|Ram: 5|Ram: 6|Ram: 7"},
    };
    for (const Case &c : cases) {
        zphTestHost t;
        auto machine = bound(t, c.className);
        ASSERT_TRUE(machine) << c.className;
        _z80 *cpu = machine->cpuRecord();
        for (const Paging &p : c.paging) cpu->out(cpu, p.port, p.value);
        std::string map = t.eval(std::string(kStream) +
                                 "machine.mem:memoryMap(cs)\n"
                                 "return table.concat(out, '|') .. '|'");
        if (std::string(c.map).find("Block") == std::string::npos) {
            // Only the labels and banks: "Rom: 1|Ram: 5|...".
            std::string labels;
            for (size_t at = 0; (at = map.find(":R", at)) != std::string::npos; ++at) {
                const size_t bank = map.find("|white:", at) + 7;
                labels += map.substr(at + 1, 5) + map.substr(bank, map.find('\n', bank) - bank) + "|";
            }
            map = labels.substr(0, labels.size() - 1);
        }
        EXPECT_EQ(map, c.map) << c.className;
    }
}

TEST(MemoryViews, SelectionsAreRangeChecked) {
    struct Case {
        const char *className;
        const char *address;  // the parser's address record
        const char *result;
    } cases[] = {
        {"zphZXSpectrum48k", "{ address = 0 , bank = { type = 'rom', value = 1 } }",
         "-1|red:Error: Rom bank |white:0x1 |red:out of range.\n"},
        {"zphZXSpectrum128k", "{ address = 0, bank = { type = 'ram', value = 8 } }",
         "-1|red:Error: Ram bank |white:0x8 |red:out of range.\n"},
        {"zphZxSpectrumPlus2A", "{ address = 0, bank = { type = 'ram', value = 0x16 } }",
         "-1|red:Error: Ram bank |white:0x16 |red:out of range.\n"},
        {"zphZXSpectrum128k", "{ address = 0x4000, bank = { type = 'ram', value = 0 } }",
         "-1|red:Error: Adress |white:0x4000 |red:out of range.\n"},
        {"zphZXSpectrum16k", "{ address = 0x8000 }", "-1|red:Error: Adress |white:0x8000 |red:out of range.\n"},
        {"zphZXSpectrum16k", "{ address = 0x7FFF }", "2 nil 32767 65535"},
        {"zphZXSpectrum128k", "{ address = 0x3FFF, bank = { type = 'rom', value = 1 } }", "0 1 16383 16383"},
        {"zphZxSpectrumPlus2A", "{ address = 16, bank = { type = 'ram', value = 7 } }", "1 7 16 16383"},
        {"zphZXSpectrum48k", "nil", "nothing"},
    };
    for (const Case &c : cases) {
        zphTestHost t;
        ASSERT_TRUE(bound(t, c.className)) << c.className;
        EXPECT_EQ(t.eval(std::string(kStream) +
                         "local r = { machine.mem.selectMemory(" + c.address + ", cs) }\n"
                         "if #out > 0 then return r[1] .. '|' .. table.concat(out, '|') end\n"
                         "if r[1] == nil then return 'nothing' end\n"
                         "return table.concat({ r[1], tostring(r[2]), r[3], r[4] }, ' ')"),
                  c.result)
            << c.className << " " << c.address;
    }
}
