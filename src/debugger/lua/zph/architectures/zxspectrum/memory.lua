-- Memory views: a model family's banks and paging over its machine record.
-- A view reads the record's ROM and RAM bank arrays (16 KB per bank) and the
-- paging latches; it never writes, and it never indexes a bank that the
-- family does not have.
local bit = require('bit')
local band, rshift = bit.band, bit.rshift

local memory = {}

local ROM, RAM, CPU = 0, 1, 2

-- family: { ramBanks, romBanks, limit (first address the CPU view refuses),
--           page (view, block) -> 'rom' or 'ram' and the bank, or nothing
--           for a block with no memory }
function memory.family(family)
  local View = {}
  View.__index = View

  -- blockMem[type][bank] (view, offset): the byte at offset 0..0x3FFF.
  local function reader(field, bank)
    return function(view, offset)
      return view.ptr[field][bank][band(offset, 0x3FFF)]
    end
  end
  View.blockMem = { [ROM] = {}, [RAM] = {} }
  for b = 0, family.romBanks - 1 do View.blockMem[ROM][b] = reader('rom', b) end
  for b = 0, family.ramBanks - 1 do View.blockMem[RAM][b] = reader('ram', b) end
  View.ramBanks, View.romBanks, View.limit = family.ramBanks, family.romBanks, family.limit

  -- The byte the CPU reads at `address` under the current paging; 0xFF
  -- where the family has no memory (the idle bus).
  function View:get(address)
    address = band(address, 0xFFFF)
    if address >= family.limit then return 0xFF end
    local kind, bank = family.page(self, rshift(address, 14))
    if not kind then return 0xFF end
    return self.ptr[kind][bank][band(address, 0x3FFF)]
  end

  -- A number too large to be told in hex exactly is told as it was typed.
  local function outOfRange(cs, what, value, typed)
    if value < 2 ^ 53 or not typed then cs.red(what).white('0x%x ', value)
    else cs.red(what).white('%s ', typed) end
    cs.red('out of range.\n')
    return -1
  end

  -- Called with a dot: (address record of the parser, with `typed` the text
  -- it was read from, colour stream) -> type, bank, address, mask; nothing
  -- without an address; -1 after an error.
  function View.selectMemory(addr, cs)
    if addr == nil or addr.address == nil then return end
    local address = addr.address
    if addr.bank then
      local bank = addr.bank.value
      local kind
      if addr.bank.type == 'ram' then
        if bank >= family.ramBanks then return outOfRange(cs, 'Error: Ram bank ', bank) end
        kind = RAM
      else
        if bank >= family.romBanks then return outOfRange(cs, 'Error: Rom bank ', bank) end
        kind = ROM
      end
      if address >= 0x4000 then return outOfRange(cs, 'Error: Adress ', address, addr.typed) end
      return kind, bank, address, 0x3FFF
    end
    if address >= family.limit then return outOfRange(cs, 'Error: Adress ', address, addr.typed) end
    return CPU, nil, address, 0xFFFF
  end

  function View:memoryMap(cs)
    for block = 0, 3 do
      cs.aquamarine('Block ').white('%d: ', block)
      local kind, bank = family.page(self, block)
      if kind == 'rom' then
        cs.orange('Rom: ').white('%d\n', bank)
      elseif kind == 'ram' then
        cs.paleGreen('Ram: ').white('%d\n', bank)
      else
        cs.darkViolet('Floating Bus\n')
      end
    end
  end

  return {
    View = View,
    new = function(ptr) return setmetatable({ ptr = ptr }, View) end,
  }
end

-- The 128K paging of 0x7FFD (ROM bank of block 0 given).
function memory.page128(rom, m7f, block)
  if block == 0 then return 'rom', rom end
  if block == 1 then return 'ram', 5 end
  if block == 2 then return 'ram', 2 end
  return 'ram', band(m7f, 7)
end

return memory
