// The Z80 disassembler: its own text conventions, agreement with Debian's
// z80dasm at every instruction start of the ROMs and of an image holding
// every opcode of every table, and a round trip of the documented set
// through z80asm.
//
// Differences of syntax removed before comparing (z80dasm's form -> ours):
//   - numbers: z80dasm writes "0ffh", "005h", "01234h"; ours "ffh", "05h",
//     "1234h" with the decimal value after ("  #(255)", "  --#(4660)" on the
//     stores of a register pair): both become their value
//   - relative jumps: "jr $+5" (from the instruction) -> the absolute target
//   - displacements: "(ix-002h)" -> "(ix-2)", "(iy+005h)" -> "(iy+5)"
//   - the undocumented shift: "sli" -> "sll"
//   - what we decode as "error" (length 1) by design: z80dasm's "defb" of an
//     illegal sequence, the DDCB/FDCB register-copy forms ("... & ld b,(ix+1)"),
//     "in f,(c)" (ED 70), "out (c),0" (ED 71) and the ED mirror codes
//   - restarts: z80dasm writes "rst 8", ours "rst 08h"
//   - ED 63 and ED 6B (ld (nn),hl and ld hl,(nn) in their ED form): z80dasm
//     says illegal, we decode them; skipped
//   - an instruction cut off by the end of a ROM: skipped
//   - trailing blanks ("rld ", "rrd ")
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "temp_folder.h"
#include "debugger_test_support.h"
#include "shared_data.h"

namespace {

namespace fs = std::filesystem;

struct Decoded {
    std::string text;
    int length = 0;
};

// Our text and length at every address of the image, loaded at org.
std::vector<Decoded> ours(const std::vector<uint8_t> &image, unsigned org) {
    zphTestHost t;
    lua_State *L = t.L();
    lua_pushlstring(L, reinterpret_cast<const char *>(image.data()), image.size());
    lua_setglobal(L, "image");
    const std::string text = "local z80 = require('z80.disassembler')\n"
                             "local org = " + std::to_string(org) + "\n"
                             "local function get(_, a) local i = a - org\n"
                             "  if i < 0 or i >= #image then return 0 end return image:byte(i + 1) end\n"
                             "local r = { get = get, gets = function(s, a) local v = get(s, a)\n"
                             "  return v >= 128 and v - 256 or v end }\n"
                             "local out = {}\n"
                             "for i = 0, #image - 1 do local _, text, len = z80.disassemble(r, org + i)\n"
                             "  out[#out + 1] = text .. '\\t' .. len end\n"
                             "return table.concat(out, '\\n')";
    std::istringstream lines(t.eval(text));
    std::vector<Decoded> result;
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.rfind('\t');
        result.push_back({line.substr(0, tab), std::stoi(line.substr(tab + 1))});
    }
    EXPECT_TRUE(t.host.pendingErrors().empty());
    return result;
}

std::string run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

bool haveTool(const char *tool) { return run(std::string("command -v ") + tool).size() > 0; }

std::string hexValues(std::string text) {
    static const std::regex hex(R"(\b0*([0-9a-f]+)h\b)");
    std::string out;
    std::sregex_iterator it(text.begin(), text.end(), hex), end;
    size_t last = 0;
    for (; it != end; ++it) {
        out += text.substr(last, it->position() - last) + "#" + std::to_string(std::stoul((*it)[1], nullptr, 16));
        last = it->position() + it->length();
    }
    return out + text.substr(last);
}

std::string trim(const std::string &s) {
    const size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::string normaliseOurs(const std::string &text, unsigned pc) {
    static const std::regex tail(R"(  (--)?#\(\d+\)$)");
    static const std::regex relative(R"(^(jr |jr [nzc]+,|djnz )([0-9a-f]{4,5})$)");
    std::string t = std::regex_replace(text, tail, "");
    std::smatch m;
    if (std::regex_match(t, m, relative)) {
        char target[16];
        std::snprintf(target, sizeof target, "@%x", unsigned(std::stoul(m[2], nullptr, 16)) & 0xFFFF);
        t = std::string(m[1]) + target;
    }
    (void)pc;
    return trim(hexValues(t));
}

std::string normaliseDasm(std::string text, unsigned pc) {
    static const std::regex relative(R"(^(jr |jr [nzc]+,|djnz )\$([+-]\d+)$)");
    static const std::regex displacement(R"(\((i[xy])([+-])0*([0-9a-f]+)h\))");
    text = trim(text);
    if (text.rfind("defb", 0) == 0 || text.find(" & ") != std::string::npos || text == "in f,(c)" ||
        text == "out (c),0")
        return "error";
    std::smatch m;
    if (std::regex_match(text, m, relative)) {
        char target[16];
        std::snprintf(target, sizeof target, "@%x", unsigned(int(pc) + std::stoi(m[2])) & 0xFFFF);
        return std::string(m[1]) + target;
    }
    if (text.rfind("sli ", 0) == 0) text = "sll " + text.substr(4);
    static const std::regex restart(R"(^rst (\d+)$)");
    if (std::regex_match(text, m, restart)) return "rst #" + std::string(m[1]);
    std::string out;
    std::sregex_iterator it(text.begin(), text.end(), displacement), end;
    size_t last = 0;
    for (; it != end; ++it) {
        int d = int(std::stoul((*it)[3], nullptr, 16));
        if ((*it)[2] == "-") d = -d;
        out += text.substr(last, it->position() - last) + "(" + std::string((*it)[1]) + (d >= 0 ? "+" : "") +
               std::to_string(d) + ")";
        last = it->position() + it->length();
    }
    return hexValues(out + text.substr(last));
}

struct Start {
    unsigned address;
    std::string text;
    int length;
};

// z80dasm's instruction starts with their text and byte count.
std::vector<Start> z80dasm(const std::vector<uint8_t> &image, unsigned org) {
    const zphtest::TempFolder scratch("dasm");
    const fs::path file = scratch.path() / "image.bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
    char command[512];
    std::snprintf(command, sizeof command, "z80dasm -a -t -u -g 0x%x '%s' 2>/dev/null", org, file.c_str());
    std::istringstream lines(run(command));
    static const std::regex row(R"(^\t(.*?)\s*;([0-9a-f]{4})\t((?:[0-9a-f]{2} )+))");
    std::vector<Start> starts;
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        std::string text = m[1];
        if (text.rfind("defb", 0) == 0) text = "defb";
        starts.push_back({unsigned(std::stoul(m[2], nullptr, 16)), text, int(m[3].length() / 3)});
    }
    return starts;
}

// Compares at every z80dasm start; returns the number compared.
size_t compare(const std::vector<uint8_t> &image, unsigned org, const std::string &what) {
    const std::vector<Decoded> mine = ours(image, org);
    const std::vector<Start> theirs = z80dasm(image, org);
    EXPECT_GT(theirs.size(), image.size() / 4) << what;
    int wrong = 0;
    for (const Start &s : theirs) {
        const unsigned i = s.address - org;
        // An instruction cut off by the end of the image.
        if (i >= mine.size() || i + unsigned(mine[i].length) > image.size()) continue;
        std::string expected = normaliseDasm(s.text, s.address);
        // ld (nn),hl and ld hl,(nn) in their ED form: z80dasm calls them
        // illegal; we decode them.
        if (expected == "error" && image[i] == 0xED && i + 1 < image.size() && (image[i + 1] == 0x63 || image[i + 1] == 0x6B))
            continue;
        const std::string got = normaliseOurs(mine[i].text, s.address);
        const int expectedLength = expected == "error" ? 1 : s.length;
        if ((got != expected || mine[i].length != expectedLength) && ++wrong <= 20)
            ADD_FAILURE() << what << " at 0x" << std::hex << s.address << ": z80dasm '" << s.text << "' ("
                          << std::dec << s.length << "), ours '" << mine[i].text << "' (" << mine[i].length << ")";
    }
    EXPECT_EQ(wrong, 0) << what;
    return theirs.size();
}

// Every opcode of every table, each followed by operand bytes that are
// themselves one-byte instructions (05 dec b, 3c inc a, f3 di), so that
// both disassemblers come back in step after each one: once with
// displacement and immediates 05 3c, once with f3 (a negative displacement).
std::vector<uint8_t> everyOpcode() {
    std::vector<uint8_t> image;
    const std::vector<std::vector<uint8_t>> prefixes = {{}, {0xCB}, {0xED}, {0xDD}, {0xFD}};
    for (uint8_t operand : {uint8_t(0x05), uint8_t(0xF3)}) {
        for (const auto &prefix : prefixes)
            for (int op = 0; op < 256; ++op) {
                if (prefix.empty() && (op == 0xCB || op == 0xED || op == 0xDD || op == 0xFD)) continue;
                image.insert(image.end(), prefix.begin(), prefix.end());
                image.insert(image.end(), {uint8_t(op), operand, 0x3C, 0x05});
            }
        for (uint8_t index : {uint8_t(0xDD), uint8_t(0xFD)})
            for (int op = 0; op < 256; ++op) image.insert(image.end(), {index, 0xCB, operand, uint8_t(op), 0x05});
    }
    return image;
}

}  // namespace

TEST(Disassembler, TextConventions) {
    struct Case {
        std::vector<uint8_t> bytes;
        unsigned pc;
        const char *text;
        int length;
    } cases[] = {
        {{0xDD, 0x29}, 0, "add ix,ix", 2},
        {{0xFD, 0x29}, 0, "add iy,iy", 2},
        {{0xDD, 0x36, 0xFE, 0x05}, 0, "ld (ix-2),05h  #(5)", 4},
        {{0xDD, 0x36, 0x00, 0xFF}, 0, "ld (ix+0),ffh  #(255)", 4},
        {{0xCB, 0x36}, 0, "sll (hl)", 2},
        {{0xED, 0x00}, 0, "error", 1},
        {{0xED, 0x70}, 0, "error", 1},
        {{0xDD, 0xCB, 0x01, 0x40}, 0, "error", 1},
        {{0xDD, 0xCB, 0xFE, 0x46}, 0, "bit 0,(ix-2)", 4},
        {{0x18, 0xFE}, 0x8000, "jr 8000", 2},
        {{0x22, 0x34, 0x12}, 0, "ld (1234h),hl  --#(4660)", 3},
        {{0xED, 0x73, 0x34, 0x12}, 0, "ld (1234h),sp  --#(4660)", 4},
        {{0x3A, 0x5D, 0x5C}, 0, "ld a,(5c5dh)  #(23645)", 3},
        {{0x32, 0x5D, 0x5C}, 0, "ld (5c5dh),a  #(23645)", 3},
        {{0x3E, 0x3E}, 0, "ld a,3eh  #(62)", 2},
        {{0x11, 0xFF, 0xFF}, 0, "ld de,ffffh  #(65535)", 3},
        {{0x08}, 0, "ex af,af'", 1},
        {{0xFF}, 0, "rst 38h", 1},
        {{0xDB, 0xFE}, 0, "in a,(feh)", 2},
        {{0xD3, 0xFE}, 0, "out (feh),a", 2},
        {{0xED, 0x6F}, 0, "rld ", 2},
        {{0xFD, 0x7C}, 0, "ld a,iyh", 2},
        {{0xDD, 0x66, 0x03}, 0, "ld h,(ix+3)", 3},
        {{0xDD, 0xE9}, 0, "jp (ix)", 2},
        {{0x76}, 0, "halt", 1},
        {{0x10, 0x80}, 0x8000, "djnz 7f82", 2},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> image(c.pc, 0);
        image.insert(image.end(), c.bytes.begin(), c.bytes.end());
        const std::vector<Decoded> d = ours(image, 0);
        EXPECT_EQ(d[c.pc].text, c.text);
        EXPECT_EQ(d[c.pc].length, c.length) << c.text;
    }
}

TEST(Disassembler, ListsRowsForThePanel) {
    zphTestHost t;
    // A DD prefix at 0xFFFF reads its operands from 0x0000; row addresses go
    // on past 0xFFFF; 0 rows give none, 1 a list of one.
    EXPECT_EQ(t.eval("local code = require('code.disassembler')\n"
                     "local bytes = { [0xFFFF] = 0xDD, [0] = 0x21, [1] = 0x34, [2] = 0x12, [3] = 0x00, [4] = 0x3E }\n"
                     "local r = { get = function(_, a) return bytes[a] or 0 end,\n"
                     "            gets = function(_, a) return bytes[a] or 0 end }\n"
                     "local rows = code.rows(r, 0xFFFF, 3)\n"
                     "local out = {}\n"
                     "for _, row in ipairs(rows) do out[#out + 1] = table.concat(row, '|') end\n"
                     "return table.concat(out) .. #code.rows(r, 0, 0) .. #code.rows(r, 0, 1)"),
              "0xffff |dd 21 34 12 |ld ix,1234h  #(4660)\n"
              "0x10003 |00          |nop\n"
              "0x10004 |3e 00       |ld a,00h  #(0)\n"
              "01");
    EXPECT_TRUE(t.host.pendingErrors().empty());
}

TEST(Disassembler, AgreesWithZ80dasmOnTheRomsAndEveryOpcode) {
    if (!haveTool("z80dasm")) GTEST_SKIP() << "z80dasm not installed (scripts/install-deps.sh)";
    size_t compared = 0;
    for (const char *rom : {"ZXSpectrum48k.rom", "ZXSpectrum128k.0.rom", "ZXSpectrum128k.1.rom",
                            "ZXSpectrumPlus3.4.1-0.rom", "ZXSpectrumPlus3.4.1-1.rom", "ZXSpectrumPlus3.4.1-2.rom",
                            "ZXSpectrumPlus3.4.1-3.rom"}) {
        const fs::path path = zphtest::sharedFile(std::string("roms/") + rom);
        ZPH_REQUIRE_SHARED(path);
        compared += compare(zphtest::readFile(path), 0, rom);
    }
    compared += compare(everyOpcode(), 0x8000, "every opcode");
    EXPECT_GT(compared, 50000u);
}

TEST(Disassembler, DocumentedInstructionsAssembleBackToTheirBytes) {
    if (!haveTool("z80asm")) GTEST_SKIP() << "z80asm not installed (scripts/install-deps.sh)";
    const std::vector<uint8_t> image = everyOpcode();
    const std::vector<Decoded> mine = ours(image, 0x8000);
    static const std::regex undocumented(R"(^sll |i[xy][hl]\b|^error$)");
    static const std::regex relative(R"(^(jr |jr [nzc]+,|djnz )([0-9a-f]{4})$)");
    static const std::regex tail(R"(  (--)?#\(\d+\)$)");
    static const std::regex hex(R"(\b([0-9a-f]+h)\b)");
    std::ostringstream source;
    std::vector<uint8_t> expected;
    size_t count = 0;
    // Our instruction at each opcode's start, in image order.
    for (unsigned i = 0; i < image.size();) {
        const Decoded &d = mine[i];
        // ED 63 and ED 6B: the assembler rightly picks the shorter 22 and 2A.
        const bool longForm = image[i] == 0xED && (image[i + 1] == 0x63 || image[i + 1] == 0x6B);
        if (!std::regex_search(d.text, undocumented) && !longForm) {
            std::string t = std::regex_replace(d.text, tail, "");
            std::smatch m;
            if (std::regex_match(t, m, relative))
            {
                const int e = int(std::stoul(m[2], nullptr, 16)) - int(0x8000 + i);
                t = std::string(m[1]) + (e < 0 ? "$-" : "$+") + std::to_string(std::abs(e));
            }
            else
                t = std::regex_replace(t, hex, "0$1");
            source << "\t" << t << "\n";
            expected.insert(expected.end(), image.begin() + i, image.begin() + i + d.length);
            ++count;
        }
        i += unsigned(d.length);
    }
    const zphtest::TempFolder scratch("asm");
    const fs::path &dir = scratch.path();
    std::ofstream(dir / "all.asm") << "\torg 08000h\n" << source.str();
    run("z80asm -o '" + (dir / "all.bin").string() + "' '" + (dir / "all.asm").string() + "' 2>&1");
    const std::vector<uint8_t> assembled = zphtest::readFile(dir / "all.bin");
    EXPECT_GT(count, 1200u);
    ASSERT_EQ(assembled.size(), expected.size());
    size_t firstDifference = 0;
    while (firstDifference < expected.size() && assembled[firstDifference] == expected[firstDifference]) ++firstDifference;
    EXPECT_EQ(firstDifference, expected.size()) << "first difference at byte " << firstDifference;
}
