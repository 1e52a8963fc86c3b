-- What the memory commands read: a selection of the machine's memory view
-- (a ROM bank, a RAM bank or the CPU's 64 KB) and the bytes through it.
local bit = require('bit')
local band = bit.band
local args = require('zph.parsers.args')
local address = require('zph.parsers.address')
local number = require('zph.parsers.number')

local selection = {}

-- A memory command's line: an address, then numbers by their specs (see
-- zph.parsers.args). Gives the selection the memory view makes of the
-- address (type, bank, address, mask; type -1 when the view refused it,
-- after its message and the command's usage), then a list of the numbers
-- (nil for an absent one); nothing when the line does not hold (its fault
-- and the command's usage are written).
function selection.read(cs, command, text, addressSpec, numberSpecs)
  local a = args.reader(text)
  local addr, typed = a:take(address, addressSpec)
  local values = {}
  for i, spec in ipairs(numberSpecs) do values[i] = a:take(number, spec) end
  if not a:holds(cs, command) then return end
  addr.typed = typed
  local kind, bank, at, mask = machine.mem.selectMemory(addr, cs)
  if kind == -1 then args.usage(cs, command) end
  return kind, bank, at, mask, values
end

-- The byte at address (masked by the selection) of type/bank.
function selection.reader(view, kind, bank, mask)
  if kind == 2 then
    return function(address) return view:get(band(address, mask)) end
  end
  local read = view.blockMem[kind][bank]
  return function(address) return read(view, band(address, mask)) end
end

return selection
