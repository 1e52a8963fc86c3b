// Console transcripts: every command and its errors on real machines with
// their real ROMs, compared with the recorded sessions in transcripts/.
//
// A transcript file: "# " comments; "@ " directives; "> line" runs a console
// line, and the lines up to the next "%%" are its tagged output (a "%%-"
// terminator: the output ends without a line break). Directives:
//   @ model NAME [FRAMES]   a new machine of that model after FRAMES frames
//   @ frames N              N displayed frames (debug frames while debugging)
//   @ debugging N           the machine's debugging flag
//   @ out PORT VALUE        a port write through the CPU's own callback
//   @ choose PATH           the file chooser's next answer ("-" cancels;
//                           shared:... in the shared data, made:... a made
//                           image)
//   @ show                  prints the machine state (expected output follows)
// With ZPH_WRITE_TRANSCRIPTS=1 the files are written back with what ran.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console_rig.h"
#include "made_disks.h"
#include "z80/z80.h"

namespace {

namespace fs = std::filesystem;

const fs::path kTranscripts = fs::path(ZPH_SOURCE_DIR) / "tests/debugger/transcripts";

std::string machineState(zphConsoleRig &rig) {
    const _z80 *cpu = rig.machine->cpuRecord();
    std::ostringstream s;
    char text[160];
    std::snprintf(text, sizeof text, "pc=%04x sp=%04x paused=%d boundary=%d breakpoints=", cpu->pc, cpu->sp,
                  int(rig.machine->paused()), int(rig.machine->atInstructionBoundary()));
    s << text;
    for (uint16_t pc : rig.machine->breakPoints()) {
        std::snprintf(text, sizeof text, "%04x ", pc);
        s << text;
    }
    s << "disks=" << rig.dispatcher->diskCount() << "\n";
    return s.str();
}

class Transcript : public ::testing::TestWithParam<const char *> {};

TEST_P(Transcript, MatchesTheRecordedSession) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    const fs::path file = kTranscripts / GetParam();
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    const fs::path made = zphtest::makeDisks();
    const bool write = std::getenv("ZPH_WRITE_TRANSCRIPTS") != nullptr;

    std::unique_ptr<zphConsoleRig> rig;
    std::ostringstream written;
    std::string line;
    // Reads an expected output block up to its terminator.
    auto expectedBlock = [&] {
        std::string block, l;
        while (std::getline(in, l)) {
            if (l == "%%") return block;
            if (l == "%%-") return block.empty() ? block : block.substr(0, block.size() - 1);
            block += l + "\n";
        }
        return block;
    };
    auto record = [&](const std::string &output) {
        written << output;
        if (!output.empty() && output.back() != '\n') written << "\n%%-\n";
        else written << "%%\n";
    };
    while (std::getline(in, line)) {
        if (line.rfind("> ", 0) == 0 || line == ">") {
            const std::string command = line.size() > 2 ? line.substr(2) : "";
            ASSERT_TRUE(rig) << "a line before any model";
            const std::string expected = expectedBlock();
            const std::string got = rig->line(command);
            written << line << "\n";
            record(got);
            if (!write) {
                EXPECT_EQ(got, expected) << GetParam() << ": > " << command;
            }
            continue;
        }
        written << line << "\n";
        if (line.rfind("@ ", 0) != 0) continue;
        std::istringstream words(line.substr(2));
        std::string what;
        words >> what;
        if (what == "model") {
            std::string model;
            int frames = 0;
            words >> model >> frames;
            rig = std::make_unique<zphConsoleRig>(model, frames);
        } else if (what == "frames") {
            int n = 0;
            words >> n;
            for (int i = 0; i < n; ++i) {
                if (rig->machine->debugging()) rig->machine->doFrameDebug();
                else rig->machine->doFrame(false);
            }
        } else if (what == "debugging") {
            uint32_t n = 0;
            words >> n;
            rig->machine->setDebugging(n);
        } else if (what == "out") {
            std::string port, value;
            words >> port >> value;
            _z80 *cpu = rig->machine->cpuRecord();
            cpu->out(cpu, uint16_t(std::stoul(port, nullptr, 0)), uint8_t(std::stoul(value, nullptr, 0)));
        } else if (what == "choose") {
            std::string path;
            words >> path;
            if (path == "-") path.clear();
            else if (path.rfind("shared:", 0) == 0) path = zphtest::sharedFile(path.substr(7)).string();
            else if (path.rfind("made:", 0) == 0) path = (made / path.substr(5)).string();
            rig->choices.push_back(path);
        } else if (what == "show") {
            const std::string expected = expectedBlock();
            const std::string got = machineState(*rig);
            record(got);
            if (!write) {
                EXPECT_EQ(got, expected) << GetParam() << ": " << line;
            }
        }
    }
    if (write) std::ofstream(file) << written.str();
}

INSTANTIATE_TEST_SUITE_P(Models, Transcript,
                         ::testing::Values("console16k.txt", "console48k.txt", "console128k.txt", "consolePlus2A.txt",
                                           "consolePlus3.txt", "disks.txt"),
                         [](const auto &info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
