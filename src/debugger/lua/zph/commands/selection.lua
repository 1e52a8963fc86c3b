-- What the memory commands read: a selection of the machine's memory view
-- (a ROM bank, a RAM bank or the CPU's 64 KB) and the bytes through it.
local bit = require('bit')
local band = bit.band

local selection = {}

-- The byte at address (masked by the selection) of type/bank.
function selection.reader(view, kind, bank, mask)
  if kind == 2 then
    return function(address) return view:get(band(address, mask)) end
  end
  local read = view.blockMem[kind][bank]
  return function(address) return read(view, band(address, mask)) end
end

return selection
