-- The Z80 disassembler: one instruction at a time through a memory reader
-- (any object with get(address) -> 0..255 and gets(address) -> -128..127),
-- from seven decode tables indexed by opcode (unprefixed, CB, DD, FD, ED,
-- DDCB, FDCB). An entry, given the reader and the instruction's address,
-- returns the instruction text and its length in bytes; an opcode that its
-- table does not define reads "error" with length 1.
--
-- Text: lower-case Zilog mnemonics, one blank after the mnemonic, operands
-- separated by a bare comma. Immediates read "3eh  #(62)" and "1234h  #(4660)",
-- memory operands "(5c5dh)" with the decimal value at the end of the text
-- ("  --#(...)" on the stores of a register pair), relative jumps their
-- target as four hex digits, indexed operands a signed decimal displacement.
local bit = require('bit')
local band = bit.band

local z80 = {}

local function byte(m, a) return m:get(band(a, 0xFFFF)) end
local function sbyte(m, a) return m:gets(band(a, 0xFFFF)) end
local function word(m, a) return byte(m, a) + 256 * byte(m, a + 1) end

local function imm8(v) return string.format('%.2xh', v), string.format('  #(%d)', v) end
local function imm16(v) return string.format('%.4xh', v), string.format('  #(%d)', v) end
local function disp(d) return d >= 0 and ('+' .. d) or tostring(d) end

local R = { 'b', 'c', 'd', 'e', 'h', 'l', '(hl)', 'a' }
local RP = { 'bc', 'de', 'hl', 'sp' }
local RP2 = { 'bc', 'de', 'hl', 'af' }
local CC = { 'nz', 'z', 'nc', 'c', 'po', 'pe', 'p', 'm' }
local ALU = { 'add a,', 'adc a,', 'sub ', 'sbc a,', 'and ', 'xor ', 'or ', 'cp ' }
local ROT = { 'rlc', 'rrc', 'rl', 'rr', 'sla', 'sra', 'sll', 'srl' }

-- Entry makers. `at` is the offset of the first operand byte from pc.
local function fixed(text, len)
  return function() return text, len end
end
-- "<before>n<after>": an 8-bit immediate at pc + at.
local function withN(before, after, at)
  return function(m, pc)
    local h, d = imm8(byte(m, pc + at))
    return before .. h .. (after or '') .. d, at + 1
  end
end
-- "<before>nn<after>": a 16-bit immediate.
local function withNN(before, after, at)
  return function(m, pc)
    local h, d = imm16(word(m, pc + at))
    return before .. h .. (after or '') .. d, at + 2
  end
end
-- A memory operand: "<before>(nn)<after>", the value at the end; `store`
-- marks the stores of a register pair.
local function withMem(before, after, at, store)
  return function(m, pc)
    local v = word(m, pc + at)
    return string.format('%s(%.4xh)%s  %s#(%d)', before, v, after or '', store and '--' or '', v), at + 2
  end
end
local function relative(before)
  return function(m, pc)
    local target = pc + 2 + sbyte(m, pc + 1)
    if target < 0 then target = target + 0x10000 end
    return string.format('%s%.4x', before, target), 2
  end
end

-- The unprefixed table.
local main = {}
for op = 0, 255 do
  local x, y, z = bit.rshift(op, 6), band(bit.rshift(op, 3), 7), band(op, 7)
  local p, q = bit.rshift(y, 1), band(y, 1)
  local e
  if x == 0 then
    if z == 0 then
      e = ({ fixed('nop', 1), fixed("ex af,af'", 1), relative('djnz '), relative('jr '),
        relative('jr nz,'), relative('jr z,'), relative('jr nc,'), relative('jr c,') })[y + 1]
    elseif z == 1 then
      e = q == 0 and withNN('ld ' .. RP[p + 1] .. ',', nil, 1) or fixed('add hl,' .. RP[p + 1], 1)
    elseif z == 2 then
      e = ({ fixed('ld (bc),a', 1), fixed('ld a,(bc)', 1), fixed('ld (de),a', 1), fixed('ld a,(de)', 1),
        withMem('ld ', ',hl', 1, true), withMem('ld hl,', nil, 1), withMem('ld ', ',a', 1),
        withMem('ld a,', nil, 1) })[y + 1]
    elseif z == 3 then
      e = fixed((q == 0 and 'inc ' or 'dec ') .. RP[p + 1], 1)
    elseif z == 4 then
      e = fixed('inc ' .. R[y + 1], 1)
    elseif z == 5 then
      e = fixed('dec ' .. R[y + 1], 1)
    elseif z == 6 then
      e = withN('ld ' .. R[y + 1] .. ',', nil, 1)
    else
      e = fixed(({ 'rlca', 'rrca', 'rla', 'rra', 'daa', 'cpl', 'scf', 'ccf' })[y + 1], 1)
    end
  elseif x == 1 then
    e = op == 0x76 and fixed('halt', 1) or fixed('ld ' .. R[y + 1] .. ',' .. R[z + 1], 1)
  elseif x == 2 then
    e = fixed(ALU[y + 1] .. R[z + 1], 1)
  else
    if z == 0 then
      e = fixed('ret ' .. CC[y + 1], 1)
    elseif z == 1 then
      e = q == 0 and fixed('pop ' .. RP2[p + 1], 1)
        or fixed(({ 'ret', 'exx', 'jp (hl)', 'ld sp,hl' })[p + 1], 1)
    elseif z == 2 then
      e = withNN('jp ' .. CC[y + 1] .. ',', nil, 1)
    elseif z == 3 then
      e = ({ withNN('jp ', nil, 1), nil, function(m, pc) return string.format('out (%.2xh),a', byte(m, pc + 1)), 2 end,
        function(m, pc) return string.format('in a,(%.2xh)', byte(m, pc + 1)), 2 end,
        fixed('ex (sp),hl', 1), fixed('ex de,hl', 1), fixed('di', 1), fixed('ei', 1) })[y + 1]
    elseif z == 4 then
      e = withNN('call ' .. CC[y + 1] .. ',', nil, 1)
    elseif z == 5 then
      if q == 0 then e = fixed('push ' .. RP2[p + 1], 1) elseif p == 0 then e = withNN('call ', nil, 1) end
    elseif z == 6 then
      e = withN(ALU[y + 1], nil, 1)
    else
      e = fixed(string.format('rst %.2xh', y * 8), 1)
    end
  end
  main[op] = e
end

-- CB: rotates and shifts, bit, res, set on the eight operands.
local cb = {}
for op = 0, 255 do
  local x, y, z = bit.rshift(op, 6), band(bit.rshift(op, 3), 7), band(op, 7)
  local text = x == 0 and (ROT[y + 1] .. ' ' .. R[z + 1])
    or (({ 'bit ', 'res ', 'set ' })[x] .. y .. ',' .. R[z + 1])
  cb[op] = fixed(text, 2)
end

-- ED.
local ed = {}
do
  local regs = { [0] = 'b', 'c', 'd', 'e', 'h', 'l', nil, 'a' }
  for y = 0, 7 do
    if regs[y] then
      ed[0x40 + 8 * y] = fixed('in ' .. regs[y] .. ',(c)', 2)
      ed[0x41 + 8 * y] = fixed('out (c),' .. regs[y], 2)
    end
  end
  for p = 0, 3 do
    ed[0x42 + 16 * p] = fixed('sbc hl,' .. RP[p + 1], 2)
    ed[0x4A + 16 * p] = fixed('adc hl,' .. RP[p + 1], 2)
    ed[0x43 + 16 * p] = withMem('ld ', ',' .. RP[p + 1], 2, true)
    ed[0x4B + 16 * p] = withMem('ld ' .. RP[p + 1] .. ',', nil, 2)
  end
  ed[0x44] = fixed('neg', 2)
  ed[0x45] = fixed('retn', 2)
  ed[0x4D] = fixed('reti', 2)
  ed[0x46] = fixed('im 0', 2)
  ed[0x56] = fixed('im 1', 2)
  ed[0x5E] = fixed('im 2', 2)
  ed[0x47] = fixed('ld i,a', 2)
  ed[0x4F] = fixed('ld r,a', 2)
  ed[0x57] = fixed('ld a,i', 2)
  ed[0x5F] = fixed('ld a,r', 2)
  ed[0x67] = fixed('rrd ', 2)
  ed[0x6F] = fixed('rld ', 2)
  local block = { { 'ldi', 'cpi', 'ini', 'outi' }, { 'ldd', 'cpd', 'ind', 'outd' },
    { 'ldir', 'cpir', 'inir', 'otir' }, { 'lddr', 'cpdr', 'indr', 'otdr' } }
  for row = 0, 3 do
    for col = 0, 3 do ed[0xA0 + 8 * row + col] = fixed(block[row + 1][col + 1], 2) end
  end
end

-- DD and FD: the index register `ix` or `iy`.
local function indexTable(ix)
  local t = {}
  local h, l = ix .. 'h', ix .. 'l'
  local function mem(m, pc) return '(' .. ix .. disp(sbyte(m, pc + 2)) .. ')' end
  local function withD(before, after)
    return function(m, pc) return before .. mem(m, pc) .. (after or ''), 3 end
  end
  for p = 0, 3 do
    local rp = p == 2 and ix or RP[p + 1]
    t[0x09 + 16 * p] = fixed('add ' .. ix .. ',' .. rp, 2)
  end
  t[0x21] = withNN('ld ' .. ix .. ',', nil, 2)
  t[0x22] = withMem('ld ', ',' .. ix, 2, true)
  t[0x2A] = withMem('ld ' .. ix .. ',', nil, 2)
  t[0x23] = fixed('inc ' .. ix, 2)
  t[0x2B] = fixed('dec ' .. ix, 2)
  t[0x24] = fixed('inc ' .. h, 2)
  t[0x25] = fixed('dec ' .. h, 2)
  t[0x26] = withN('ld ' .. h .. ',', nil, 2)
  t[0x2C] = fixed('inc ' .. l, 2)
  t[0x2D] = fixed('dec ' .. l, 2)
  t[0x2E] = withN('ld ' .. l .. ',', nil, 2)
  t[0x34] = withD('inc ')
  t[0x35] = withD('dec ')
  t[0x36] = function(m, pc)
    local hx, d = imm8(byte(m, pc + 3))
    return 'ld ' .. mem(m, pc) .. ',' .. hx .. d, 4
  end
  -- Register moves: h and l stand for the halves, (hl) for (ix+d), where
  -- (ix+d) keeps h and l themselves.
  local half = { [4] = h, [5] = l }
  for y = 0, 7 do
    for z = 0, 7 do
      local op = 0x40 + 8 * y + z
      if op ~= 0x76 then
        if z == 6 then
          t[op] = withD('ld ' .. R[y + 1] .. ',')
        elseif y == 6 then
          t[op] = withD('ld ', ',' .. R[z + 1])
        elseif half[y] or half[z] then
          t[op] = fixed('ld ' .. (half[y] or R[y + 1]) .. ',' .. (half[z] or R[z + 1]), 2)
        end
      end
    end
  end
  for y = 0, 7 do
    t[0x84 + 8 * y] = fixed(ALU[y + 1] .. h, 2)
    t[0x85 + 8 * y] = fixed(ALU[y + 1] .. l, 2)
    t[0x86 + 8 * y] = withD(ALU[y + 1])
  end
  t[0xE1] = fixed('pop ' .. ix, 2)
  t[0xE3] = fixed('ex (sp),' .. ix, 2)
  t[0xE5] = fixed('push ' .. ix, 2)
  t[0xE9] = fixed('jp (' .. ix .. ')', 2)
  t[0xF9] = fixed('ld sp,' .. ix, 2)
  return t
end

-- DDCB and FDCB: the operation at pc+3 on (ix+d), d at pc+2.
local function indexBitTable(ix)
  local t = {}
  for y = 0, 7 do
    local function on(text)
      return function(m, pc) return text .. '(' .. ix .. disp(sbyte(m, pc + 2)) .. ')', 4 end
    end
    t[0x06 + 8 * y] = on(ROT[y + 1] .. ' ')
    t[0x46 + 8 * y] = on('bit ' .. y .. ',')
    t[0x86 + 8 * y] = on('res ' .. y .. ',')
    t[0xC6 + 8 * y] = on('set ' .. y .. ',')
  end
  return t
end

z80.tables = {
  main = main, cb = cb, ed = ed,
  dd = indexTable('ix'), fd = indexTable('iy'),
  ddcb = indexBitTable('ix'), fdcb = indexBitTable('iy'),
}

-- The text and length of the instruction at pc.
local function decode(m, pc)
  local op = byte(m, pc)
  local entry
  if op == 0xDD or op == 0xFD then
    local next = byte(m, pc + 1)
    if next == 0xCB then
      entry = (op == 0xDD and z80.tables.ddcb or z80.tables.fdcb)[byte(m, pc + 3)]
    else
      entry = (op == 0xDD and z80.tables.dd or z80.tables.fd)[next]
    end
  elseif op == 0xED then
    entry = ed[byte(m, pc + 1)]
  elseif op == 0xCB then
    entry = cb[byte(m, pc + 1)]
  else
    entry = main[op]
  end
  if not entry then return 'error', 1 end
  return entry(m, pc)
end

-- (reader, pc, n): n absent or 1 gives pc, the text and the length; any
-- other n a list of n entries {address, text, length} one after the other
-- (addresses not wrapped at 64 KB) and the total length.
function z80.disassemble(m, pc, n)
  if n == nil or n == 1 then
    local text, len = decode(m, pc)
    return pc, text, len
  end
  local list, total = {}, 0
  for i = 1, n do
    local text, len = decode(m, pc + total)
    list[i] = { pc + total, text, len }
    total = total + len
  end
  return list, total
end

return z80
