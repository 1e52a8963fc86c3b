// Reads the Spectrum's screen back as text through the ROM's own character
// set, and writes frames as PNG pictures: test tooling.
#pragma once

#include <cstdint>
#include <string>

class zphMachineProtocol;

// The 24 lines of 32 characters shown on the screen, joined by newlines.
// Cells that match no character of the set (inverse video included) read '?',
// blank cells ' '; the copyright sign reads as UTF-8 "©".
std::string zphScreenText(zphMachineProtocol &machine);

// Writes 32-bit pixels (bytes red, green, blue, alpha) as an RGB PNG file,
// as the media files are written: a regular file replaced whole, never a
// FIFO, a device or a folder. False, with `error` saying why, when it fails.
bool zphWritePng(const std::string &path, const uint32_t *pixels, int width, int height, std::string &error);
