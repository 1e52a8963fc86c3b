// The Fuse core tests' two files, parsed: testdata/z80/fuse/tests.in (the
// initial state of each case: registers, I, R, IFF1, IFF2, IM, halted, the
// T-states to run, memory) and tests.expected (the bus events with their
// times, the final state and the changed memory). suite() reads them once.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "shared_data.h"

namespace fuse {


// A run of bytes at consecutive addresses from addr. The same type holds the memory set up before
// a case and the memory that differs after it.
struct MemBlock {
    uint16_t addr;
    std::vector<uint8_t> bytes;
};

// AF BC DE HL AF' BC' DE' HL' IX IY SP PC, then I R IFF1 IFF2 IM halted T.
struct State {
    std::array<uint16_t, 12> pairs{};
    uint8_t i = 0, r = 0, iff1 = 0, iff2 = 0, im = 0, halted = 0;
    // In Case::in this is the number of T-states to run, in Case::out the number the expected
    // result gives. parseMisc takes up to 1000000.
    unsigned tstates = 0;
};

// In the order of State::pairs, so index k names pairs[k] in a failure message. Changing one order
// means changing the other, and the order of columns parseRegs expects.
inline constexpr const char *kPairNames[12] = {"AF", "BC", "DE", "HL", "AF'", "BC'",
                                        "DE'", "HL'", "IX", "IY", "SP", "PC"};

struct FuseEvent {
    unsigned time = 0;
    std::string type;  // MR MW MC PR PW PC
    uint16_t addr = 0;
    int data = -1;     // -1 for contentions
    // All four fields count, so a contention equals only another contention with data -1, never a
    // read or write at the same time and address.
    bool operator==(const FuseEvent &) const = default;
};

struct Case {
    std::string name;
    State in;
    std::vector<MemBlock> mem;
    // From tests.expected.
    bool haveExpected = false;
    // In file order. The times are as read; nothing sorts them or checks that they rise.
    std::vector<FuseEvent> events;
    State out;
    std::vector<MemBlock> changed;
};

// Three outcomes: present false (a file is absent, error empty, no cases), error set (cases
// emptied), or at least one case, each of them with its expected result.
struct Suite {
    bool present = false;
    std::string path;
    std::string error;  // non-empty: a file is malformed
    std::vector<Case> cases;
};

using Block = std::vector<std::pair<unsigned, std::string>>;  // line number, text

// Splits at white space. A blank line gives an empty vector, which is how readBlocks finds block
// ends; lines kept in a block therefore have at least one token, and at(0) on them cannot throw.
inline std::vector<std::string> tokens(const std::string &line) {
    std::istringstream ss(line);
    std::vector<std::string> t;
    for (std::string w; ss >> w;) t.push_back(w);
    return t;
}

// Non-blank lines grouped into blocks separated by blank lines.
inline std::vector<Block> readBlocks(const std::string &path, bool &ok) {
    std::ifstream f(path);
    ok = static_cast<bool>(f);
    std::vector<Block> blocks;
    Block cur;
    unsigned n = 0;
    for (std::string line; std::getline(f, line);) {
        // Counts blank lines too and starts at 1, so the number in an error is the one an editor
        // shows.
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (tokens(line).empty()) {
            // Several blank lines in a row add no empty block. The clear below is needed because a
            // moved-from vector may hold anything.
            if (!cur.empty()) blocks.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.emplace_back(n, line);
        }
    }
    // The last block need not be followed by a blank line.
    if (!cur.empty()) blocks.push_back(std::move(cur));
    return blocks;
}

// Not derived from std::exception, so suite() needs a catch clause of its own for it.
struct ParseError {
    std::string what;
};

[[noreturn]] inline void fail(const std::string &file, unsigned line, const std::string &what) {
    throw ParseError{file + ":" + std::to_string(line) + ": " + what};
}

// Stricter than strtoul: no sign, no 0x prefix, no trailing characters. A stray "-1" inside a
// memory line is thus an error, not an early end.
inline unsigned parseNum(const std::string &s, int base, unsigned max, const std::string &file,
                  unsigned line) {
    // Eight hex digits are at most 0xFFFFFFFF, which fits an unsigned long of 32 bits, so v cannot
    // overflow before the range check.
    if (s.empty() || s.size() > 8) fail(file, line, "bad number '" + s + "'");
    unsigned long v = 0;
    for (char c : s) {
        // Left unset on purpose: the last branch calls fail, which does not return, so d has a
        // value wherever it is read.
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else fail(file, line, "bad number '" + s + "'");
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    if (v > max) fail(file, line, "number out of range '" + s + "'");
    return static_cast<unsigned>(v);
}

inline void parseRegs(const std::string &text, unsigned line, const std::string &file, State &s) {
    const auto t = tokens(text);
    if (t.size() != 12) fail(file, line, "expected 12 register pairs");
    for (size_t k = 0; k < 12; ++k)
        s.pairs[k] = static_cast<uint16_t>(parseNum(t[k], 16, 0xFFFF, file, line));
}

inline void parseMisc(const std::string &text, unsigned line, const std::string &file, State &s) {
    const auto t = tokens(text);
    if (t.size() != 7) fail(file, line, "expected I R IFF1 IFF2 IM halted tstates");
    s.i = static_cast<uint8_t>(parseNum(t[0], 16, 0xFF, file, line));
    s.r = static_cast<uint8_t>(parseNum(t[1], 16, 0xFF, file, line));
    s.iff1 = static_cast<uint8_t>(parseNum(t[2], 10, 1, file, line));
    s.iff2 = static_cast<uint8_t>(parseNum(t[3], 10, 1, file, line));
    s.im = static_cast<uint8_t>(parseNum(t[4], 10, 2, file, line));
    s.halted = static_cast<uint8_t>(parseNum(t[5], 10, 1, file, line));
    s.tstates = parseNum(t[6], 10, 1000000, file, line);
}

// "<addr> <byte>... -1"
inline MemBlock parseMem(const std::string &text, unsigned line, const std::string &file) {
    // "5000 3e 42 -1" gives address 0x5000 and bytes 3E 42. The loop stops one short of the end to
    // leave the -1 out; "5000 -1" is a valid empty block.
    const auto t = tokens(text);
    if (t.size() < 2 || t.back() != "-1") fail(file, line, "memory line must end with -1");
    MemBlock m{static_cast<uint16_t>(parseNum(t[0], 16, 0xFFFF, file, line)), {}};
    for (size_t k = 1; k + 1 < t.size(); ++k)
        m.bytes.push_back(static_cast<uint8_t>(parseNum(t[k], 16, 0xFF, file, line)));
    return m;
}

// Appends to suite.cases in file order. It has to run before parseExpected, which finds its cases
// by name.
inline void parseInput(const std::string &file, const std::vector<Block> &blocks, Suite &suite) {
    for (const Block &b : blocks) {
        // Name, registers, state, memory lines, then the terminating -1.
        if (b.size() < 4) fail(file, b.front().first, "test too short");
        Case c;
        c.name = tokens(b[0].second).at(0);
        parseRegs(b[1].second, b[1].first, file, c.in);
        parseMisc(b[2].second, b[2].first, file, c.in);
        if (tokens(b.back().second) != std::vector<std::string>{"-1"})
            fail(file, b.back().first, "test must end with -1");
        for (size_t k = 3; k + 1 < b.size(); ++k)
            c.mem.push_back(parseMem(b[k].second, b[k].first, file));
        suite.cases.push_back(std::move(c));
    }
}

// Tells an event line from the register line that ends the events: the second token there is a
// hexadecimal number, which is none of these.
inline bool isEventType(const std::string &s) {
    return s == "MR" || s == "MW" || s == "MC" || s == "PR" || s == "PW" || s == "PC";
}

// Pairs results with inputs by name, so the two files may list the tests in different orders. The
// match must be one to one: a duplicate name, a result without input and an input without result
// all throw.
inline void parseExpected(const std::string &file, const std::vector<Block> &blocks, Suite &suite) {
    std::map<std::string, size_t> byName;
    for (size_t k = 0; k < suite.cases.size(); ++k) {
        if (!byName.emplace(suite.cases[k].name, k).second)
            fail(file, 0, "duplicate test name " + suite.cases[k].name);
    }
    for (const Block &b : blocks) {
        const std::string name = tokens(b[0].second).at(0);
        const auto it = byName.find(name);
        if (it == byName.end()) fail(file, b[0].first, "no input for test " + name);
        Case &c = suite.cases[it->second];
        if (c.haveExpected) fail(file, b[0].first, "second result for test " + name);
        c.haveExpected = true;
        // One index walks the whole block: events first, then registers at k, state at k + 1, and
        // changed memory from k + 2.
        size_t k = 1;
        for (; k < b.size(); ++k) {
            const auto t = tokens(b[k].second);
            // The first line that is not an event ends the list. An event with a misspelt type
            // ends it too, and is then reported by parseRegs as a bad register line.
            if (t.size() < 3 || !isEventType(t[1])) break;
            const unsigned ln = b[k].first;
            FuseEvent e;
            e.time = parseNum(t[0], 10, 1000000, file, ln);
            e.type = t[1];
            e.addr = static_cast<uint16_t>(parseNum(t[2], 16, 0xFFFF, file, ln));
            const bool contention = e.type == "MC" || e.type == "PC";
            if (t.size() != (contention ? 3u : 4u)) fail(file, ln, "bad event");
            if (!contention) e.data = static_cast<int>(parseNum(t[3], 16, 0xFF, file, ln));
            c.events.push_back(e);
        }
        // Both the register line and the state line must remain, so that k + 1 is a valid index
        // below.
        if (k + 2 > b.size()) fail(file, b.back().first, "missing registers of " + name);
        parseRegs(b[k].second, b[k].first, file, c.out);
        parseMisc(b[k + 1].second, b[k + 1].first, file, c.out);
        for (k += 2; k < b.size(); ++k) c.changed.push_back(parseMem(b[k].second, b[k].first, file));
    }
    for (const Case &c : suite.cases)
        if (!c.haveExpected) fail(file, 0, "no expected result for test " + c.name);
}

// The local static is filled on the first call, and initialised once even if threads race for it.
// Parse errors are stored instead of thrown, so a test can report them.
inline const Suite &suite() {
    static const Suite s = [] {
        Suite r;
        const auto in = zphtest::sharedFile("testdata/z80/fuse/tests.in");
        const auto ex = zphtest::sharedFile("testdata/z80/fuse/tests.expected");
        r.path = in.string();
        r.present = std::filesystem::exists(in) && std::filesystem::exists(ex);
        // Absent files leave error empty, so a test can skip for want of data yet fail on
        // malformed data.
        if (!r.present) return r;
        try {
            bool ok1 = false, ok2 = false;
            const auto inBlocks = readBlocks(in.string(), ok1);
            const auto exBlocks = readBlocks(ex.string(), ok2);
            if (!ok1 || !ok2) throw ParseError{"cannot read " + in.string() + " or tests.expected"};
            parseInput(in.string(), inBlocks, r);
            parseExpected(ex.string(), exBlocks, r);
            if (r.cases.empty()) throw ParseError{in.string() + ": no tests"};
        } catch (const ParseError &e) {
            r.error = e.what;
            // Cases parsed before the error are dropped, so nobody runs half a suite.
            r.cases.clear();
        } catch (const std::exception &e) {
            r.error = std::string("malformed Fuse test files: ") + e.what();
            r.cases.clear();
        }
        return r;
    }();
    return s;
}

}  // namespace fuse
