-- UTF-8 and UTF-16 text: code points, conversion, character classes and
-- case mapping for the Latin, Greek and Cyrillic letters.
ffi = require 'ffi'
bit = require 'bit'

local band, bor, rshift, lshift = bit.band, bit.bor, bit.rshift, bit.lshift
local char, byte = string.char, string.byte

local utf = {}

-- The code point that starts at byte position i of s, and the position
-- after it; a malformed sequence gives U+FFFD and skips one byte.
function utf.decode(s, i)
    i = i or 1
    local c = byte(s, i)
    if not c then return nil end
    local n, cp
    if c < 0x80 then return c, i + 1
    elseif c >= 0xC2 and c < 0xE0 then n, cp = 1, band(c, 0x1F)
    elseif c >= 0xE0 and c < 0xF0 then n, cp = 2, band(c, 0x0F)
    elseif c >= 0xF0 and c < 0xF5 then n, cp = 3, band(c, 0x07)
    else return 0xFFFD, i + 1 end
    for k = 1, n do
        local cc = byte(s, i + k)
        if not cc or band(cc, 0xC0) ~= 0x80 then return 0xFFFD, i + 1 end
        cp = bor(lshift(cp, 6), band(cc, 0x3F))
    end
    local least = ({0x80, 0x800, 0x10000})[n]
    if cp < least or cp > 0x10FFFF or (cp >= 0xD800 and cp <= 0xDFFF) then return 0xFFFD, i + 1 end
    return cp, i + n + 1
end

-- The UTF-8 text of one code point.
function utf.encode(cp)
    if cp < 0x80 then return char(cp) end
    if cp < 0x800 then return char(bor(0xC0, rshift(cp, 6)), bor(0x80, band(cp, 0x3F))) end
    if cp < 0x10000 then
        return char(bor(0xE0, rshift(cp, 12)), bor(0x80, band(rshift(cp, 6), 0x3F)), bor(0x80, band(cp, 0x3F)))
    end
    return char(bor(0xF0, rshift(cp, 18)), bor(0x80, band(rshift(cp, 12), 0x3F)),
        bor(0x80, band(rshift(cp, 6), 0x3F)), bor(0x80, band(cp, 0x3F)))
end

-- Iterates over the code points of s: for position, code point in utf.codes(s).
function utf.codes(s)
    local i = 1
    return function()
        if i > #s then return nil end
        local at = i
        local cp, nextI = utf.decode(s, i)
        i = nextI
        return at, cp
    end
end

function utf.codePoints(s)
    local list = {}
    for _, cp in utf.codes(s) do list[#list + 1] = cp end
    return list
end

function utf.fromCodePoints(list)
    local parts = {}
    for i, cp in ipairs(list) do parts[i] = utf.encode(cp) end
    return table.concat(parts)
end

function utf.len(s)
    local n = 0
    for _ in utf.codes(s) do n = n + 1 end
    return n
end

-- UTF-16 in little-endian byte order, surrogate pairs above U+FFFF.
function utf.toUTF16(s)
    local parts = {}
    local function unit(u) parts[#parts + 1] = char(band(u, 0xFF), rshift(u, 8)) end
    for _, cp in utf.codes(s) do
        if cp >= 0x10000 then
            cp = cp - 0x10000
            unit(bor(0xD800, rshift(cp, 10)))
            unit(bor(0xDC00, band(cp, 0x3FF)))
        else
            unit(cp)
        end
    end
    return table.concat(parts)
end

function utf.fromUTF16(s)
    local list, i = {}, 1
    while i + 1 <= #s do
        local u = byte(s, i) + lshift(byte(s, i + 1), 8)
        i = i + 2
        if u >= 0xD800 and u < 0xDC00 and i + 1 <= #s then
            local low = byte(s, i) + lshift(byte(s, i + 1), 8)
            if low >= 0xDC00 and low < 0xE000 then
                u = 0x10000 + lshift(u - 0xD800, 10) + (low - 0xDC00)
                i = i + 2
            else
                u = 0xFFFD
            end
        elseif u >= 0xD800 and u < 0xE000 then
            u = 0xFFFD
        end
        list[#list + 1] = u
    end
    return utf.fromCodePoints(list)
end

-- Case pairs: upper -> lower.
local lowerOf, upperOf = {}, {}
local function pair(upper, lower) lowerOf[upper], upperOf[lower] = lower, upper end
for cp = 0x41, 0x5A do pair(cp, cp + 32) end
for cp = 0xC0, 0xDE do if cp ~= 0xD7 then pair(cp, cp + 32) end end
pair(0x178, 0xFF)
for cp = 0x100, 0x17F, 2 do
    if cp ~= 0x130 and cp ~= 0x138 and not (cp >= 0x139 and cp <= 0x148) and cp < 0x178 then
        pair(cp, cp + 1)
    end
end
for cp = 0x139, 0x147, 2 do pair(cp, cp + 1) end
for cp = 0x179, 0x17D, 2 do pair(cp, cp + 1) end
for cp = 0x391, 0x3A9 do if cp ~= 0x3A2 then pair(cp, cp + 32) end end
for cp = 0x410, 0x42F do pair(cp, cp + 32) end
for cp = 0x400, 0x40F do pair(cp, cp + 80) end

function utf.isUpper(cp) return lowerOf[cp] ~= nil end
function utf.isLower(cp) return upperOf[cp] ~= nil or cp == 0xDF end
function utf.isLetter(cp) return utf.isUpper(cp) or utf.isLower(cp) end
function utf.isDigit(cp) return cp >= 0x30 and cp <= 0x39 end
function utf.isSpace(cp) return cp == 0x20 or (cp >= 0x09 and cp <= 0x0D) or cp == 0xA0 end
function utf.isPunctuation(cp)
    return (cp >= 0x21 and cp <= 0x2F) or (cp >= 0x3A and cp <= 0x40) or (cp >= 0x5B and cp <= 0x60)
        or (cp >= 0x7B and cp <= 0x7E)
end

function utf.toLowerCode(cp) return lowerOf[cp] or cp end
function utf.toUpperCode(cp) return upperOf[cp] or cp end

local function mapText(s, f)
    local parts = {}
    for _, cp in utf.codes(s) do parts[#parts + 1] = utf.encode(f(cp)) end
    return table.concat(parts)
end

function utf.toLower(s) return mapText(s, utf.toLowerCode) end
function utf.toUpper(s) return mapText(s, utf.toUpperCode) end

-- The text with its first letter in upper case and the rest in lower case.
function utf.capitalize(s)
    local first = true
    return mapText(s, function(cp)
        if first then
            first = false
            return utf.toUpperCode(cp)
        end
        return utf.toLowerCode(cp)
    end)
end

return utf
