// Our tapes against the reference tools (fuse-emulator-utils): pulse for
// pulse with tape2pulses, block for block with tzxlist. The normalisations
// are listed in tape_reference.h. Skipped when the tools are absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shared_data.h"
#include "tape/zphTapeDecoderFactory.h"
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
    const Comparison c = compare(ourPulses(*tape), *theirs, ext == ".tap", ourTps, theirTps);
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
