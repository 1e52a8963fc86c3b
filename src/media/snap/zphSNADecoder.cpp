#include "zphSNADecoder.h"

#include <cstdio>
#include <cstring>

#include "zphSnapFamily.h"

using namespace zphsnap;

namespace {

constexpr size_t kHeader = 27;
constexpr size_t kPage = 16384;

void say(std::string *message, const char *text) {
    if (message) *message = text;
}

std::vector<uint8_t> pageAt(std::span<const uint8_t> data, size_t offset) {
    return {data.begin() + static_cast<std::ptrdiff_t>(offset),
            data.begin() + static_cast<std::ptrdiff_t>(offset + kPage)};
}

// The header's registers; "pc" and "sp" are the caller's.
zphSnapshotCpu headerCpu(std::span<const uint8_t> h) {
    zphSnapshotCpu c;
    c.ir = static_cast<uint16_t>(h[0] << 8 | h[20]);
    c.hlp = word(h, 1);
    c.dep = word(h, 3);
    c.bcp = word(h, 5);
    c.afp = word(h, 7);
    c.hl = word(h, 9);
    c.de = word(h, 11);
    c.bc = word(h, 13);
    c.iy = word(h, 15);
    c.ix = word(h, 17);
    // The file keeps IFF2; the loader's RETN copies it into IFF1.
    c.iffw = (h[19] & 0x04) ? 0x0101 : 0;
    c.af = word(h, 21);
    c.sp = word(h, 23);
    c.imodew = h[25];
    return c;
}

std::vector<uint8_t> header(const zphMachineSnapshot &snap, uint16_t sp) {
    const zphSnapshotCpu &c = snap.cpu;
    std::vector<uint8_t> h(kHeader, 0);
    h[0] = static_cast<uint8_t>(c.ir >> 8);
    putWord(h, 1, c.hlp);
    putWord(h, 3, c.dep);
    putWord(h, 5, c.bcp);
    putWord(h, 7, c.afp);
    putWord(h, 9, c.hl);
    putWord(h, 11, c.de);
    putWord(h, 13, c.bc);
    putWord(h, 15, c.iy);
    putWord(h, 17, c.ix);
    h[19] = (c.iffw >> 8) ? 0x04 : 0x00;
    h[20] = static_cast<uint8_t>(c.ir);
    putWord(h, 21, c.af);
    putWord(h, 23, sp);
    h[25] = static_cast<uint8_t>(c.imodew);
    h[26] = static_cast<uint8_t>(snap.spectrum.border & 7);
    return h;
}

}  // namespace

std::optional<std::vector<uint8_t>> zphSNADecoder::exportSNA(const zphMachineSnapshot &snapshot,
                                                             std::string *message) {
    if (snapshot.model.model == "48k") return exportSNA48K(snapshot, message);
    return exportSNA128k(snapshot);
}

std::optional<std::vector<uint8_t>> zphSNADecoder::exportSNA48K(const zphMachineSnapshot &snapshot,
                                                                std::string *message) {
    const uint16_t sp = snapshot.cpu.sp;
    if (sp < 16386) {
        say(message, "The stack pointer lies too low for the program counter to be pushed into RAM.");
        return std::nullopt;
    }
    std::vector<uint8_t> out = header(snapshot, static_cast<uint16_t>(sp - 2));
    // The 16K models have only the first bank: the rest is zeros.
    std::vector<uint8_t> ram;
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> page = bankOrZeros(snapshot, i);
        ram.insert(ram.end(), page.begin(), page.end());
    }
    const uint16_t pc = resumePc(snapshot.cpu);
    ram[sp - 1 - 16384] = static_cast<uint8_t>(pc >> 8);
    ram[sp - 2 - 16384] = static_cast<uint8_t>(pc);
    out.insert(out.end(), ram.begin(), ram.end());
    return out;
}

std::optional<std::vector<uint8_t>> zphSNADecoder::exportSNA128k(const zphMachineSnapshot &snapshot) {
    std::vector<uint8_t> out = header(snapshot, snapshot.cpu.sp);
    const uint8_t port = snapshot.spectrum.memory7f.value_or(0);
    const int paged = port & 7;
    auto append = [&](int bank) {
        const std::vector<uint8_t> page = bankOrZeros(snapshot, static_cast<size_t>(bank));
        out.insert(out.end(), page.begin(), page.end());
    };
    append(5);
    append(2);
    append(paged);
    const uint16_t pc = resumePc(snapshot.cpu);
    out.push_back(static_cast<uint8_t>(pc));
    out.push_back(static_cast<uint8_t>(pc >> 8));
    out.push_back(port);
    out.push_back(0);  // TR-DOS ROM not paged
    for (int bank = 0; bank < 8; ++bank)
        if (bank != 2 && bank != 5 && bank != paged) append(bank);
    return out;
}

std::optional<zphMachineSnapshot> zphSNADecoder::importSna(const zphSnapshotModel &model,
                                                           std::span<const uint8_t> data,
                                                           zphMachineProtocol *machine,
                                                           std::string *message) {
    const Family family = familyOf(model);
    if (family == Family::none) {
        say(message, "The machine's model is not one snapshots are made for.");
        return std::nullopt;
    }
    if (data.size() == k48kSize) {
        if (family == Family::k16) {
            say(message, "A 48K snapshot does not fit a 16K machine.");
            return std::nullopt;
        }
        return importV1(model, data, machine, message);
    }
    if (data.size() == k128kSize || data.size() == k128kSizeLong) {
        if (!is128Layout(family)) {
            say(message, "A 128K snapshot does not fit a 48K-family machine.");
            return std::nullopt;
        }
        return importV2(model, data, machine, message);
    }
    say(message, "The file's length is not one of an SNA snapshot.");
    return std::nullopt;
}

std::optional<zphMachineSnapshot> zphSNADecoder::importV1(const zphSnapshotModel &model,
                                                          std::span<const uint8_t> data,
                                                          zphMachineProtocol *machine,
                                                          std::string *message) {
    if (data.size() != k48kSize) {
        say(message, "The file's length is not one of a 48K SNA snapshot.");
        return std::nullopt;
    }
    const std::span<const uint8_t> h = data.first(kHeader);
    zphMachineSnapshot snap = blankSnapshot(model);
    snap.cpu = headerCpu(h);
    const uint16_t sp = snap.cpu.sp;
    // The program counter is the word at SP, which must lie in RAM.
    if (sp < 0x4000 || sp == 0xFFFF) {
        say(message, "The SNA file's stack pointer does not point into RAM, so it holds no program counter.");
        return std::nullopt;
    }
    const size_t at = kHeader + (sp - 0x4000u);
    snap.cpu.pc = word(data, at);
    snap.cpu.sp = static_cast<uint16_t>(sp + 2);
    snap.spectrum.border = static_cast<uint8_t>(h[26] & 7);

    const std::vector<uint8_t> p0 = pageAt(data, kHeader);
    const std::vector<uint8_t> p1 = pageAt(data, kHeader + kPage);
    const std::vector<uint8_t> p2 = pageAt(data, kHeader + 2 * kPage);
    const Family family = familyOf(model);
    if (is128Layout(family)) {
        snap.setBank(5, p0);
        snap.setBank(2, p1);
        for (int bank : {0, 1, 3, 4, 6, 7}) snap.setBank(static_cast<size_t>(bank), p2);
        snap.spectrum.memory7f = 0x30;  // bank 0, the 48K ROM, paging locked
        if (family == Family::plus3) snap.spectrum.memory1f = 0x04;  // ROM 3: 48K BASIC
    } else {
        snap.setBank(0, p0);
        if (family != Family::k16) {
            snap.setBank(1, p1);
            snap.setBank(2, p2);
        }
    }
    snap.thumb = thumbnail(machine, p0, snap.spectrum.border);
    return snap;
}

std::optional<zphMachineSnapshot> zphSNADecoder::importV2(const zphSnapshotModel &model,
                                                          std::span<const uint8_t> data,
                                                          zphMachineProtocol *machine,
                                                          std::string *message) {
    if (data.size() != k128kSize && data.size() != k128kSizeLong) {
        say(message, "The file's length is not one of a 128K SNA snapshot.");
        return std::nullopt;
    }
    const uint8_t port = data[49181];
    const int paged = port & 7;
    const bool twice = paged == 2 || paged == 5;
    if ((data.size() == k128kSizeLong) != twice) {
        say(message, "The SNA file's length does not match the bank it pages at 0xC000.");
        return std::nullopt;
    }
    zphMachineSnapshot snap = blankSnapshot(model);
    snap.cpu = headerCpu(data.first(kHeader));
    snap.cpu.pc = word(data, 49179);
    snap.spectrum.border = static_cast<uint8_t>(data[26] & 7);
    snap.spectrum.memory7f = port;
    if (familyOf(model) == Family::plus3) {
        // 0x1FFD bit 2 with 0x7FFD bit 4 picks the ROM: the 128K editor maps
        // to ROM 0 and 48K BASIC to ROM 3.
        snap.spectrum.memory1f = (port & 0x10) ? 0x04 : 0x00;
    }
    snap.setBank(5, pageAt(data, kHeader));
    snap.setBank(2, pageAt(data, kHeader + kPage));
    snap.setBank(static_cast<size_t>(paged), pageAt(data, kHeader + 2 * kPage));
    size_t offset = 49183;
    for (int bank = 0; bank < 8; ++bank) {
        if (bank == 2 || bank == 5 || bank == paged) continue;
        snap.setBank(static_cast<size_t>(bank), pageAt(data, offset));
        offset += kPage;
    }
    snap.thumb = thumbnail(machine, *snap.bank((port & 0x08) ? 7 : 5), snap.spectrum.border);
    return snap;
}
