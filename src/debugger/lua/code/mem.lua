-- A memory reader over the debugger's memory-reader record: the CPU
-- record's read callback and the CPU record, so that every read sees memory
-- exactly as the CPU does (paging included).
local ffi = require('ffi')

ffi.cdef [[
typedef uint8_t (*z80get)(void *cpu, uint16_t address);
typedef int8_t (*z80gets)(void *cpu, uint16_t address);
typedef struct _mem { z80get get; void *cpu; } mem;
]]

local mem = {}
local Reader = {}
Reader.__index = Reader

function Reader:get(address) return self.record.get(self.record.cpu, address % 0x10000) end

function Reader:gets(address)
  local v = self:get(address)
  return v >= 128 and v - 256 or v
end

-- (pointer or address of a _mem record) -> reader
function mem.new(pointer)
  local record = pointer ~= nil and ffi.cast('mem *', pointer) or nil
  if record == nil then error('no memory-reader record', 2) end
  return setmetatable({ record = record }, Reader)
end

return mem
