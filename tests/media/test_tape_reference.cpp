// Our tapes against the reference tools (fuse-emulator-utils): pulse for
// pulse with tape2pulses, block for block with tzxlist. The normalisations
// are listed in tape_reference.h. Skipped when the tools are absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shared_data.h"
#include "media/tape/zphTapeDecoderFactory.h"
#include "tape_reference.h"
#include "tape_support.h"

using namespace tapetest;
namespace fs = std::filesystem;

namespace {

#define REQUIRE_TOOLS()                                                                            \
    do {                                                                                           \
        if (!haveTool("tape2pulses") || !haveTool("tzxlist") || !haveTool("tapeconv"))             \
            GTEST_SKIP() << "fuse-emulator-utils (tape2pulses, tzxlist, tapeconv) not installed"; \
    } while (0)

// The shared tapes and the other projects' fixtures that libspectrum reads.
std::vector<fs::path> referenceFiles() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(zphtest::sharedFile("testdata/tapes"), ec)) out.push_back(e.path());
    for (const char *name : {"complete-tzx.tzx", "jump.tzx", "loop.tzx", "loop2.tzx", "loopend.tzx", "empty.csw",
                             "empty-drb.tzx", "turbo-zeropilot.tzx"})
        out.push_back(zphtest::sharedFile(std::string("testdata/media/libspectrum/") + name));
    std::sort(out.begin(), out.end());
    return out;
}

// Compares one file with tape2pulses and returns the mismatches (printed per file).
size_t comparePulses(const fs::path &file, const std::string &label) {
    auto tape = zphTapeDecoderForPath(file.string());
    EXPECT_TRUE(tape) << label;
    if (!tape) return 1;
    EXPECT_TRUE(tape->load(file.string())) << label;
    auto theirs = referencePulses(file.string());
    EXPECT_TRUE(theirs) << "tape2pulses failed on " << label;
    if (!theirs) return 1;
    const std::string ext = file.extension().string();
    uint32_t ourTps = 0, theirTps = 0;
    if (ext == ".csw") {
        const auto bytes = zphtest::readFile(file);
        const uint32_t rate = bytes.size() >= 29 ? (bytes[23] == 2 ? bytes[25] | bytes[26] << 8 | bytes[27] << 16 | bytes[28] << 24
                                                                    : bytes[25] | bytes[26] << 8)
                                                 : 0;
        if (rate) {
            ourTps = bytes[23] == 2 ? (3500000 + rate - 1) / rate : 3500000 / rate;
            theirTps = 3500000 / rate;
        }
    }
    const auto ours = ourPulses(*tape);
    if (std::getenv("ZPH_TAPE_DEBUG"))
        for (size_t k = 0; k < std::max(ours.size(), theirs->size()); ++k)
            std::printf("%4zu %10llu %d %d | %10llu %d\n", k, k < ours.size() ? (unsigned long long)ours[k].length : 0ull,
                        k < ours.size() ? ours[k].level : -1, k < ours.size() ? (int)ours[k].kind : -1,
                        k < theirs->size() ? (unsigned long long)(*theirs)[k].length : 0ull,
                        k < theirs->size() ? (*theirs)[k].level : -1);
    const Comparison c = compare(ours, *theirs, ext == ".tap", ourTps, theirTps);
    std::printf("  %-28s %7zu pulses, %zu mismatches%s%s\n", label.c_str(), c.theirs, c.mismatches,
                c.mismatches ? ": " : "", c.first.c_str());
    EXPECT_EQ(c.mismatches, 0u) << label << ": " << c.first;
    return c.mismatches;
}

}  // namespace

TEST(TapeReference, EveryTapePlaysAsTape2pulsesSaysIt) {
    REQUIRE_TOOLS();
    const auto files = referenceFiles();
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("testdata/tapes"));
    ScratchDir dir;
    size_t total = 0;
    for (const fs::path &file : files) {
        if (!fs::exists(file)) continue;
        total += comparePulses(file, file.filename().string());
        if (file.extension() != ".tap") continue;
        // The TZX and CSW forms tapeconv makes of the TAP tape.
        for (const char *ext : {".tzx", ".csw"}) {
            const fs::path converted = dir.file(file.stem().string() + ext);
            ASSERT_TRUE(run("tapeconv " + quoted(file.string()) + " " + quoted(converted.string())))
                << "tapeconv failed on " << file;
            total += comparePulses(converted, file.stem().string() + ext + " (tapeconv)");
        }
    }
    EXPECT_EQ(total, 0u);
}

namespace {


Bytes tzxHeader() {
    Bytes b;
    for (char c : std::string("ZXTape!\x1A")) b.u8(static_cast<uint8_t>(c));
    return b.u8(1).u8(20);
}

Bytes tone(uint32_t length, uint32_t count) { return Bytes().u8(0x12).u16(length).u16(count); }


}  // namespace

// Block kinds the shared tapes do not hold, built here, against tape2pulses
// (libspectrum 1.5 reads neither 0x18 nor 0x26/0x27: those are tested on
// their own in test_tape_formats.cpp).
TEST(TapeReference, HandBuiltTzxBlocksPlayAsTape2pulsesSaysThem) {
    REQUIRE_TOOLS();
    ScratchDir dir;
    // Generalized data: pilot of 20 × symbol 0 (one 2000 pulse) and 1 × symbol 1
    // (two sync pulses); data symbols as given.
    auto gdb = [](uint32_t asd, uint32_t npd, const std::vector<std::pair<uint8_t, std::vector<uint16_t>>> &symbols,
                  uint32_t totd, const std::vector<uint8_t> &stream, uint32_t pause) {
        Bytes body;
        body.u16(pause).u32(2).u8(2).u8(2).u32(totd).u8(npd).u8(asd);
        body.u8(0).u16(2000).u16(0).u8(0).u16(600).u16(700);
        body.u8(0).u16(20).u8(1).u16(1);
        for (const auto &[flags, pulses] : symbols) {
            body.u8(flags);
            for (uint32_t k = 0; k < npd; ++k) body.u16(k < pulses.size() ? pulses[k] : 0);
        }
        body.add(stream);
        return Bytes().u8(0x19).u32(static_cast<uint32_t>(body.size())).add(body);
    };
    struct Case {
        const char *name;
        Bytes blocks;
    } cases[] = {
        {"direct recording", Bytes().add(tone(900, 3)).u8(0x15).u16(79).u16(0).u8(5).u24(3).u8(0xF0).u8(0x0F).u8(0xA8)
                                 .add(tone(700, 2)).u8(0x15).u16(100).u16(20).u8(8).u24(1).u8(0x3C)},
        {"gdb two symbols", Bytes().add(gdb(2, 2, {{0, {500, 500}}, {0, {1000, 1000}}}, 13, {0xA5, 0x38}, 10))},
        {"gdb four symbols with flags", Bytes().add(gdb(4, 3, {{0, {300, 400}}, {0, {500, 500}}, {2, {600, 0}},
                                                            {3, {700, 800, 900}}},
                                                     9, {0x1B, 0xE4, 0x80}, 0))
                                              .add(tone(1200, 4))},
        {"set level", Bytes().add(tone(900, 3)).u8(0x2B).u32(1).u8(1).add(tone(800, 2)).u8(0x2B).u32(1).u8(0)
                          .add(tone(700, 3))},
        {"pulses, pauses and stops", Bytes().u8(0x13).u8(3).u16(100).u16(200).u16(300).u8(0x20).u16(0).add(tone(500, 2))
                                         .u8(0x20).u16(50).add(tone(510, 3)).u8(0x2A).u32(0).add(tone(520, 2))},
    };
    size_t total = 0;
    for (const Case &c : cases) {
        const std::string path = dir.write("case.tzx", tzxHeader().add(c.blocks));
        total += comparePulses(path, c.name);
    }
    EXPECT_EQ(total, 0u);
}


namespace {

// One block as tzxlist prints it: its ID and its field lines.
struct ListedBlock {
    unsigned id = 0;
    std::vector<std::string> fields;
    long number(const char *format) const {
        for (const auto &f : fields) {
            long v = 0;
            if (std::sscanf(f.c_str(), format, &v) == 1) return v;
        }
        return -1;
    }
};

std::vector<ListedBlock> tzxlistBlocks(const std::string &path) {
    std::vector<ListedBlock> out;
    auto text = run("tzxlist " + quoted(path));
    if (!text) return out;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        unsigned id = 0;
        if (std::sscanf(line.c_str(), "  Block type 0x%x", &id) == 1)
            out.push_back({id, {}});
        else if (!out.empty() && line.size() > 2 && line.rfind("--=", 0) != 0)
            out.back().fields.push_back(line.substr(2));
    }
    return out;
}

// The order in which the listed blocks play (jumps followed, loops unrolled).
std::vector<size_t> playOrder(const std::vector<ListedBlock> &blocks) {
    std::vector<size_t> order;
    long loopCount = 0;
    size_t loopStart = 0;
    for (size_t i = 0; i < blocks.size() && order.size() < 100000;) {
        const ListedBlock &b = blocks[i];
        if (b.id == 0x23) {
            i += b.number("Offset: %ld");
            continue;
        }
        if (b.id == 0x24) {
            loopCount = b.number("Count: %ld");
            loopStart = ++i;
            continue;
        }
        if (b.id == 0x25) {
            if (loopCount > 1) {
                --loopCount;
                i = loopStart;
            } else {
                ++i;
            }
            continue;
        }
        order.push_back(i++);
    }
    return order;
}

long ms(const zphTapeBlockHeadS *b) { return b && b->type == kZphTapeBlockPause ? static_cast<long>(b->Tstates / 3500) : 0; }

}  // namespace

// Our TZX info rows against tzxlist's blocks, in play order, with every field
// tzxlist prints that our blocks hold.
TEST(TapeReference, TzxBlockListsMatchTzxlist) {
    REQUIRE_TOOLS();
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("testdata/tapes"));
    ScratchDir dir;
    std::vector<fs::path> files;
    for (const fs::path &f : referenceFiles()) {
        if (f.extension() == ".tzx") files.push_back(f);
        if (f.extension() == ".tap") {
            files.push_back(dir.file(f.stem().string() + ".tzx"));
            ASSERT_TRUE(run("tapeconv " + quoted(f.string()) + " " + quoted(files.back().string())));
        }
    }
    size_t total = 0;
    for (const fs::path &file : files) {
        const std::string label = file.filename().string();
        auto tape = zphTapeDecoderForPath(file.string());
        ASSERT_TRUE(tape->load(file.string()));
        zphTapeDecoderProtocolS *p = tape->decoder();
        // Our rows: info blocks and their children.
        struct Row {
            unsigned id;
            const zphTapeInfoBlockS *info;
            std::vector<const zphTapeBlockHeadS *> childs;
        };
        std::vector<Row> rows;
        for (uint32_t k = 0; k < p->numberOfBlocks; ++k) {
            if (p->blocks[k]->type != kZphTapeBlockInfo) continue;
            const auto *info = reinterpret_cast<const zphTapeInfoBlockS *>(p->blocks[k]);
            const char *suffix = std::strstr(info->head.name, "tzx:0x");
            Row row{suffix ? static_cast<unsigned>(std::strtoul(suffix + 6, nullptr, 16)) : 0u, info, {}};
            for (uint32_t c = 1; c <= info->count && k + c < p->numberOfBlocks; ++c) row.childs.push_back(p->blocks[k + c]);
            rows.push_back(row);
        }
        const auto listed = tzxlistBlocks(file.string());
        std::vector<const ListedBlock *> expected;
        for (size_t i : playOrder(listed))
            if (listed[i].id != 0x28) expected.push_back(&listed[i]);

        size_t mismatches = 0;
        std::string first;
        auto check = [&](size_t k, const char *field, long ours, long theirs) {
            if (ours == theirs) return;
            if (mismatches++ == 0)
                first = "block " + std::to_string(k) + " " + field + ": " + std::to_string(ours) + " against " +
                        std::to_string(theirs);
        };
        check(0, "count", static_cast<long>(rows.size()), static_cast<long>(expected.size()));
        for (size_t k = 0; k < std::min(rows.size(), expected.size()); ++k) {
            const Row &r = rows[k];
            const ListedBlock &b = *expected[k];
            check(k, "id", r.id, b.id);
            if (r.id != b.id) continue;
            auto pulsesAt = [&](size_t c) {
                return c < r.childs.size() && r.childs[c]->type != kZphTapeBlockInfo
                           ? reinterpret_cast<const zphTapePulsesBlockS *>(r.childs[c])
                           : nullptr;
            };
            auto dataAt = [&](size_t c) {
                return c < r.childs.size() && r.childs[c]->type == kZphTapeBlockData
                           ? reinterpret_cast<const zphTapeDataBlockS *>(r.childs[c])
                           : nullptr;
            };
            long a = -1, c2 = -1;
            switch (b.id) {
            case 0x10:
                check(k, "length", std::strtol(std::strstr(r.info->head.name, "length:") + 7, nullptr, 10),
                      b.number("Block length: %ld"));
                check(k, "pause", ms(r.childs.size() > 2 ? r.childs[2] : nullptr), b.number("Pause length: %ld"));
                break;
            case 0x11: {
                const auto *lead = pulsesAt(0);
                const auto *d = dataAt(1);
                ASSERT_TRUE(lead && d) << label;
                for (const auto &f : b.fields) {
                    long x = 0, y = 0;
                    if (std::sscanf(f.c_str(), "%ld pilot pulses of %ld", &x, &y) == 2) {
                        check(k, "pilot count", lead->table[0].count, x);
                        check(k, "pilot pulse", lead->table[0].length, y);
                    } else if (std::sscanf(f.c_str(), "Sync pulses of %ld and %ld", &x, &y) == 2) {
                        check(k, "sync 1", lead->table[1].length, x);
                        check(k, "sync 2", lead->table[2].length, y);
                    } else if (std::sscanf(f.c_str(), "Data bits are %ld (reset) and %ld", &x, &y) == 2) {
                        check(k, "zero bit", d->s0[0], x);
                        check(k, "one bit", d->s1[0], y);
                    } else if (std::sscanf(f.c_str(), "Data length: %ld bytes (%ld bits", &x, &y) == 2) {
                        check(k, "bits", d->bits, x == 0 ? 0 : 8 * (x - 1) + y);
                    }
                }
                check(k, "pause", ms(r.childs.size() > 2 ? r.childs[2] : nullptr), b.number("Pause length: %ld"));
                break;
            }
            case 0x12: {
                const auto *t = pulsesAt(0);
                ASSERT_TRUE(t) << label;
                for (const auto &f : b.fields)
                    if (std::sscanf(f.c_str(), "%ld pulses of %ld", &a, &c2) == 2) {
                        check(k, "tone count", t->count ? t->table[0].count : 0, a);
                        check(k, "tone pulse", t->count ? t->table[0].length : 0, c2);
                    }
                break;
            }
            case 0x13: {
                const auto *t = pulsesAt(0);
                ASSERT_TRUE(t) << label;
                size_t n = 0;
                for (const auto &f : b.fields)
                    if (std::sscanf(f.c_str(), "Pulse %ld: length %ld", &a, &c2) == 2) {
                        check(k, "pulse", n < t->count ? t->table[n].length : -1, c2);
                        ++n;
                    }
                check(k, "pulses", t->count, static_cast<long>(n));
                break;
            }
            case 0x14: {
                const auto *d = dataAt(0);
                ASSERT_TRUE(d) << label;
                for (const auto &f : b.fields) {
                    long x = 0, y = 0;
                    if (std::sscanf(f.c_str(), "Data bits are %ld (reset) and %ld", &x, &y) == 2) {
                        check(k, "zero bit", d->s0[0], x);
                        check(k, "one bit", d->s1[0], y);
                    } else if (std::sscanf(f.c_str(), "Data length: %ld bytes (%ld bits", &x, &y) == 2) {
                        check(k, "bits", d->bits, x == 0 ? 0 : 8 * (x - 1) + y);
                    }
                }
                check(k, "pause", ms(r.childs.size() > 1 ? r.childs[1] : nullptr), b.number("Pause length: %ld"));
                break;
            }
            case 0x20: check(k, "pause", ms(r.childs.empty() ? nullptr : r.childs[0]), b.number("Length: %ld")); break;
            case 0x21:
            case 0x30: {
                const std::string prefix = b.id == 0x21 ? "Name: " : "Comment: ";
                for (const auto &f : b.fields)
                    if (f.rfind(prefix, 0) == 0) {
                        const std::string want = std::string("'") + f.substr(prefix.size()) + "'";
                        check(k, "text", std::strstr(r.info->head.name, want.c_str()) ? 1 : 0, 1);
                    }
                break;
            }
            default: break;
            }
        }
        std::printf("  %-28s %4zu blocks, %zu mismatches%s%s\n", label.c_str(), expected.size(), mismatches,
                    mismatches ? ": " : "", first.c_str());
        EXPECT_EQ(mismatches, 0u) << label << ": " << first;
        total += mismatches;
    }
    EXPECT_EQ(total, 0u);
}
