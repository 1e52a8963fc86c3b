// Writes the fuzz targets' seeds: files made by the project's own writers
// (tapes recorded by each tape format's recorder, snapshots of running
// machines exported as SNA, Z80 and JSON, a new formatted disk, gzip and zlib
// streams), the shared test data of each kind, and programs of prefix chains.
//   zph_fuzz_seeds OUT SHARED   writes OUT/<target>/ for every target
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain_program.h"
#include "media/disk/zphDskDecoder.h"
#include "fuzz_support.h"
#include "media/gzip/zphGzip.h"
#include "recording_support.h"
#include "media/snap/zphSNADecoder.h"
#include "media/snap/zphZ80Decoder.h"
#include "media/tape/zphTapeDecoderFactory.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "devices/zphUpd765.h"
#include "spectrum/zphMachineProtocol.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

fs::path out;

void put(const std::string &target, const std::string &name, std::span<const uint8_t> bytes) {
    fs::create_directories(out / target);
    std::ofstream(out / target / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void put(const std::string &target, const std::string &name, const std::string &text) {
    put(target, name, std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

Bytes read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shared files under `folder` whose names end in `suffix`.
std::vector<fs::path> shared(const fs::path &folder, const std::string &suffix) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(e.path());
    }
    return found;
}

// A program saved from BASIC, as a recorder hears it: header and data blocks
// with the ROM's timings, a second of silence after each.
std::vector<uint32_t> savedProgram() {
    Bytes header = {0x00, 0x00};  // the flag, then a program header
    for (char c : std::string("fuzz seed ")) header.push_back(static_cast<uint8_t>(c));
    header.insert(header.end(), {32, 0, 10, 0, 32, 0});  // length, line, program length
    uint8_t sum = 0;
    for (uint8_t b : header) sum ^= b;
    header.push_back(sum);
    std::vector<uint32_t> runs;
    tapetest::romBlock(runs, header, 8063);
    runs.push_back(3500000);
    tapetest::romBlock(runs, tapetest::romBytes(0xFF, 32), 3223);
    runs.push_back(3500000);
    return runs;
}

void tapes(const fs::path &data) {
    const std::vector<uint32_t> runs = savedProgram();
    for (const std::string ext : {"tap", "tzx", "pzx", "csw"}) {
        const fs::path path = zphfuzz::scratchPath("-seed." + ext);
        auto tape = zphTapeDecoderForPath(path.string());
        tape->setPath(path.string());
        tape->setWriteProtected(false);
        // A seed the project's own writer cannot write is a fault of the writer.
        if (!tapetest::recordRuns(*tape, runs)) zphfuzz::fail("the " + ext + " writer wrote no seed");
        put(ext, "recorded." + ext, read(path));
        fs::remove(path);
        for (const fs::path &dir : {data / "tapes", data / "media/libspectrum", data / "timing"})
            for (const fs::path &f : shared(dir, "." + ext)) put(ext, f.filename().string(), read(f));
    }
}

// A floppy controller 100 bytes into READ DATA of sector (0, 0, 1) of a
// standard disk, as a snapshot holds it.
std::map<std::string, std::vector<int>> controllerReading() {
    const fs::path path = zphfuzz::scratchPath("-seed-read.dsk");
    const auto disk = zphfuzz::standardDisk(path.string());
    fs::remove(path);
    zphUpd765 chip;
    if (!disk) return chip.snapshotUpd765();
    for (uint32_t unit : {0u, 2u}) {
        chip.enableDrive(unit);
        chip.insertDisk(disk.get(), unit);
    }
    zphUpd765S *h = chip.record();
    for (uint8_t b : {0x46, 0x00, 0, 0, 1, 2, 9, 0x2A, 0xFF}) zphUpd765Out(h, 1, b);
    for (int k = 0, taken = 0; k < 1000000 && taken < 100; ++k) {
        if ((zphUpd765In(h, 0) & 0xF0) == 0xF0) {
            zphUpd765In(h, 1);
            ++taken;
        } else {
            zphUpd765Advance(h, h->delay + 1);
        }
    }
    return chip.snapshotUpd765();
}

// Machines booted for a few seconds, their snapshots written every way.
void snapshots(const fs::path &data) {
    for (const char *model : {"zphZXSpectrum48k", "zphZXSpectrum128k", "zphZXSpectrumPlus3", "zphZXSpectrum16k"}) {
        auto machine = zphCreateMachine(model);
        machine->setRunning(true);
        for (int frame = 0; frame < 150; ++frame) machine->doFrame(true);
        zphMachineSnapshot snap = machine->createSnapshot();
        const std::string name = model;
        put("z80", name + ".z80", zphZ80Decoder::exportZ80(snap));
        if (const auto sna = zphSNADecoder::exportSNA(snap)) put("sna", name + ".sna", *sna);
        put("json", name + ".json", snap.toJsonText());
        // A small one: no picture, the screen's bank cut short (the rest
        // reads as zeros).
        snap.thumb = {};
        for (auto &bank : snap.memory) bank.clear();
        snap.memory.resize(1);
        snap.memory[0] = Bytes(256, 0x5A);
        put("json", name + "-small.json", snap.toJsonText());
        if (snap.spectrum.upd765) {
            snap.spectrum.upd765 = controllerReading();
            put("json", name + "-reading.json", snap.toJsonText());
        }
    }
    for (const fs::path &dir : {data / "media/libspectrum", data / "timing"}) {
        for (const fs::path &f : shared(dir, ".z80")) put("z80", f.filename().string(), read(f));
        for (const fs::path &f : shared(dir, ".sna.gz"))
            if (const auto sna = GZIP::gunzip(read(f))) put("sna", f.stem().string(), *sna);
    }
}

// The script of fuzz_dsk: SPECIFY, RECALIBRATE, SEEK 2, READ ID, READ DATA,
// READ TRACK, FORMAT cylinder 2 with nine sectors, then WRITE DATA of one
// sector (whose bytes are the rest of the script, then zeros).
Bytes diskScript() {
    Bytes s = {0x0E, 0xAF, 0x03, 0x05, 0x00, 0x04, 0x00, 0x02, 0x40, 0x00,
               0x41, 0x00, 2, 0, 1, 2, 9, 0x2A, 0xFF,
               0x47, 0x00, 2, 0, 1, 2, 9, 0x2A, 0xFF,
               0x43, 0x00, 2, 9, 0x52, 0xE5};
    for (uint8_t r = 1; r <= 9; ++r) s.insert(s.end(), {2, 0, r, 2});
    s.insert(s.end(), {0x42, 0x00, 2, 0, 1, 2, 1, 0x2A, 0xFF, 'f', 'u', 'z', 'z'});
    return s;
}

// A small EDSK image, which mutations change more than a whole disk: two
// cylinders of two sides, sectors of sizes 0 to 3, one deleted, one with a
// data error, one track left unformatted.
Bytes smallDisk() {
    Bytes header(256, 0);
    const char sig[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
    std::copy(sig, sig + 34, header.begin());
    header[48] = 2;
    header[49] = 2;
    zphDskDecoder disk;
    disk.parseFile(header);
    zphDskS *d = disk.handle();
    for (uint8_t c = 0; c < 2; ++c)
        for (uint8_t h = 0; h < 2; ++h) {
            if (c == 1 && h == 1) continue;
            zphDskTrackS *t = formatTrack(d, c, h, 2, 4, 0x2A, 0xE5);
            for (uint8_t r = 0; r < 4; ++r) formatSector(d, t, r, c, h, uint8_t(r + 1), r);
        }
    d->tracks[0]->sectors[1]->st2 = 0x40;
    d->tracks[1]->sectors[2]->st1 = d->tracks[1]->sectors[2]->st2 = 0x20;
    Bytes image;
    disk.encodeEDsk(image);
    return image;
}

// The first two cylinders of a standard DSK image (one side), as a DSK image.
Bytes cutDisk(const Bytes &image) {
    if (image.size() < 256 || image[0] != 'M' || image[49] != 1) return {};
    const size_t track = image[50] | image[51] << 8;
    if (image.size() < 256 + 2 * track) return {};
    Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(256 + 2 * track));
    cut[48] = 2;
    return cut;
}

void disks(const fs::path &data) {
    std::vector<std::pair<std::string, Bytes>> images;
    const fs::path path = zphfuzz::scratchPath("-seed.dsk");
    if (zphfuzz::standardDisk(path.string())) images.emplace_back("formatted.dsk", read(path));
    fs::remove(path);
    images.emplace_back("small.dsk", smallDisk());
    for (const fs::path &f : shared(data / "disks", ".dsk")) {
        images.emplace_back(f.filename().string(), read(f));
        if (Bytes cut = cutDisk(images.back().second); !cut.empty()) images.emplace_back("cut-" + f.filename().string(), cut);
    }
    const Bytes script = diskScript();
    for (const auto &[name, image] : images) {
        Bytes seed = {static_cast<uint8_t>(script.size())};
        seed.insert(seed.end(), script.begin(), script.end());
        seed.insert(seed.end(), image.begin(), image.end());
        put("dsk", name, seed);
        Bytes plain = {0};
        plain.insert(plain.end(), image.begin(), image.end());
        put("dsk", "plain-" + name, plain);
    }
}

void streams(const fs::path &data) {
    const Bytes text = [] {
        Bytes b;
        for (char c : std::string("10 PRINT \"fuzz\": GO TO 10\n")) b.push_back(static_cast<uint8_t>(c));
        for (int k = 0; k < 300; ++k) b.push_back(static_cast<uint8_t>(k * k >> 3));
        return b;
    }();
    if (const auto z = GZIP::gzip(text)) put("gzip", "text.gz", *z);
    if (const auto z = GZIP::deflate(text)) put("gzip", "text.zlib", *z);
    for (const fs::path &f : shared(data / "media/libspectrum", ".gz")) put("gzip", f.filename().string(), read(f));
}

// What the program stores for itself: a package's "machine" file (each of
// fuzz_package's three forms: the file, its JSON, the "keyboard" text) of a
// 48K with a small state, machines.json and gamepads.json.
void stored() {
    auto machine = zphCreateMachine("zphZXSpectrum48k");
    machine->setRunning(true);
    for (int frame = 0; frame < 50; ++frame) machine->doFrame(true);
    zphMachineSnapshot snap = machine->createSnapshot();
    snap.thumb = {};
    snap.memory.resize(1);
    snap.memory[0] = Bytes(64, 0x5A);
    const std::string keys = zphBase64Encode(machine->machineKeysSnap());
    const nlohmann::json main = {
        {"version", {{"major", 1}, {"minor", 0}}},
        {"properties",
         {{"architecture", "Zx Spectrum"}, {"model", "Zx Spectrum"}, {"submodel", "Zx Spectrum 48k"},
          {"keyboard", keys}, {"audio", {{"volume", 1}, {"preset", 1}}}, {"video", {{"preset", 3}}}}},
        {"snap", snap.toJson()}};
    const std::string text = main.dump(2);
    auto form = [](uint8_t mode, std::span<const uint8_t> rest) {
        Bytes b{mode};
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    const auto bytesOf = [](const std::string &t) {
        return std::span(reinterpret_cast<const uint8_t *>(t.data()), t.size());
    };
    if (const auto z = GZIP::gzip(bytesOf(text))) put("package", "machine", form(0, *z));
    put("package", "machine.json", form(1, bytesOf(text)));
    put("package", "keyboard", form(2, bytesOf(keys)));
    put("machines", "machines.json", nlohmann::json({"/home/u/48k.zphmachine", "/home/u/a b/+3.zphmachine"}).dump());
    put("gamepads", "gamepads.json",
        nlohmann::json({{"45e-28e", zphBase64Encode(Bytes{1, 2, 3, 4, 5, 6, 7})}, {"54c-268", "AAAAAAAAAA=="}})
            .dump(4));
}

}  // namespace

// Chain programs: a chain longer than a frame from the interrupt on, one
// that ends in a HALT, mixed chains with EIs between delay loops and port
// writes, on each model, interrupts on and off.
void chains() {
    using namespace chainfuzz;
    for (int model = 0; model < 4; ++model) {
        std::vector<uint8_t> longest = chainHead(model, 0b010, false, true, 0);
        chainSegment(longest, kChainMix, 30000, 1, 0b01000100);
        put("chains", std::string(kChainModels[model]) + "-long", longest);
        std::vector<uint8_t> halting = chainHead(model, 0b101, true, true, 65000);
        halting.push_back(kChainHalt);
        chainSegment(halting, kChainDD, 9000, 2);
        chainSegment(halting, kChainFD, 20, 7);
        put("chains", std::string(kChainModels[model]) + "-halting", halting);
        std::vector<uint8_t> mixed = chainHead(model, 0b000, false, (model & 1) != 0, 200);
        for (uint8_t end = 0; end < 8; ++end) {
            chainSegment(mixed, kChainMix, static_cast<uint16_t>(40 * end + 3), end, static_cast<uint8_t>(0x1B * end));
            mixed.insert(mixed.end(), {static_cast<uint8_t>(kChainDelay | (end + 1) << 3), kChainEI,
                                       kChainOut, static_cast<uint8_t>(end | 0x18)});
        }
        mixed.push_back(kChainDI);
        put("chains", std::string(kChainModels[model]) + "-mixed", mixed);
    }
}

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zph_fuzz_seeds OUT SHARED\n");
        return 2;
    }
    out = argv[1];
    const fs::path data = fs::path(argv[2]) / "testdata";
    zphSetRomFolder((fs::path(argv[2]) / "roms").string());
    tapes(data);
    snapshots(data);
    disks(data);
    streams(data);
    stored();
    chains();
    return 0;
}
