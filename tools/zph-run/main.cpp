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
#include "misc/zphPrintable.h"
#include "zphHeadlessRunner.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "zphScreenText.h"
#include "misc/zphTripleBuffer.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"

namespace {

// What the command line asks for.
struct Settings {
    std::string model, roms, tape, keys, untilText, png, diskA, diskB, snapshot, saveSnapshot;
    uint64_t frames = 0, keysAt = 120;
    std::optional<uint64_t> playAt;
    bool framesGiven = false, fast = false, screen = false, fps = false, writable = false, help = false;
    struct Typing {
        uint64_t frame;
        std::string keys;
    };
    std::vector<Typing> typing;
};

// The options, each with its help and how it is taken.
std::vector<zphCommandOption> commandOptions(Settings &s) {
    return {
        {"--model", "CLASS", "the model to run (classes below; without it, the --snapshot's own model)",
         zphTakeText(s.model)},
        {"--roms", "DIR", "looks for the ROM images in DIR first", zphTakeText(s.roms)},
        {"--tape", "FILE", "inserts a tape (TAP, TZX, PZX, CSW) and presses play", zphTakeText(s.tape)},
        {"--tape-play-at", "FRAME", "presses play on the --tape only when FRAME starts",
         [&s](const char *value) {
             uint64_t at = 0;
             const std::string problem = zphTakeCount("--tape-play-at", at)(value);
             s.playAt = at;
             return problem;
         }},
        {"--disk", "FILE", "puts a disk image (DSK, EDSK) into drive A of a +3", zphTakeText(s.diskA)},
        {"--disk-b", "FILE", "puts a disk image into drive B of a +3, which it enables", zphTakeText(s.diskB)},
        {"--disk-writable", nullptr, "lets the machine write to the disks (saved back as EDSK)",
         zphTakeSwitch(s.writable)},
        {"--snapshot", "FILE", "loads an SNA or Z80 snapshot into the model before the first frame",
         zphTakeText(s.snapshot)},
        {"--keys", "KEYS", "types Spectrum keys: \"J SS+P SS+P ENTER\" (CS, SS, ENTER, SPACE, A-Z, 0-9; + joins)",
         zphTakeText(s.keys)},
        {"--keys-at", "FRAME", "the frame --keys starts at (120)", zphTakeCount("--keys-at", s.keysAt)},
        {"--type-at", "FRAME:KEYS", "types KEYS from FRAME on, as --keys does; may be given several times",
         [&s](const char *value) {
             const char *colon = std::strchr(value, ':');
             const auto frame = colon ? zphParseCount(std::string(value, colon).c_str()) : std::nullopt;
             if (!frame || !colon[1]) return std::string("--type-at needs FRAME:KEYS, not ") + value;
             s.typing.push_back({*frame, colon + 1});
             return std::string();
         }},
        {"--frames", "N", "runs N frames, 0 too (100; with --until-text at most N, 100000)",
         [&s](const char *value) {
             s.framesGiven = true;
             return zphTakeCount("--frames", s.frames)(value);
         }},
        {"--fast", nullptr, "runs fast frames: processor, tape and counters, no picture or sound", zphTakeSwitch(s.fast)},
        {"--until-text", "TEXT", "runs until the screen shows TEXT; exit status 1 if it never does",
         zphTakeText(s.untilText)},
        {"--screen-text", nullptr, "prints the screen as text at the end", zphTakeSwitch(s.screen)},
        {"--png", "FILE", "saves the picture of one more frame as a PNG file", zphTakeText(s.png)},
        {"--save-snapshot", "FILE", "saves the machine at the end as an SNA or Z80 snapshot, by the file's extension",
         zphTakeText(s.saveSnapshot)},
        {"--fps", nullptr, "prints the frames run and the host's speed", zphTakeSwitch(s.fps)},
        {"--help", nullptr, "prints this help and exits", zphTakeSwitch(s.help)},
    };
}

int usage(const std::string &message) { return zphUsage("zph-run", message); }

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
    Settings s;
    const std::vector<zphCommandOption> options = commandOptions(s);
    if (const std::string error = zphReadCommandLine(argc, argv, options); !error.empty()) return usage(error);
    if (!s.keys.empty()) s.typing.insert(s.typing.begin(), {s.keysAt, s.keys});
    std::stable_sort(s.typing.begin(), s.typing.end(),
                     [](const Settings::Typing &a, const Settings::Typing &b) { return a.frame < b.frame; });
    if (!s.roms.empty()) {
        if (!std::filesystem::is_directory(s.roms)) return usage("no ROM folder " + s.roms);
        zphSetRomFolder(s.roms);
    }
    if (s.help) {
        std::printf("zph-run: runs a Spectrum model without a window.\n%s%s",
                    zphCommandHelp("zph-run", options).c_str(), zphModelsAndRomsHelp().c_str());
        return 0;
    }
    if (s.playAt && s.tape.empty()) return usage("--tape-play-at needs a --tape");
    // Without --model a snapshot runs on a machine of its own model.
    const bool modelOfSnapshot = s.model.empty() && !s.snapshot.empty();
    if (modelOfSnapshot) {
        std::string why;
        s.model = snapshotClass(s.snapshot, why);
        if (s.model.empty()) {
            std::fprintf(stderr, "zph-run: cannot load the snapshot %s: %s\n", zphPrintable(s.snapshot).c_str(), why.c_str());
            return 2;
        }
    }
    if (s.model.empty()) return usage("--model is required (or a --snapshot, whose model is taken)");
    const auto machine = zphCreateMachine(s.model);
    if (!machine) {
        std::string known;
        for (const auto &name : zphMachineClassNames()) known += " " + name;
        return usage("unknown model " + s.model + "; known:" + known);
    }
    if (modelOfSnapshot && zphSnapshotFileModel(s.snapshot) != machine->snapshotModel()) {
        std::fprintf(stderr, "zph-run: %s does not run the snapshots of its model\n", zphPrintable(s.model).c_str());
        return 2;
    }
    for (const auto &romError : machine->romErrors())
        std::fprintf(stderr, "zph-run: %s\n", zphPrintable(romError).c_str());

    zphHeadlessRunner runner(machine);
    bool mediaFault = false;
    if (!s.tape.empty()) {
        std::string problem;
        if (!runner.insertTape(s.tape, &problem, s.playAt)) {
            std::fprintf(stderr, "zph-run: cannot read the tape %s: %s\n", zphPrintable(s.tape).c_str(),
                         problem.empty() ? "it holds no tape" : problem.c_str());
            return 2;
        }
        if (!problem.empty()) {
            std::fprintf(stderr, "zph-run: the tape %s was read only in part: %s\n", zphPrintable(s.tape).c_str(), problem.c_str());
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
        if (disk && disk->fileChanged())
            std::fprintf(stderr,
                         "zph-run: the disk %s was replaced or changed by another program since it was read: "
                         "it is not written over, and what the machine wrote to the disk is not saved\n",
                         zphPrintable(path).c_str());
        else
            std::fprintf(stderr, "zph-run: cannot save the disk %s: %s\n", zphPrintable(path).c_str(),
                         disk ? disk->saveError().c_str() : "the save failed");
    });
    // Drive A is units 0 and 2, drive B units 1 and 3.
    for (uint32_t drive = 0; drive < 2; ++drive) {
        const std::string &path = drive == 0 ? s.diskA : s.diskB;
        if (path.empty()) continue;
        std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(path);
        if (!disk->loadError().empty()) {
            std::fprintf(stderr, "zph-run: cannot read the disk %s: %s\n", zphPrintable(path).c_str(), disk->loadError().c_str());
            return 2;
        }
        if (s.writable) {
            disk->setWriteProtected(false);
            if (disk->fileReadOnly())
                std::fprintf(stderr, "zph-run: the disk %s is read-only: it stays write-protected\n", zphPrintable(path).c_str());
        }
        if (drive == 1) {
            machine->enableDrive(1);
            machine->enableDrive(3);
        }
        saves->disks[drive] = disk;
        machine->insertDisk(disk, drive);
        machine->insertDisk(disk, drive + 2);
    }
    if (!s.snapshot.empty()) {
        std::string message;
        if (!runner.loadSnapshot(s.snapshot, message)) {
            std::fprintf(stderr, "zph-run: %s\n", zphPrintable(message).c_str());
            return 2;
        }
        if (!message.empty())
            std::fprintf(stderr, "zph-run: the snapshot %s: %s\n", zphPrintable(s.snapshot).c_str(), message.c_str());
    }
    for (const auto &[frame, text] : s.typing)
        if (!runner.queueKeys(text, frame)) return usage("unknown key in \"" + text + "\"");
    if (!s.framesGiven) s.frames = s.untilText.empty() ? 100 : 100000;

    const auto start = std::chrono::steady_clock::now();
    bool reached = true;
    if (!s.untilText.empty()) {
        reached = runner.runUntilText(s.untilText, s.frames, s.fast);
    } else {
        for (uint64_t f = 0; f < s.frames; ++f) runner.runFrame(s.fast);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (s.screen) std::printf("%s\n", runner.screenText().c_str());
    if (!s.png.empty()) {
        // Draw one frame with the picture on (fast frames draw nothing) and
        // take it from the work buffer, which belongs to this thread between
        // frames (the display would see it published by the next frame).
        runner.runFrame(false);
        const uint32_t *pixels = machine->tripleBuffer()->work();
        std::string error = "no picture was drawn";
        if (!pixels || !zphWritePng(s.png, pixels, kZphFrameWidth, kZphFrameHeight, error)) {
            std::fprintf(stderr, "zph-run: cannot write %s: %s\n", zphPrintable(s.png).c_str(), error.c_str());
            return 2;
        }
    }
    if (!s.saveSnapshot.empty()) {
        std::string message;
        if (!zphExportSnapshotFile(machine->createSnapshot(), s.saveSnapshot, &message)) {
            std::fprintf(stderr, "zph-run: cannot save the snapshot %s: %s\n", zphPrintable(s.saveSnapshot).c_str(),
                         message.c_str());
            return 2;
        }
    }
    if (s.fps) {
        std::printf("frames: %llu, emulated %.2f s, host %.3f s, %.0f frames per second\n",
                    static_cast<unsigned long long>(runner.frames()), runner.frames() / 50.0,
                    seconds, seconds > 0 ? runner.frames() / seconds : 0.0);
    }
    // Written disks go back to their files now.
    machine->flushDisks();
    if (!saves->failed.empty()) mediaFault = true;
    if (!reached) {
        std::fprintf(stderr, "zph-run: \"%s\" not seen after %llu frames\n", zphPrintable(s.untilText).c_str(),
                     static_cast<unsigned long long>(runner.frames()));
        return 1;
    }
    return mediaFault ? 3 : 0;
}
