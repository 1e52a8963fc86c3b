-- The 128K family: ROM and the top bank chosen by 0x7FFD.
local memory = require('zph.architectures.zxspectrum.memory')
local bit = require('bit')

return memory.family {
  ramBanks = 8, romBanks = 2, limit = 0x10000,
  page = function(view, block)
    local m7f = view.ptr.memory7f
    return memory.page128(bit.rshift(bit.band(m7f, 0x10), 4), m7f, block)
  end,
}
