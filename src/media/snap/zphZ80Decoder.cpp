/*
 * Converts between Z80 snapshot files and machine snapshots. An import checks the header, expands
 * the memory pages, starts from a blank snapshot of the target machine and fills in CPU, banks,
 * paging and border. The beam position follows, and the thumbnail is drawn after the banks, paging
 * and border are set because it reads all three. The file's family and the machine's family are
 * kept apart throughout, since a file may load on a larger machine than it was taken on. The
 * export goes the other way and writes a single header layout with packed pages.
 */
#include "zphZ80Decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zphSnapFamily.h"

using namespace zphsnap;

namespace {

constexpr size_t kPage = 16384;

void say(std::string *message, const std::string &text) {
    if (message) *message = text;
}

// Byte 12, with the published rule that 255 means 1.
uint8_t flagsByte(std::span<const uint8_t> h) { return h[12] == 255 ? 1 : h[12]; }

// The file's family by its header: version 1 is always a 48K; versions 2
// and 3 number their hardware differently; byte 37 bit 7 marks the 16K (on
// a 48K mode). Family::none for hardware this program does not emulate.
Family fileFamily(std::span<const uint8_t> data, uint16_t extra) {
    // Reads as far as byte 37, so callers check the length first. The same mode can mean different
    // machines: 3 is a 128K with an extra length of 23 and a 48K with the longer headers.
    const uint8_t mode = data[34];
    const bool modified = (data[37] & 0x80) != 0;
    Family f = Family::none;
    if (extra == 23) {
        if (mode <= 2) f = Family::k48;
        else if (mode <= 4) f = Family::k128;
        else if (mode == 7) f = Family::plus3;
    } else {
        if (mode <= 3) f = Family::k48;
        else if (mode <= 6) f = Family::k128;
        else if (mode == 7 || mode == 8) f = Family::plus3;
        else if (mode == 12) f = Family::k128;   // +2
        else if (mode == 13) f = Family::plus3;  // +2A
    }
    // On a 128K or +3 mode the bit leaves the family alone; hardwareName uses it there to tell the
    // +2 and +2A apart.
    if (f == Family::k48 && modified) f = Family::k16;
    return f;
}

// Byte 29: bits 0-1 the interrupt mode; the other bits (issue 2 keyboard,
// double interrupt frequency, video synchronisation, joystick) belong to the
// writer's emulator and are not the CPU's. The two bits can hold 3, which is
// no mode: it is read as IM 2, the mode whose number keeps bit 1 (vectored
// rather than RST 38h) and which the IM instruction's own operand field
// also calls 3 (IM 2 is ED 5E, y = 3).
uint8_t interruptMode(std::span<const uint8_t> h) {
    const uint8_t im = h[29] & 3;
    return im == 3 ? 2 : im;
}

// A file that loads, with what was read in place of what it holds.
void noteInterruptMode(std::span<const uint8_t> h, std::string *message) {
    if ((h[29] & 3) == 3)
        say(message, "The Z80 file gives interrupt mode 3, which the Z80 does not have; it is loaded as IM 2.");
}

void placeThumb(zphMachineSnapshot &snap, zphMachineProtocol *machine) {
    // Bit 3 of port 0x7FFD shows the second screen in bank 7 instead of the one in bank 5. Without
    // a paging value the normal screen is taken. On the 48K layout bank 0 is the memory at 0x4000,
    // where the screen lies.
    const bool shadow = snap.spectrum.memory7f && (*snap.spectrum.memory7f & 0x08);
    const size_t bank = is128Layout(familyOf(snap.model)) ? (shadow ? 7 : 5) : 0;
    snap.thumb = thumbnail(machine, bankOrZeros(snap, bank), snap.spectrum.border);
}

// Lays out a 48K file's three pages (0x4000, 0x8000, 0xC000) for the
// machine's family; absent pages are zeros.
bool place48k(zphMachineSnapshot &snap, const std::optional<std::vector<uint8_t>> pages[3],
              Family fileF, std::string *message) {
    const std::vector<uint8_t> zeros(kPage, 0);
    auto page = [&](int i) -> const std::vector<uint8_t> & { return pages[i] ? *pages[i] : zeros; };
    const Family machineF = familyOf(snap.model);
    // Only a 16K file fits a 16K machine, because the upper 32K would have nowhere to go. A 16K
    // file may go to a larger machine, with its absent pages as zeros.
    if (machineF == Family::k16 && fileF != Family::k16) {
        say(message, "A 48K snapshot does not fit a 16K machine.");
        return false;
    }
    if (is128Layout(machineF)) {
        // A 128K sees bank 5 at 0x4000 and bank 2 at 0x8000 whatever the paging, and bank 0 at
        // 0xC000 once the low three bits of 0x7FFD are zero. The five other banks are cleared so
        // that each bank of the snapshot is set.
        snap.setBank(5, page(0));
        snap.setBank(2, page(1));
        snap.setBank(0, page(2));
        for (int bank : {1, 3, 4, 6, 7}) snap.setBank(static_cast<size_t>(bank), zeros);
        snap.spectrum.memory7f = 0x30;  // bank 0, the 48K ROM, paging locked
        // The +3 takes the high bit of its ROM number from bit 2 of 0x1FFD and the low bit from
        // bit 4 of 0x7FFD: 0x04 with 0x30 gives 2 + 1 = 3.
        if (machineF == Family::plus3) snap.spectrum.memory1f = 0x04;  // ROM 3: 48K BASIC
    } else {
        // On the 48K layout banks 0, 1 and 2 follow the address order, unlike the 5, 2, 0 above. A
        // 16K machine receives the first page only.
        snap.setBank(0, page(0));
        if (machineF != Family::k16) {
            snap.setBank(1, page(1));
            snap.setBank(2, page(2));
        }
    }
    return true;
}

// The T-states of a frame of the family's machines.
int32_t frameLengthOf(Family family) { return zphFrameLength(familyFields(family)); }

// Starts the snapshot at frame T-state `frameT` of its machine's frame.
void placeBeam(zphMachineSnapshot &snap, int32_t frameT) {
    zphSetSnapshotFrameT(snap.spectrum, familyFields(familyOf(snap.model)), frameT);
}

// Where a file without a T-state counter starts.
void placeBeamWithoutCounter(zphMachineSnapshot &snap) { placeBeam(snap, zphZ80Decoder::kStartWithoutCounter); }

// The pages a file's hardware keeps its RAM in, as bits 3-10.
uint32_t usedPages(Family f) {
    // Each bit stands at its page number, so the 48K mask is 0x130 for pages 4, 5 and 8. The mask
    // of present pages in importV2 is built the same way, and pageNames must name the same pages
    // for the message.
    if (f == Family::k16) return 1u << 8;
    if (f == Family::k48) return 1u << 4 | 1u << 5 | 1u << 8;
    return 0x7F8;  // 3 to 10
}

const char *pageNames(Family f) {
    if (f == Family::k16) return "page 8";
    if (f == Family::k48) return "pages 4, 5 and 8";
    return "pages 3 to 10";
}

}  // namespace

// The frame is cut into quarters. The first two bytes count down to the end of the current
// quarter, low byte first, and the third is the quarter's number moved on by 3 modulo 4. For a
// frame of 69888, T-state 0 gives a countdown of 17471 and a third byte of 3, and T-state 69887
// gives 0 and 2.
std::array<uint8_t, 3> zphZ80Decoder::tStateCounter(int32_t frameT, int32_t frameLength) {
    const int32_t quarter = frameLength / 4;
    // Adding a frame and reducing again brings a negative position into range: -1 becomes the last
    // T-state of the frame.
    const int32_t at = (frameT % frameLength + frameLength) % frameLength;
    const int32_t countdown = quarter - 1 - at % quarter;
    return {static_cast<uint8_t>(countdown), static_cast<uint8_t>(countdown >> 8),
            static_cast<uint8_t>((at / quarter + 3) % 4)};
}

// Undoes tStateCounter. With a frame of 69888, countdown 17471 and third byte 3 give 1 * 17472 -
// 17472 = 0; countdown 0 and third byte 2 give 4 * 17472 - 1 = 69887.
int32_t zphZ80Decoder::frameTOfCounter(std::span<const uint8_t, 3> counter, int32_t frameLength) {
    const int32_t quarter = frameLength / 4;
    const int32_t countdown = counter[0] | counter[1] << 8;
    const int32_t at = ((counter[2] + 1) % 4 + 1) * quarter - (countdown + 1);
    // A countdown longer than a quarter can make the position negative: 65535 with third byte 3
    // gives -48064, which wraps to 21824 in a frame of 69888.
    return (at % frameLength + frameLength) % frameLength;
}

// The modes written by exportZ80, in the numbering fileFamily uses for the longer headers. The
// export takes a non-zero mode to mean the 128K layout, so 0 has to stay with the 48K.
const std::map<std::string, uint8_t> &zphZ80Decoder::initModel() {
    static const std::map<std::string, uint8_t> modes = {{"48k", 0}, {"128k", 4}, {"Plus3", 7}};
    return modes;
}

std::string zphZ80Decoder::hardwareName(std::span<const uint8_t> data) {
    if (data.size() < kHeaderV1) return {};
    if (word(data, 6) != 0) return "Spectrum 48K";  // version 1
    if (data.size() < kHeaderV2Hardware) return {};
    const uint16_t extra = word(data, 30);
    // An extra length of 23 is version 2; 54 and 55 are version 3. Other lengths are refused here
    // and in importV2 alike.
    if (extra != 23 && extra != 54 && extra != 55) return {};
    const uint8_t mode = data[34];
    // The +2 and +2A: bit 7 of byte 37 on a 128K or +3 mode, or their own
    // version-3 modes.
    const bool variant = (data[37] & 0x80) != 0 || (extra != 23 && (mode == 12 || mode == 13));
    switch (fileFamily(data, extra)) {
    case Family::k16: return "Spectrum 16K";
    case Family::k48: return "Spectrum 48K";
    case Family::k128: return variant ? "Spectrum +2" : "Spectrum 128K";
    case Family::plus3: return variant ? "Spectrum +2A" : "Spectrum +3";
    default: break;
    }
    // Hardware this program does not emulate, named for the user.
    if (mode == 9) return "Pentagon 128K";
    if (mode == 10) return "Scorpion 256K";
    return {};
}

zphSnapshotCpu zphZ80Decoder::cpu(std::span<const uint8_t> h) {
    zphSnapshotCpu c;
    // AF and its alternate are stored high byte first, while the pairs read with word() have the
    // low byte first.
    c.af = static_cast<uint16_t>(h[0] << 8 | h[1]);
    c.bc = word(h, 2);
    c.hl = word(h, 4);
    // This holds for version 1 only. Later versions have zero here, and importV2 replaces it with
    // the word at byte 32.
    c.pc = word(h, 6);
    c.sp = word(h, 8);
    // Bit 7 of R is kept in bit 0 of byte 12, and the top bit of byte 11 is ignored. I = 0x3F,
    // byte 11 = 0x85 and a clear bit 0 give 0x3F05.
    c.ir = static_cast<uint16_t>(h[10] << 8 | (h[11] & 0x7F) | (flagsByte(h) & 1) << 7);
    c.de = word(h, 13);
    c.bcp = word(h, 15);
    c.dep = word(h, 17);
    c.hlp = word(h, 19);
    c.afp = static_cast<uint16_t>(h[21] << 8 | h[22]);
    c.iy = word(h, 23);
    c.ix = word(h, 25);
    // Any non-zero byte counts as set. Byte 27 goes to the low half of the word and byte 28 to the
    // high half, which exportZ80 splits the same way.
    c.iffw = static_cast<uint16_t>((h[27] ? 0x0001 : 0) | (h[28] ? 0x0100 : 0));
    c.imodew = interruptMode(h);
    return c;
}

// Packs runs as ED ED count value. A block takes four bytes, so ordinary bytes need a run of five
// to gain from it, but two EDs are already packed because a literal pair would be read back as the
// start of a block.
std::vector<uint8_t> zphZ80Decoder::encodeMemory(std::span<const uint8_t> page, bool tail) {
    std::vector<uint8_t> out;
    out.reserve(page.size() + 4);
    size_t i = 0;
    bool afterEd = false;  // the last byte written was a single ED literal
    while (i < page.size()) {
        const uint8_t b = page[i];
        // Without this step, ED followed by six zeros would become ED ED ED 06 00, which decodes
        // as a block of 237 bytes of 06. Written out as ED 00 ED ED 05 00, it reads back
        // correctly.
        if (afterEd) {
            // The byte after a literal ED never starts a block.
            out.push_back(b);
            afterEd = false;
            ++i;
            continue;
        }
        size_t n = 1;
        while (i + n < page.size() && page[i + n] == b) ++n;
        if (n >= 5 || (b == 0xED && n >= 2)) {
            // Blocks of at most 255, never one of 0.
            for (size_t left = n; left > 0;) {
                // The count is a single byte, so 300 zeros become a block of 255 and one of 45.
                const size_t k = left < 255 ? left : 255;
                out.insert(out.end(), {0xED, 0xED, static_cast<uint8_t>(k), b});
                left -= k;
            }
            i += n;
        } else {
            out.push_back(b);
            afterEd = b == 0xED;
            ++i;
        }
    }
    // The marker ends a stream that carries no length of its own; pages with a length in their
    // header go without it.
    if (tail) out.insert(out.end(), {0x00, 0xED, 0xED, 0x00});
    return out;
}

// Expands data from position until exactly size bytes are out, and gives nothing if the input ends
// first. The caller's position moves only on success, to the byte after what was consumed.
std::optional<std::vector<uint8_t>> zphZ80Decoder::decodeMemory(std::span<const uint8_t> data, size_t &position,
                                                                size_t size, bool tail) {
    std::vector<uint8_t> out;
    out.reserve(size);
    size_t p = position;
    while (out.size() < size) {
        if (p >= data.size()) return std::nullopt;
        // A block needs all four of its bytes. An ED ED too close to the end of the data is taken
        // as literal bytes.
        if (data[p] == 0xED && p + 3 < data.size() && data[p + 1] == 0xED) {
            // The count is cut to the room left, so output never exceeds size, yet the whole block
            // is consumed. The caller therefore cannot tell from the position that a block reached
            // too far; extractRam tests for that separately. A count of 0 adds nothing.
            const size_t n = std::min<size_t>(data[p + 2], size - out.size());
            out.insert(out.end(), n, data[p + 3]);
            p += 4;
        } else {
            out.push_back(data[p]);
            ++p;
        }
    }
    if (tail) {
        static constexpr uint8_t kEnd[4] = {0x00, 0xED, 0xED, 0x00};
        // The marker must follow directly on the last byte produced.
        if (p + 4 > data.size() || std::memcmp(data.data() + p, kEnd, 4) != 0) return std::nullopt;
        p += 4;
    }
    position = p;
    return out;
}

// Walks the pages behind the header, each a length word, a page number and its data. Page number
// less 3 is the index in the result. Absent pages stay empty, and a number that occurs twice keeps
// the later page.
std::optional<zphZ80Decoder::Pages> zphZ80Decoder::extractRam(std::span<const uint8_t> file, std::string *message) {
    Pages pages;
    if (file.size() < 32) {
        say(message, "The Z80 file is shorter than its header.");
        return std::nullopt;
    }
    // The extra header's length is counted from byte 32, so 54 puts the first page at byte 86.
    size_t p = 32 + word(file, 30);
    if (p > file.size()) {
        say(message, "The Z80 file is shorter than its header.");
        return std::nullopt;
    }
    while (p < file.size()) {
        if (p + 3 > file.size()) {
            say(message, "The Z80 file ends inside a page header.");
            return std::nullopt;
        }
        const uint16_t length = word(file, p);
        const uint8_t number = file[p + 2];
        p += 3;
        // The length 0xFFFF marks a page stored unpacked, as 16384 plain bytes.
        const size_t stored = length == 0xFFFF ? kPage : length;
        // The check above keeps p within the file, so the subtraction cannot wrap below zero.
        if (stored > file.size() - p) {
            char text[96];
            std::snprintf(text, sizeof text, "Page %d of the Z80 file runs past the end of the file.", number);
            say(message, text);
            return std::nullopt;
        }
        const std::span<const uint8_t> body = file.subspan(p, stored);
        p += stored;
        // The position has already moved past the data, so the next page header is still found.
        if (number < 3 || number > 10) continue;  // ROMs and other hardware's pages
        std::vector<uint8_t> page;
        if (length == 0xFFFF) {
            page.assign(body.begin(), body.end());
        } else {
            size_t at = 0;
            auto decoded = decodeMemory(body, at, kPage, false);
            if (!decoded) {
                char text[96];
                std::snprintf(text, sizeof text, "Page %d of the Z80 file does not hold 16384 bytes.", number);
                say(message, text);
                return std::nullopt;
            }
            // The page's data must end with its 16384th byte: data left over,
            // or a last block reaching past it, is a damaged page.
            size_t over = 0;
            // The second decode asks for one byte more than a page. A sound page runs out of input
            // and gives nothing, but a last block of 255 with room for only 100 reaches byte 16385
            // and is refused, although the first decode consumed it completely.
            if (at < body.size() || decodeMemory(body, over, kPage + 1, false)) {
                char text[96];
                std::snprintf(text, sizeof text, "Page %d of the Z80 file expands past 16384 bytes.", number);
                say(message, text);
                return std::nullopt;
            }
            page = std::move(*decoded);
        }
        pages[number - 3] = std::move(page);
    }
    return pages;
}

std::optional<zphMachineSnapshot> zphZ80Decoder::importZ80(const zphSnapshotModel &model,
                                                           std::span<const uint8_t> data,
                                                           zphMachineProtocol *machine, std::string *message) {
    if (familyOf(model) == Family::none) {
        say(message, "The machine's model is not one snapshots are made for.");
        return std::nullopt;
    }
    if (data.size() < kHeaderV1) {
        say(message, "The Z80 file is shorter than its header.");
        return std::nullopt;
    }
    // A non-zero program counter at byte 6 marks version 1. Later versions store zero there to
    // announce the longer header.
    if (word(data, 6) != 0) return importV1(model, data, machine, message);
    return importV2(model, data, machine, message);
}

std::optional<zphMachineSnapshot> zphZ80Decoder::importV1(const zphSnapshotModel &model,
                                                          std::span<const uint8_t> data,
                                                          zphMachineProtocol *machine, std::string *message) {
    if (data.size() < kHeaderV1) {
        say(message, "The Z80 file is shorter than its header.");
        return std::nullopt;
    }
    zphMachineSnapshot snap = blankSnapshot(model);
    snap.cpu = cpu(data);
    const uint8_t b12 = flagsByte(data);
    snap.spectrum.border = static_cast<uint8_t>((b12 >> 1) & 7);
    std::vector<uint8_t> ram;
    // Bit 5 of byte 12 says the memory is packed. All 48K form one stream, in which a run may
    // cross a page boundary, so it is expanded whole and cut into pages afterwards.
    if (b12 & 0x20) {
        size_t at = kHeaderV1;
        auto decoded = decodeMemory(data, at, 3 * kPage, true);
        if (!decoded) {
            say(message, "The Z80 file's compressed memory is cut short or lacks its end marker.");
            return std::nullopt;
        }
        ram = std::move(*decoded);
    } else {
        if (data.size() < kHeaderV1 + 3 * kPage) {
            say(message, "The Z80 file is shorter than its 48K of memory.");
            return std::nullopt;
        }
        ram.assign(data.begin() + kHeaderV1, data.begin() + kHeaderV1 + 3 * kPage);
    }
    std::optional<std::vector<uint8_t>> pages[3];
    for (int i = 0; i < 3; ++i)
        pages[i] = std::vector<uint8_t>(ram.begin() + i * kPage, ram.begin() + (i + 1) * kPage);
    // Version 1 cannot name a 16K, so place48k is told 48K and refuses these files on a 16K
    // machine.
    if (!place48k(snap, pages, Family::k48, message)) return std::nullopt;
    placeBeamWithoutCounter(snap);
    placeThumb(snap, machine);
    noteInterruptMode(data, message);
    return snap;
}

std::optional<zphMachineSnapshot> zphZ80Decoder::importV2(const zphSnapshotModel &model,
                                                          std::span<const uint8_t> data,
                                                          zphMachineProtocol *machine, std::string *message) {
    // The length word at bytes 30 and 31 can be read only once this many bytes are known to be
    // there.
    if (data.size() < 32) {
        say(message, "The Z80 file is shorter than its header.");
        return std::nullopt;
    }
    const uint16_t extra = word(data, 30);
    if (extra != 23 && extra != 54 && extra != 55) {
        say(message, "The Z80 file's header length is not one of version 2 or 3.");
        return std::nullopt;
    }
    if (data.size() < 32u + extra) {
        say(message, "The Z80 file is shorter than its header.");
        return std::nullopt;
    }
    const Family fileF = fileFamily(data, extra);
    if (fileF == Family::none) {
        say(message, "The Z80 file is for hardware this program does not emulate.");
        return std::nullopt;
    }
    const Family machineF = familyOf(model);
    // The other direction is allowed: a 48K file loads on a 128K or +3 through place48k.
    if (is128Layout(fileF) && !is128Layout(machineF)) {
        say(message, "A 128K snapshot does not fit a 48K-family machine.");
        return std::nullopt;
    }
    auto pages = extractRam(data, message);
    if (!pages) return std::nullopt;
    uint32_t present = 0;
    for (size_t i = 0; i < pages->size(); ++i)
        if ((*pages)[i]) present |= 1u << (i + 3);
    // One page of the right kind is enough, and the others load as zeros. A 48K file with page 8
    // alone passes, since 0x100 is in 0x130; one with page 3 alone has only 0x008 and is refused.
    if ((present & usedPages(fileF)) == 0) {
        say(message, std::string("The Z80 file holds no memory: none of the pages its hardware keeps its RAM in (") +
                         pageNames(fileF) + ").");
        return std::nullopt;
    }

    zphMachineSnapshot snap = blankSnapshot(model);
    snap.cpu = cpu(data);
    snap.cpu.pc = word(data, 32);
    snap.spectrum.border = static_cast<uint8_t>((flagsByte(data) >> 1) & 7);
    // The machine decides here, not the file, so a 48K file loaded on a 128K still brings its
    // sound registers.
    if (is128Layout(machineF)) {
        snap.spectrum.aySelect = data[38];
        std::array<uint8_t, 16> regs{};
        std::memcpy(regs.data(), data.data() + 39, 16);
        snap.spectrum.ay = regs;
    }
    if (is128Layout(fileF)) {
        const std::vector<uint8_t> zeros(kPage, 0);
        // Pages 3 to 10 are banks 0 to 7, so the index extractRam used is already the bank number.
        for (size_t bank = 0; bank < 8; ++bank) snap.setBank(bank, (*pages)[bank] ? *(*pages)[bank] : zeros);
        const uint8_t port = data[35];
        snap.spectrum.memory7f = port;
        if (machineF == Family::plus3) {
            // A +2A/+3 file with the port's byte keeps it; otherwise 48K BASIC
            // (0x7FFD bit 4) maps to ROM 3 and the 128K editor to ROM 0.
            if (fileF == Family::plus3 && extra >= 55) snap.spectrum.memory1f = data[86];
            else snap.spectrum.memory1f = (port & 0x10) ? 0x04 : 0x00;
        } else if (fileF == Family::plus3 && extra >= 55 && data[86] != 0) {
            // The 128K has no port 0x1FFD: the snapshot loads without it, and
            // the user hears what is left out.
            char note[160];
            std::snprintf(note, sizeof note,
                          "The snapshot's +3 paging (port 0x1FFD = 0x%02X) is dropped: a 128K has no such port, so "
                          "its memory is paged by port 0x7FFD alone.",
                          data[86]);
            say(message, note);
        }
    } else {
        // 48K pages: 8 (0x4000), 4 (0x8000), 5 (0xC000).
        const std::optional<std::vector<uint8_t>> three[3] = {(*pages)[5], (*pages)[1], (*pages)[2]};
        if (!place48k(snap, three, fileF, message)) return std::nullopt;
    }
    // The 23-byte extra header ends at byte 54, just before the counter at bytes 55 to 57.
    if (extra == 23) {
        placeBeamWithoutCounter(snap);
    } else {
        // The counter counts in the frame of the file's hardware; the beam
        // keeps that distance from the interrupt.
        placeBeam(snap, frameTOfCounter(data.subspan<55, 3>(), frameLengthOf(fileF)));
    }
    placeThumb(snap, machine);
    noteInterruptMode(data, message);
    return snap;
}

// Has no failure path: missing banks and absent port or sound values are written as zeros, and a
// model initModel does not list is written with mode 0.
std::vector<uint8_t> zphZ80Decoder::exportZ80(const zphMachineSnapshot &snapshot) {
    const zphSnapshotCpu &c = snapshot.cpu;
    const zphSnapshotSpectrum &s = snapshot.spectrum;
    const auto &modes = initModel();
    const auto mode = modes.find(snapshot.model.model);
    const uint8_t hardware = mode == modes.end() ? 0 : mode->second;
    const bool is128 = hardware != 0;
    // Bytes 6 and 7 keep this zero fill on purpose, because it tells a reader that the longer
    // header follows. The program counter goes to byte 32.
    std::vector<uint8_t> out(32 + kExtraLength, 0);
    out[0] = static_cast<uint8_t>(c.af >> 8);
    out[1] = static_cast<uint8_t>(c.af);
    putWord(out, 2, c.bc);
    putWord(out, 4, c.hl);
    putWord(out, 8, c.sp);
    out[10] = static_cast<uint8_t>(c.ir >> 8);
    out[11] = static_cast<uint8_t>(c.ir & 0x7F);
    // Border 7 with bit 7 of R set gives 0x0F, the largest value possible here, so the byte cannot
    // become the 255 that flagsByte reads as 1. Bit 5 stays clear, as it concerns version 1 memory
    // only.
    out[12] = static_cast<uint8_t>((s.border & 7) << 1 | ((c.ir >> 7) & 1));
    putWord(out, 13, c.de);
    putWord(out, 15, c.bcp);
    putWord(out, 17, c.dep);
    putWord(out, 19, c.hlp);
    out[21] = static_cast<uint8_t>(c.afp >> 8);
    out[22] = static_cast<uint8_t>(c.afp);
    putWord(out, 23, c.iy);
    putWord(out, 25, c.ix);
    out[27] = (c.iffw & 0xFF) ? 1 : 0;
    out[28] = (c.iffw >> 8) ? 1 : 0;
    out[29] = static_cast<uint8_t>(c.imodew & 3);
    putWord(out, 30, kExtraLength);
    putWord(out, 32, resumePc(c));
    out[34] = hardware;
    const zphSnapshotFamily &family = familyFields(familyOf(snapshot.model));
    // The counter is made with the frame length of the snapshot's own family; importV2 reads it
    // with that of the file's family, so the two agree.
    const auto counter = tStateCounter(zphSnapshotFrameT(s, family), zphFrameLength(family));
    std::copy(counter.begin(), counter.end(), out.begin() + 55);
    // Bit 7 marks the variant of the mode: 16K, +2, +2A.
    const std::string &sub = snapshot.model.submodel;
    // The comparison is exact, so a further submodel of this kind has to be added here for
    // hardwareName to recognise it in the file.
    const bool variant = sub == "16k" || sub == "plus2" || sub == "Plus2A" || sub == "Plus2A spa";
    out[37] = static_cast<uint8_t>((variant ? 0x80 : 0) | (is128 ? 0x04 : 0));
    if (is128) {
        out[35] = s.memory7f.value_or(0);
        out[38] = s.aySelect.value_or(0);
        if (s.ay) std::memcpy(out.data() + 39, s.ay->data(), 16);
        // Byte 86 exists only while kExtraLength is at least 55.
        if (hardware == 7) out[86] = s.memory1f.value_or(0);
    }
    auto page = [&](uint8_t number, size_t bank) {
        const std::vector<uint8_t> bytes = bankOrZeros(snapshot, bank);
        const std::vector<uint8_t> packed = encodeMemory(bytes, false);
        const size_t at = out.size();
        out.resize(at + 3);
        // Packing at most doubles a page, as when a pair of EDs takes four bytes. The length
        // therefore stays within 32768 and cannot be mistaken for the 0xFFFF of an unpacked page.
        putWord(out, at, static_cast<uint16_t>(packed.size()));
        out[at + 2] = number;
        out.insert(out.end(), packed.begin(), packed.end());
    };
    if (is128) {
        for (uint8_t bank = 0; bank < 8; ++bank) page(static_cast<uint8_t>(bank + 3), bank);
    } else {
        // Banks 0, 1 and 2 lie at 0x4000, 0x8000 and 0xC000, which the format numbers 8, 4 and 5.
        // A 16K snapshot gets all three pages too, with zeros for banks it lacks.
        page(8, 0);
        page(4, 1);
        page(5, 2);
    }
    return out;
}
