// Inflating the zlib streams inside tape files (CSW Z-RLE data, TZX CSW
// blocks), with a cap on what a few bytes of a file may expand to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Largest output one stream may inflate to.
constexpr size_t kZphTapeInflateCap = 64u << 20;

// Inflates one zlib stream into out (replacing its content), at most cap bytes.
// Returns true when the stream ended properly within the cap; otherwise out
// holds what inflated before the damage, the end of the input or the cap.
bool zphTapeInflate(std::span<const uint8_t> in, std::vector<uint8_t> &out, size_t cap = kZphTapeInflateCap);
