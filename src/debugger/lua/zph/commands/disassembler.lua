-- disassemble / d [address] [lines]: disassembles from an address (or where
-- the last disassembly stopped), reading through the memory selection.
local bit = require('bit')
local band = bit.band
local z80 = require('z80.disassembler')
local selection = require('zph.commands.selection')

local maxLines = 65536
local addressSpec = { what = 'address', required = true }
local linesSpec = { what = 'lines', high = maxLines }

local disassemble = { name = 'disassemble', abbr = 'd',
  usage = '[address] [lines]', summary = 'disassembles from an address' }

function disassemble.doCmd(self, cs, text)
  local view = machine.mem
  local kind, bank, at, mask
  local lines
  if text == '' then
    if self.lastType == nil then return 0 end
    kind, bank, at, mask = self.lastType, self.lastBlock, self.lastAddress, self.lastMask
  else
    local numbers
    kind, bank, at, mask, numbers = selection.read(cs, self, text, addressSpec, { linesSpec })
    if kind == nil or kind == -1 then return 0 end
    lines = numbers[1]
  end
  local read = selection.reader(view, kind, bank, mask)
  local reader = {
    get = function(_, a) return read(a) end,
    gets = function(_, a)
      local v = read(a)
      return v >= 128 and v - 256 or v
    end,
  }
  for _ = 1, lines or 8 do
    local _, code, len = z80.disassemble(reader, at, 1)
    cs.yellow('0x%.4x ', at)
    for k = 0, len - 1 do cs.lime('%.2x ', read(at + k)) end
    if len < 4 then cs.lime('%s', string.rep(' ', (4 - len) * 3)) end
    cs.lightCyan('%s\n', code)
    at = band(at + len, mask)
  end
  self.lastType, self.lastBlock, self.lastMask, self.lastAddress = kind, bank, mask, at
  return 0
end

return disassemble
