/*
 * Turns the machine's display memory into text and pixel buffers into PNG files. The text comes
 * from comparing each 8x8 cell with the character set the machine currently points to, so it needs
 * no knowledge of what printed it. The PNG is built in memory chunk by chunk and reaches the disk
 * in a single write at the end.
 */
#include "zphScreenText.h"

#include <zlib.h>

#include <vector>

#include "media/file/zphFileIO.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"

namespace {

uint8_t peek(zphMachineProtocol &machine, uint16_t address) {
    _z80 *cpu = machine.cpuRecord();
    return cpu->get(cpu, address);
}

// Highest byte first, as PNG stores its numbers: 320 becomes 00 00 01 40.
void putU32(std::vector<uint8_t> &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// The length counts the data alone, while the CRC covers the four type letters and the data.
void chunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data) {
    putU32(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    putU32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string zphScreenText(zphMachineProtocol &machine) {
    // CHARS (23606) points 256 bytes below the character set's space.
    const uint16_t chars = static_cast<uint16_t>(
        (peek(machine, 23606) | (peek(machine, 23607) << 8)) + 256);
    // A character set in ROM is the 48 BASIC ROM's: on the 128K family the
    // ROM paged in may be another one.
    const uint8_t *basic = machine.roms().empty() ? nullptr : machine.roms().back();
    uint8_t glyphs[96][8];
    for (int c = 0; c < 96; ++c)
        for (int r = 0; r < 8; ++r) {
            // With the usual CHARS value of 0x3C00 the set starts at 0x3D00 and its last byte is
            // at 0x3FFF, so all of it comes from the ROM image. A set in RAM is read from memory.
            const uint16_t at = static_cast<uint16_t>(chars + c * 8 + r);
            glyphs[c][r] = at < 0x4000 && basic ? basic[at] : peek(machine, at);
        }
    std::string text;
    for (int row = 0; row < 24; ++row) {
        for (int col = 0; col < 32; ++col) {
            uint8_t cell[8];
            for (int r = 0; r < 8; ++r) {
                const int y = row * 8 + r;
                const uint16_t address = static_cast<uint16_t>(
                    0x4000 + ((y >> 6) << 11) + ((y & 7) << 8) + (((y >> 3) & 7) << 5) + col);
                cell[r] = peek(machine, address);
            }
            int found = -1;
            for (int c = 0; c < 96 && found < 0; ++c) {
                bool same = true, inverse = true;
                for (int r = 0; r < 8; ++r) {
                    same = same && cell[r] == glyphs[c][r];
                    inverse = inverse && cell[r] == static_cast<uint8_t>(~glyphs[c][r]);
                }
                // The lowest matching code wins, and inverse video reads as the plain character.
                // Colours are not looked at.
                if (same || inverse) found = c;
            }
            if (found < 0) text += '?';
            else if (found == 0x5F) text += "\xC2\xA9";  // the copyright sign, character 0x7F
            else text += static_cast<char>(0x20 + found);
        }
        if (row < 23) text += '\n';
    }
    return text;
}

bool zphWritePng(const std::string &path, const uint32_t *pixels, int width, int height, std::string &error) {
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (1 + width * 3));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) {
            // Red is the lowest byte and the top byte is dropped: 0x00332211 is stored as 11 22
            // 33.
            const uint32_t p = pixels[y * width + x];
            raw.push_back(static_cast<uint8_t>(p));
            raw.push_back(static_cast<uint8_t>(p >> 8));
            raw.push_back(static_cast<uint8_t>(p >> 16));
        }
    }
    // size goes in as the room available and comes back as the bytes used; without the resize
    // below, the unused tail would end up in IDAT.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(size);
    if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
        error = "the picture could not be compressed";
        return false;
    }
    packed.resize(size);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putU32(header, static_cast<uint32_t>(width));
    putU32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return zphWriteFileAtomically(path, png, error);
}
