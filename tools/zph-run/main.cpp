// zph-run: runs a Spectrum model headless, for tests and benchmarks.
// "zph-run --help" lists the options, the models and the ROM folders.
//
// --disk puts an image into drive A of a +3 (units 0 and 2), --disk-b into
// drive B (units 1 and 3, which it enables). Images are write-protected
// unless --disk-writable is given; written images are saved back as EDSK.
// --keys and every --type-at FRAME:KEYS are typed in frame order, each from
// its frame on or once the keys before it are released. --tape-play-at holds
// the tape until a loader that runs first is ready for it (the +3's Loader
// spends about 125 frames looking at the empty disk drive).
//
// --snapshot without --model runs the model the snapshot was taken on.
//
// A tape or disk that cannot be read, is empty or is not of its format is a
// set-up error; a tape read only in part (cut short, or with blocks left out)
// is told on stderr and runs as far as it was read. Written disks are saved
// back when the run ends (and 64 frames after the last write); a save that
// fails is told on stderr.
//
// Exit status 0 on success, 1 when --until-text was not reached, 2 on a usage
// or set-up error, 3 when a tape was read only in part or a disk could not be
// saved back.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media/disk/zphDskDecoder.h"
#include "media/snap/zphSnapshotFile.h"
#include "misc/zphCommandLine.h"
#include "zphHeadlessRunner.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "zphScreenText.h"
#include "misc/zphTripleBuffer.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"

namespace {

constexpr zphCommandOption kOptions[] = {
    {"--model", "CLASS", "the model to run (classes below; without it, the --snapshot's own model)"},
    {"--roms", "DIR", "looks for the ROM images in DIR first"},
    {"--tape", "FILE", "inserts a tape (TAP, TZX, PZX, CSW) and presses play"},
    {"--tape-play-at", "FRAME", "presses play on the --tape only when FRAME starts"},
    {"--disk", "FILE", "puts a disk image (DSK, EDSK) into drive A of a +3"},
    {"--disk-b", "FILE", "puts a disk image into drive B of a +3, which it enables"},
    {"--disk-writable", nullptr, "lets the machine write to the disks (saved back as EDSK)"},
    {"--snapshot", "FILE", "loads an SNA or Z80 snapshot into the model before the first frame"},
    {"--keys", "KEYS", "types Spectrum keys: \"J SS+P SS+P ENTER\" (CS, SS, ENTER, SPACE, A-Z, 0-9; + joins)"},
    {"--keys-at", "FRAME", "the frame --keys starts at (120)"},
    {"--type-at", "FRAME:KEYS", "types KEYS from FRAME on, as --keys does; may be given several times"},
    {"--frames", "N", "runs N frames, 0 too (100; with --until-text at most N, 100000)"},
    {"--fast", nullptr, "runs fast frames: processor, tape and counters, no picture or sound"},
    {"--until-text", "TEXT", "runs until the screen shows TEXT; exit status 1 if it never does"},
    {"--screen-text", nullptr, "prints the screen as text at the end"},
    {"--png", "FILE", "saves the picture of one more frame as a PNG file"},
    {"--save-snapshot", "FILE", "saves the machine at the end as an SNA or Z80 snapshot, by the file's extension"},
    {"--fps", nullptr, "prints the frames run and the host's speed"},
    {"--help", nullptr, "prints this help and exits"},
};

int usage(const std::string &message) {
    std::fprintf(stderr, "zph-run: %s (see zph-run --help)\n", message.c_str());
    return 2;
}

struct Typing {
    uint64_t frame;
    std::string keys;
};

// The model class that runs the snapshots of each model.
struct SnapshotClass {
    zphSnapshotModel model;
    const char *className;
};
const SnapshotClass kSnapshotClasses[] = {
    {{"ZX Spectrum", "48k", "48k"}, "zphZXSpectrum48k"},
    {{"ZX Spectrum", "48k", "16k"}, "zphZXSpectrum16k"},
    {{"ZX Spectrum", "128k", "128k"}, "zphZXSpectrum128k"},
    {{"ZX Spectrum", "128k", "plus2"}, "zphZxSpectrumPlus2"},
    {{"ZX Spectrum", "Plus3", "Plus2A"}, "zphZxSpectrumPlus2A"},
    {{"ZX Spectrum", "Plus3", "plus3"}, "zphZXSpectrumPlus3"},
};

// The class for a snapshot file's own model; empty, with `message` saying
// why, when it names none.
std::string snapshotClass(const std::string &path, std::string &message) {
    const std::optional<zphSnapshotModel> model = zphSnapshotFileModel(path, &message);
    if (!model) return {};
    for (const SnapshotClass &entry : kSnapshotClasses)
        if (entry.model == *model) return entry.className;
    message = "no model runs its snapshots";
    return {};
}

}  // namespace

int main(int argc, char **argv) {
    std::string model, roms, tape, keys, untilText, png, diskA, diskB, snapshot, saveSnapshot;
    uint64_t frames = 0, keysAt = 120;
    bool framesGiven = false;
    std::optional<uint64_t> playAt;
    bool fast = false, screen = false, fps = false, writable = false, help = false;
    std::vector<Typing> typing;
    const std::string error = zphReadCommandLine(
        argc, argv, kOptions, [&](const std::string &name, const char *value) -> std::string {
            auto count = [&](uint64_t &to) -> std::string {
                const auto n = zphParseCount(value);
                if (!n) return name + " needs a whole number, not " + value;
                to = *n;
                return {};
            };
            if (name == "--model") model = value;
            else if (name == "--roms") roms = value;
            else if (name == "--tape") tape = value;
            else if (name == "--tape-play-at") {
                uint64_t at = 0;
                const std::string problem = count(at);
                playAt = at;
                return problem;
            }
            else if (name == "--disk") diskA = value;
            else if (name == "--disk-b") diskB = value;
            else if (name == "--disk-writable") writable = true;
            else if (name == "--snapshot") snapshot = value;
            else if (name == "--keys") keys = value;
            else if (name == "--keys-at") return count(keysAt);
            else if (name == "--type-at") {
                const char *colon = std::strchr(value, ':');
                const auto frame = colon ? zphParseCount(std::string(value, colon).c_str()) : std::nullopt;
                if (!frame || !colon[1]) return std::string("--type-at needs FRAME:KEYS, not ") + value;
                typing.push_back({*frame, colon + 1});
            }
            else if (name == "--frames") {
                framesGiven = true;
                return count(frames);
            }
            else if (name == "--until-text") untilText = value;
            else if (name == "--png") png = value;
            else if (name == "--save-snapshot") saveSnapshot = value;
            else if (name == "--fast") fast = true;
            else if (name == "--screen-text") screen = true;
            else if (name == "--fps") fps = true;
            else if (name == "--help") help = true;
            return {};
        });
    if (!error.empty()) return usage(error);
    if (!keys.empty()) typing.insert(typing.begin(), {keysAt, keys});
    std::stable_sort(typing.begin(), typing.end(),
                     [](const Typing &a, const Typing &b) { return a.frame < b.frame; });
    if (!roms.empty()) {
        if (!std::filesystem::is_directory(roms)) return usage("no ROM folder " + roms);
        zphSetRomFolder(roms);
    }
    if (help) {
        std::printf("zph-run: runs a Spectrum model without a window.\n%s%s",
                    zphCommandHelp("zph-run", kOptions).c_str(), zphModelsAndRomsHelp().c_str());
        return 0;
    }
    if (playAt && tape.empty()) return usage("--tape-play-at needs a --tape");
    // Without --model a snapshot runs on a machine of its own model.
    const bool modelOfSnapshot = model.empty() && !snapshot.empty();
    if (modelOfSnapshot) {
        std::string why;
        model = snapshotClass(snapshot, why);
        if (model.empty()) {
            std::fprintf(stderr, "zph-run: cannot load the snapshot %s: %s\n", snapshot.c_str(), why.c_str());
            return 2;
        }
    }
    if (model.empty()) return usage("--model is required (or a --snapshot, whose model is taken)");
    const auto machine = zphCreateMachine(model);
    if (!machine) {
        std::string known;
        for (const auto &name : zphMachineClassNames()) known += " " + name;
        return usage("unknown model " + model + "; known:" + known);
    }
    if (modelOfSnapshot && zphSnapshotFileModel(snapshot) != machine->snapshotModel()) {
        std::fprintf(stderr, "zph-run: %s does not run the snapshots of its model\n", model.c_str());
        return 2;
    }
    for (const auto &romError : machine->romErrors()) std::fprintf(stderr, "zph-run: %s\n", romError.c_str());

    zphHeadlessRunner runner(machine);
    bool mediaFault = false;
    if (!tape.empty()) {
        std::string problem;
        if (!runner.insertTape(tape, &problem, playAt)) {
            std::fprintf(stderr, "zph-run: cannot read the tape %s: %s\n", tape.c_str(),
                         problem.empty() ? "it holds no tape" : problem.c_str());
            return 2;
        }
        if (!problem.empty()) {
            std::fprintf(stderr, "zph-run: the tape %s was read only in part: %s\n", tape.c_str(), problem.c_str());
            mediaFault = true;
        }
    }
    // Images whose last save failed, told once (the machine tries again).
    struct DiskSaves {
        std::shared_ptr<zphDskDecoder> disks[2];
        std::set<std::string> failed;
    };
    auto saves = std::make_shared<DiskSaves>();
    machine->setDiskSaveObserver([saves](uint32_t unit, const std::string &path, bool ok) {
        if (ok) {
            saves->failed.erase(path);
            return;
        }
        if (!saves->failed.insert(path).second) return;
        const auto &disk = saves->disks[unit & 1];
        std::fprintf(stderr, "zph-run: cannot save the disk %s: %s\n", path.c_str(),
                     disk ? disk->saveError().c_str() : "the save failed");
    });
    // Drive A is units 0 and 2, drive B units 1 and 3.
    for (uint32_t drive = 0; drive < 2; ++drive) {
        const std::string &path = drive == 0 ? diskA : diskB;
        if (path.empty()) continue;
        std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(path);
        if (!disk->loadError().empty()) {
            std::fprintf(stderr, "zph-run: cannot read the disk %s: %s\n", path.c_str(), disk->loadError().c_str());
            return 2;
        }
        if (writable) {
            disk->setWriteProtected(false);
            if (disk->fileReadOnly())
                std::fprintf(stderr, "zph-run: the disk %s is read-only: it stays write-protected\n", path.c_str());
        }
        if (drive == 1) {
            machine->enableDrive(1);
            machine->enableDrive(3);
        }
        saves->disks[drive] = disk;
        machine->insertDisk(disk, drive);
        machine->insertDisk(disk, drive + 2);
    }
    if (!snapshot.empty()) {
        std::string message;
        if (!runner.loadSnapshot(snapshot, message)) {
            std::fprintf(stderr, "zph-run: %s\n", message.c_str());
            return 2;
        }
    }
    for (const auto &[frame, text] : typing)
        if (!runner.queueKeys(text, frame)) return usage("unknown key in \"" + text + "\"");
    if (!framesGiven) frames = untilText.empty() ? 100 : 100000;

    const auto start = std::chrono::steady_clock::now();
    bool reached = true;
    if (!untilText.empty()) {
        reached = runner.runUntilText(untilText, frames, fast);
    } else {
        for (uint64_t f = 0; f < frames; ++f) runner.runFrame(fast);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (screen) std::printf("%s\n", runner.screenText().c_str());
    if (!png.empty()) {
        // Draw one frame with the picture on (fast frames draw nothing) and
        // take it from the work buffer, which belongs to this thread between
        // frames (the display would see it published by the next frame).
        runner.runFrame(false);
        const uint32_t *pixels = machine->tripleBuffer()->work();
        std::string error = "no picture was drawn";
        if (!pixels || !zphWritePng(png, pixels, kZphFrameWidth, kZphFrameHeight, error)) {
            std::fprintf(stderr, "zph-run: cannot write %s: %s\n", png.c_str(), error.c_str());
            return 2;
        }
    }
    if (!saveSnapshot.empty()) {
        std::string message;
        if (!zphExportSnapshotFile(machine->createSnapshot(), saveSnapshot, &message)) {
            std::fprintf(stderr, "zph-run: cannot save the snapshot %s: %s\n", saveSnapshot.c_str(), message.c_str());
            return 2;
        }
    }
    if (fps) {
        std::printf("frames: %llu, emulated %.2f s, host %.3f s, %.0f frames per second\n",
                    static_cast<unsigned long long>(runner.frames()), runner.frames() / 50.0,
                    seconds, seconds > 0 ? runner.frames() / seconds : 0.0);
    }
    // Written disks go back to their files now.
    machine->flushDisks();
    if (!saves->failed.empty()) mediaFault = true;
    if (!reached) {
        std::fprintf(stderr, "zph-run: \"%s\" not seen after %llu frames\n", untilText.c_str(),
                     static_cast<unsigned long long>(runner.frames()));
        return 1;
    }
    return mediaFault ? 3 : 0;
}
