-- The +2A and +3 families: four ROMs chosen by 0x7FFD and 0x1FFD, and the
-- all-RAM configurations of 0x1FFD.
local memory = require('zph.architectures.zxspectrum.memory')
local bit = require('bit')
local band, bor, rshift = bit.band, bit.bor, bit.rshift

-- By memory1f & 6, the RAM bank of each 16 KB block.
local allRam = {
  [0] = { [0] = 0, 1, 2, 3 },
  [2] = { [0] = 4, 5, 6, 7 },
  [4] = { [0] = 4, 5, 6, 3 },
  [6] = { [0] = 4, 7, 6, 3 },
}

return memory.family {
  ramBanks = 8, romBanks = 4, limit = 0x10000,
  page = function(view, block)
    local m7f, m1f = view.ptr.memory7f, view.ptr.memory1f
    if band(m1f, 1) ~= 0 then return 'ram', allRam[band(m1f, 6)][block] end
    local rom = bor(rshift(band(m1f, 4), 1), rshift(band(m7f, 0x10), 4))
    return memory.page128(rom, m7f, block)
  end,
}
