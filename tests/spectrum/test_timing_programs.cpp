// The third-party timing test programs of the shared data (testdata/timing,
// whose README says what each shows on the real machines), each on every
// model the README names for it, loaded as a user loads them (LOAD "" on
// the 48K, the menu's tape loader on the others, a snapshot straight in):
// each runs to its end, or to the screen it then stays on, without a crash,
// and shows what the README gives for the real machine where it gives it:
// frame lengths, contention, the floating bus, the interrupt's length and
// its acceptance after EI and through chains of prefixes, the NMOS Z80's
// LD A,I, screen and border timing, paging, the AY's registers.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/zphAY3819X.h"
#include "media/tape/zphTapeDecoderProtocol.h"
#include "misc/zphTripleBuffer.h"
#include "spectrum_fixture.h"
#include "zph-run/zphHeadlessRunner.h"

namespace {

using namespace zphtest;

constexpr const char *k48 = "zphZXSpectrum48k", *k128 = "zphZXSpectrum128k", *kPlus2A = "zphZxSpectrumPlus2A",
                     *kPlus3 = "zphZXSpectrumPlus3";

// Once the screen shows `wait` (within `frames`), the keys typed (none when
// null).
struct Stage {
    const char *wait;
    const char *keys = nullptr;
    uint64_t frames = 8000;  // loading a tape takes about 1,500
};

using Check = std::function<void(zphHeadlessRunner &)>;

struct Program {
    const char *model;
    const char *file;
    std::vector<Stage> stages;  // the last one's text ends the run
    std::vector<std::string> shows = {};
    std::vector<std::string> lacks = {};
    Check check = {};  // what else the README gives, or null
};

void PrintTo(const Program &p, std::ostream *out) { *out << p.model << " " << p.file; }

// The tape in the deck and the machine told to load it, as in zph-run: the
// keys at frame 120, the +3's play at frame 260 (its Loader first looks at
// the disk drive); a snapshot loads at once.
void load(zphHeadlessRunner &r, const Program &p, const std::string &path) {
    if (path.ends_with(".z80")) {
        std::string message;
        ASSERT_TRUE(r.loadSnapshot(path, message)) << message;
        return;
    }
    const std::string model = p.model;
    ASSERT_TRUE(r.insertTape(path, nullptr, model == kPlus3 ? std::optional<uint64_t>(260) : std::nullopt));
    ASSERT_TRUE(r.queueKeys(model == k48 ? "J SS+P SS+P ENTER" : "ENTER", 120));
}

class TimingProgram : public ::testing::TestWithParam<Program> {};

TEST_P(TimingProgram, RunsToItsEndShowingTheRealMachinesResults) {
    const Program &p = GetParam();
    const auto path = sharedFile(std::string("testdata/timing/") + p.file);
    ZPH_REQUIRE_SHARED(path);
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum128k.0.rom"));
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrumPlus3.4.0-0.rom"));
    zphHeadlessRunner runner(makeMachine(p.model));
    ASSERT_NO_FATAL_FAILURE(load(runner, p, path.string()));
    for (const Stage &stage : p.stages) {
        ASSERT_TRUE(runner.runUntilText(stage.wait, runner.frames() + stage.frames, true))
            << "waiting for \"" << stage.wait << "\"\n" << runner.screenText();
        if (stage.keys) {
            ASSERT_TRUE(runner.queueKeys(stage.keys, runner.frames(), 20));
        }
    }
    const std::string text = runner.screenText();
    for (const std::string &s : p.shows) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    for (const std::string &s : p.lacks) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
    if (p.check) p.check(runner);
}

// ---------------------------------------------------------------------------
// What the README gives beyond lines of text.

std::string format(const char *pattern, int a, int b = 0, int c = 0, int d = 0, int e = 0) {
    char line[64];
    std::snprintf(line, sizeof line, pattern, a, b, c, d, e);
    return line;
}

// ULA test 3 (48K): row 14329 all FF; row k (14337 + 8k) FF FF 2k 40+2k
// 2k+1 41+2k FF FF, the floating bus of the first two cells of paper line k;
// then rows all FF (`after` of them).
std::vector<std::string> ulaTest3Rows(int first, int after) {
    std::vector<std::string> rows = {format("%5d  FF FF FF FF FF FF FF FF", first)};
    for (int k = 0; k < 16; ++k)
        rows.push_back(format("%5d  FF FF %02X %02X %02X %02X FF FF", first + 8 + 8 * k, 2 * k, 0x40 + 2 * k,
                              2 * k + 1, 0x41 + 2 * k));
    for (int k = 16; k < 16 + after; ++k) rows.push_back(format("%5d  FF FF FF FF FF FF FF FF", first + 8 + 8 * k));
    return rows;
}

// Rak's test 0, a contended NOP at each T-state: `rows` rows of `pattern`
// from `first`.
std::vector<std::string> timingRows(int first, int rows, const char *pattern) {
    std::vector<std::string> out;
    for (int k = 0; k < rows; ++k) out.push_back(format("%5d    ", first + 8 * k) + pattern);
    return out;
}

// Float48K and Float128K print the byte of an unattached port read at each
// T-state from 14330 (14357): 255 before `first`; from there, in each eight,
// a bitmap byte, its attribute, the next bitmap byte and its attribute, then
// four 255s.
Check floatingBusList(int first) {
    return [first](zphHeadlessRunner &r) {
        const std::string text = r.screenText();
        int lines = 0, cells = 0;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            int t = 0, v = 0;
            if (std::sscanf(line.c_str(), "%d %d", &t, &v) != 2 || t < 14000) continue;
            ++lines;
            const int k = (t - first) % 8;
            if (t < first || k >= 4) {
                EXPECT_EQ(v, 255) << line;
            } else {
                EXPECT_NE(v, 255) << line;
                cells += k == 0;
            }
        }
        EXPECT_GE(lines, 16);
        EXPECT_GE(cells, 1);
    };
}

// Frames until the tape has played to its end (the program is in): play is
// pressed by frame 260.
void untilTapeEnds(zphHeadlessRunner &r) {
    const zphTapeDecoderProtocolS *player = r.machine()->tapeDecoder()->decoder();
    while (r.frames() <= 260) r.runFrame(true);
    for (int i = 0; i < 8000 && player->running; ++i) r.runFrame(true);
    ASSERT_FALSE(player->running) << "the tape still plays";
}

// The picture of a displayed frame.
std::vector<uint32_t> picture(zphHeadlessRunner &r) {
    r.runFrame(false);
    const uint32_t *px = r.machine()->tripleBuffer()->work();
    return {px, px + kZphFramePixels};
}

// A picture drawn by timed writes, which stays as it is frame after frame.
void stillPicture(zphHeadlessRunner &r) {
    const std::vector<uint32_t> first = picture(r);
    for (int i = 0; i < 20; ++i) r.runFrame(true);
    EXPECT_TRUE(picture(r) == first) << "the picture changes";
    size_t border = 0;
    for (uint32_t px : first) border += px == first[0];
    EXPECT_LT(border, first.size() * 9 / 10) << "nothing drawn";
}

// FDDD: every bank filled with FD DD and run in an all-RAM configuration,
// interrupts off, the CPU in its chain of prefixes for ever: the screen it
// shows holds FD and DD only and its attributes never change.
void endlessChain(zphHeadlessRunner &r) {
    ASSERT_NO_FATAL_FAILURE(untilTapeEnds(r));
    for (int i = 0; i < 200; ++i) r.runFrame(true);
    auto screen = [&] {
        const _spectrum *s = r.machine()->spectrum();
        const uint8_t *bank = s->ram[(reinterpret_cast<const _spectrum128 *>(s)->memory7f & 0x08) ? 7 : 5];
        return std::vector<uint8_t>(bank, bank + 6912);
    };
    const std::vector<uint8_t> before = screen();
    for (uint8_t b : before) ASSERT_TRUE(b == 0xFD || b == 0xDD) << int(b);
    const _z80 *cpu = r.machine()->cpuRecord();
    for (int i = 0; i < 100; ++i) {
        r.runFrame(i % 2 == 0);
        ASSERT_EQ(z80_iff1(cpu), 0);
        ASSERT_FALSE(r.machine()->atInstructionBoundary()) << "the chain ended, frame " << i;
    }
    EXPECT_EQ(screen(), before);
}

// The +2A/+3 paging test's verdict is its border: white when every paging
// check passed.
void whiteBorder(zphHeadlessRunner &r) {
    for (int i = 0; i < 300; ++i) r.runFrame(true);
    const _spectrum *s = r.machine()->spectrum();
    EXPECT_EQ(s->border, s->palette[7]);
}

// The AY register test, a BASIC program RUN from its listing: register 3
// (4 bits wide) reads back 241 AND 15 = 1,
// which becomes register 1; tone A alone, at full volume.
void ayReadBack(zphHeadlessRunner &r) {
    for (int i = 0; i < 300; ++i) r.runFrame(true);
    const uint8_t *ay = reinterpret_cast<const _spectrum128 *>(r.machine()->spectrum())->ay->r;
    EXPECT_EQ(ay[1], 1);
    EXPECT_EQ(ay[7], 254);
    EXPECT_EQ(ay[8], 15);
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kFuseTestPassed = {
    "BIT n,(IX+d)... passed", "DAA... passed", "LDIR... passed", "Contended IN... passed",
    "Contended memory... passed", "High port contention 1... passed", "0 OK"};
const std::vector<std::string> kIntSkip = {
    "ISR entries per /INT signal:  2", "LD A,I IFF2 reading: CPU bug", "LD A,R IFF2 reading: CPU bug",
    "DD      |   0 |OK |inhibits ISR", "FD      |   0 |OK |inhibits ISR", "DDFD    |   0 |OK |inhibits ISR",
    "|OK |allows ISR", "EI      |   0 |OK |inhibits ISR", "DI      |   0 |OK |inhibits ISR"};

std::vector<Program> programs() {
    const std::vector<Stage> toOk = {{"0 OK"}};
    const std::vector<Stage> toMenu = {{"Choose test:", "0 ENTER"}, {"Press any key"}};
    std::vector<Program> list = {
        {k48, "fusetest.tap", toOk,
         join({"Frame length 0x8000 + 0x9100", "Machine type: 48K", "Floating bus... passed"}, kFuseTestPassed),
         {"failed"}},
        {k128, "fusetest.tap", toOk,
         join({"Frame length 0x8000 + 0x94fc", "Machine type: 128K", "Floating bus... passed",
               "High port contention 2... passed", "0x7ffd read... passed"},
              kFuseTestPassed),
         {"failed"}},
        {kPlus2A, "fusetest.tap", toOk,
         join({"Frame length 0x8000 + 0x94fc", "Machine type: +3", "High port contention 2... passed"},
              kFuseTestPassed),
         {"failed"}},
        {kPlus3, "fusetest.tap", toOk,
         join({"Frame length 0x8000 + 0x94fc", "Machine type: +3", "High port contention 2... passed"},
              kFuseTestPassed),
         {"failed"}},
        {k48, "btime.tap", {{"= 14336"}}, {"border test by Jan Bobrowski", "tstate of the OUT machine cycle",
                                           "14112 + 224 = 14336"}},
        {k48, "stime.tap", {{"14335"}}, {"screen test by Jan Bobrowski", "tstate of the WRITE mach. cycle"}},
        {k48, "ulatest3.tap", {{"14473  FF FF FF FF FF FF FF FF"}},
         join({"ULA test 3 by JB"}, ulaTest3Rows(14329, 2))},
        {k128, "ulatest3.tap", {{"14491  FF FF FF FF FF FF FF FF"}},
         join({"ULA test 3 by JB"}, ulaTest3Rows(14355, 1))},
        {k48, "timing.tap", toMenu,
         join({"Test: contended NOP", "14328     4  4  4  4  4  4  4  4", "14464     4  4  4  4  4  4  4  4"},
              timingRows(14336, 16, "10  9  8  7  6  5  4  4"))},
        {k128, "timing.tap", toMenu, {"Test: contended NOP", "14336     4  4  4  4  4  4  4  4"}},
        {kPlus2A, "timing.tap", toMenu,
         join({"Test: contended NOP", "14360     4  4  5  4 11 10  9  8"},
              timingRows(14368, 15, " 7  6  5  4 11 10  9  8"))},
        {kPlus3, "timing.tap", toMenu,
         join({"Test: contended NOP", "14360     4  4  5  4 11 10  9  8"},
              timingRows(14368, 15, " 7  6  5  4 11 10  9  8"))},
        {k128, "ptime.tap", {{"14361"}}, {"screen paging test by Patrik Rak", "tstate of the OUT machine cycle"}},
        {kPlus2A, "ptime.tap", {{"14361"}}, {"screen paging test by Patrik Rak"}},
        {kPlus3, "ptime.tap", {{"14361"}}, {"screen paging test by Patrik Rak"}},
        {k48, "floatspy.tap", {{"T self test", "T"}, {"Test completed.", nullptr, 20000}},
         {"ULA TYPE: 48K", "IM2 T_OFS: 29 t-states", "IN() TIME: 14347 t-states", "Floating bus  OK"},
         {"errors"}},
        {k128, "floatspy.tap", {{"T self test", "T"}, {"Test completed.", nullptr, 20000}},
         {"ULA TYPE: 128K", "IM2 T_OFS: 25 t-states", "IN() TIME: 14368 t-states", "Floating bus  OK  for ULA 128K"},
         {"errors"}},
        {k48, "Float48k.tap", {{"scroll?"}}, {}, {}, floatingBusList(14338)},
        {k128, "Float128k.tap", {{"scroll?"}}, {}, {}, floatingBusList(14364)},
        {k128, "ula128-timing-test.tap", {}, {}, {}, [](zphHeadlessRunner &r) {
             ASSERT_NO_FATAL_FAILURE(untilTapeEnds(r));
             for (int i = 0; i < 100; ++i) r.runFrame(true);
             stillPicture(r);
         }},
        {k48, "kosarev-screen-timing-early.tap", {{"PRESS ANY KEY", "SPACE"}}, {}, {},
         [](zphHeadlessRunner &r) {
             for (int i = 0; i < 50; ++i) r.runFrame(true);
             stillPicture(r);
         }},
        {k48, "kosarev-screen-timing-late.tap", {{"PRESS ANY KEY", "SPACE"}}, {}, {},
         [](zphHeadlessRunner &r) {
             for (int i = 0; i < 50; ++i) r.runFrame(true);
             stillPicture(r);
         }},
        {k48, "int_skip.tap", {{"DI      |"}}, join({"NOP     |  5"}, kIntSkip)},
        {k128, "int_skip.tap", {{"DI      |"}}, join({"NOP     |  5"}, kIntSkip)},
        {kPlus2A, "fddd.tap", {}, {}, {}, endlessChain},
        {kPlus3, "fddd.tap", {}, {}, {}, endlessChain},
        {kPlus3, "memtest-plus3.z80", {}, {}, {}, whiteBorder},
        {kPlus2A, "memtest-plus3.z80", {}, {}, {}, whiteBorder},
        {k128, "ayreadtest.z80", {{"9000 OUT", "R ENTER"}}, {}, {}, ayReadBack},
    };
    for (const char *model : {k48, k128, kPlus2A, kPlus3}) {
        const bool is48 = model == k48, isPlus2A = model == kPlus2A || model == kPlus3;
        list.push_back({model, "minfo.tap", {{"INT time: 3"}},
                        {is48 ? "Frame time: 69888" : "Frame time: 70908", "EI is prefix: yes",
                         isPlus2A || is48 ? "INT time: 32" : "INT time: 36"},
                        {"test failed"}});
        list.push_back({model, "eihalt.tap", toOk,
                        {is48 ? "Frame length:   69888 T" : "Frame length:   70908 T",
                         is48 ? "EI at INT:      Passed (110E)" : "EI at INT:      Passed (114D)",
                         "EI/HALT at INT: Passed (00)", "0 OK, 40:1"},
                        {"Failed", "Unknown frame length"}});
    }
    return list;
}

INSTANTIATE_TEST_SUITE_P(Programs, TimingProgram, ::testing::ValuesIn(programs()), [](const auto &info) {
    std::string name = std::string(info.param.model) + "_" + info.param.file;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
