-- Disassembly rows for the debugger panel: three strings per instruction,
-- the address, the bytes padded so that the text column lines up, and the
-- text with its line break.
local z80 = require('z80.disassembler')
local mem = require('code.mem')

local code = {}

-- Rows from a reader: n instructions from pc. Row addresses continue past
-- 0xFFFF; the bytes are read at the address taken to 16 bits.
function code.rows(reader, pc, n)
  local rows = {}
  if not n or n < 1 then return rows end
  local list
  if n == 1 then
    local _, text, len = z80.disassemble(reader, pc, 1)
    list = { { pc, text, len } }
  else
    list = z80.disassemble(reader, pc, n)
  end
  for i, entry in ipairs(list) do
    local address, text, len = entry[1], entry[2], entry[3]
    local bytes = {}
    for k = 0, len - 1 do bytes[#bytes + 1] = string.format('%.2x ', reader:get((address + k) % 0x10000)) end
    rows[i] = { string.format('0x%.4x ', address), table.concat(bytes) .. string.rep(' ', (4 - len) * 3), text .. '\n' }
  end
  return rows
end

-- (address of a _mem record, pc, n) -> list of n rows
function code.disassemble(cpuP, pc, n)
  return code.rows(mem.new(cpuP), pc, n)
end

return code
