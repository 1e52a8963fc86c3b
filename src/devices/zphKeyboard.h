// The Spectrum keyboard matrix and the key tables every machine keeps.
//
// The matrix is eight half-row bytes, active low (a clear bit is a key down);
// half-row k is the byte that port reads select with address line A(8 + k):
//
//   k   bit 0        bit 1         bit 2  bit 3  bit 4
//   0   Caps Shift   Z             X      C      V
//   1   A            S             D      F      G
//   2   Q            W             E      R      T
//   3   1            2             3      4      5
//   4   0            9             8      7      6
//   5   P            O             I      U      Y
//   6   Enter        L             K      J      H
//   7   Space        Symbol Shift  M      N      B
//
// A zphKeySetS is what one key presses: up to eight (half-row, mask) pairs,
// so one host key can press a combination (Caps Shift + 5 for cursor left).
// The machine owns three tables, filled by the zphInit* functions:
//   machineKeys[57]  the Spectrum keys and combinations a user can map to
//                    (0..39 the single keys, entry 5k + b = half-row k bit b;
//                    40..56 the combinations);
//   keys[256]        what each host key presses, indexed by the Mac virtual
//                    key code (the host layer translates its key events);
//   joyEmuS[256]     per host key, 0 or the pad element + 1 it stands for
//                    while key-to-joystick emulation is on.
//
// keys[] is stored in machine documents as an 8192-byte blob (zphKeysBlob,
// zphLoadKeysBlob); a loaded blob is sanitised so that no entry can reach
// outside its pair arrays or the eight matrix bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct zphKeySetS {
    int32_t number;     // pairs in use, 0..8
    uint8_t lines[8];   // half-row 0..7 of each pair
    uint8_t codes[8];   // mask within that half-row (bits 0-4)
    const char *name;   // display name, or null
};

// Blob layout of one entry, little-endian, 32 bytes: 0-3 number, 4-11 lines,
// 12-19 codes, 20-23 filler, 24-31 name (filler and name carry nothing in a
// blob: written as zeros, ignored when read).
static_assert(sizeof(zphKeySetS) == 32);
static_assert(offsetof(zphKeySetS, number) == 0);
static_assert(offsetof(zphKeySetS, lines) == 4);
static_assert(offsetof(zphKeySetS, codes) == 12);
static_assert(offsetof(zphKeySetS, name) == 24);

inline constexpr int kZphMachineKeyCount = 57;
inline constexpr int kZphHostKeyCount = 256;
inline constexpr size_t kZphKeySetBlobBytes = 32;
inline constexpr size_t kZphKeysBlobBytes = kZphHostKeyCount * kZphKeySetBlobBytes;  // 8192

// Fills the 57 Spectrum keys and combinations.
void zphInitMachineKeys(zphKeySetS machineKeys[57]);
// Fills the host-key table with the default mapping (copies of machine keys);
// unmapped codes are empty.
void zphInitHostKeys(zphKeySetS keys[256], const zphKeySetS machineKeys[57]);
// Fills the key-to-joystick table: the arrows and Space.
void zphInitJoyEmu(uint32_t joyEmuS[256]);

// Presses (down: clears the mask bits) or releases (sets them) every pair of
// `k` in the matrix. Pairs beyond the eight, half-rows beyond 7 and mask bits
// above bit 4 are never used, whatever the entry holds.
void zphApplyKey(const zphKeySetS &k, uint8_t keyboard[8], bool down);

// The 8192-byte blob of the host-key table.
std::vector<uint8_t> zphKeysBlob(const zphKeySetS keys[256]);
// Replaces the host-key table from a blob, byte for byte from the start: at
// most 8192 bytes are used, a short blob replaces only the entries (or part
// of the last entry) it covers, null or empty data changes nothing. Names are
// kept from the table. Every replaced entry is then sanitised: a pair count
// outside 0..8 becomes 0, half-rows are masked to 0..7, masks to bits 0-4.
void zphLoadKeysBlob(zphKeySetS keys[256], const uint8_t *data, size_t size);

// The matrix position of a Spectrum key by name, for test tooling: "CS"
// (Caps Shift), "SS" (Symbol Shift), "ENTER", "SPACE", "A".."Z", "0".."9",
// in any case. Returns false for any other name.
bool zphSpectrumKeyByName(std::string_view name, uint8_t &halfRow, uint8_t &mask);
