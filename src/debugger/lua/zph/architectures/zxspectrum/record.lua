-- The machine records as the scripts see them: the same fields, in the same
-- order and widths, as the emulator's records, declared once per state from
-- the field lists below (which the layout tests read too).
local ffi = require('ffi')

local record = {}

-- { name, C type, element count (arrays only) }
local function common(channels)
  return {
    { 'border', 'uint32_t' }, { 'bcol', 'uint32_t' }, { 'bl', 'uint32_t' },
    { 'fg', 'uint32_t' }, { 'bg', 'uint32_t' },
    { 'line', 'int32_t' }, { 't', 'int32_t' }, { 'flash', 'int32_t' },
    { 'T', 'int32_t' }, { 'M', 'int32_t' }, { 'frame', 'int32_t' },
    { 'so', 'int32_t' }, { 'soundIndex', 'int32_t' },
    { 'soc', 'double' },
    { 'pixel', 'uint8_t' }, { 'attr', 'uint8_t' }, { 'pl', 'uint8_t' }, { 'al', 'uint8_t' },
    { 'palette', 'uint32_t', 16 },
    { 'keyboard', 'uint8_t', 8 },
    { 'mic', 'uint8_t' }, { 'ear', 'uint8_t' },
    { 'level', 'uint32_t' },
    { 'joyState', 'uint8_t' },
    { 'cassetteT', 'uint32_t' },
    { 'cassetteDecoder', 'zphTapeDecoderProtocolS' },
    { 'audioBuffer', 'int16_t', 7680 },
    { 'step', 'zphSpeccyStep' }, { 'frameF', 'zphSpeccyStep' },
    { 'ram', 'uint8_t **' }, { 'rom', 'uint8_t **' },
    { 'cpu', 'z80 *' },
    { 'mixer', 'zphAudioMixerS *' },
    { 'soundChannels', 'double', channels },
  }
end

local function extend(list, more)
  local out = {}
  for _, f in ipairs(list) do out[#out + 1] = f end
  for _, f in ipairs(more) do out[#out + 1] = f end
  return out
end

local with128 = extend(common(4), {
  { 'memory7f', 'uint8_t' }, { 'aySelect', 'uint8_t' }, { 'ay', 'zphAY3819XT *' },
})
local withPlus2A = extend(with128, { { 'memory1f', 'uint8_t' } })

-- The record types by their declared names, with their struct tags.
record.fields = {
  spectrum = common(1),
  spectrum128 = with128,
  spectrumPlus2A = withPlus2A,
  spectrumPlus3 = extend(withPlus2A, {
    { 'upd765', 'zphUpd765S *' },
    { 'motorSound', 'int16_t *' }, { 'motorLast', 'int16_t *' }, { 'motor', 'int16_t *' },
    { 'seekSound', 'int16_t *' }, { 'seekLast', 'int16_t *' }, { 'seek', 'int16_t *' },
    { 'ledA', 'uint32_t' }, { 'ledB', 'uint32_t' },
  }),
}
record.order = { 'spectrum', 'spectrum128', 'spectrumPlus2A', 'spectrumPlus3' }

-- The size in bytes of one field of the list.
function record.fieldSize(field)
  return ffi.sizeof(field[2]) * (field[3] or 1)
end

local function declare(name, fields)
  local lines = { 'typedef struct _' .. name .. ' {' }
  for _, f in ipairs(fields) do
    if f[3] then
      lines[#lines + 1] = string.format('  %s %s[%d];', f[2], f[1], f[3])
    else
      lines[#lines + 1] = string.format('  %s %s;', f[2], f[1])
    end
  end
  lines[#lines + 1] = '} ' .. name .. ';'
  return table.concat(lines, '\n')
end

ffi.cdef [[
typedef void *zphTapeDecoderProtocolS;
typedef void z80;
typedef void zphAY3819XT;
typedef void zphUpd765S;
typedef void zphAudioMixerS;
typedef uint32_t *(*zphSpeccyStep)(void *machine, bool fast, uint32_t *pixels);
]]
for _, name in ipairs(record.order) do
  ffi.cdef(declare(name, record.fields[name]))
end

-- A binding module: `new` (the record's address) gives the table
-- { machine = the record through the FFI, mem = the family's memory view }.
function record.binding(typeName, memoryModule)
  local pointerType = ffi.typeof(typeName .. ' *')
  local memory = require(memoryModule)
  local binding = { recordType = typeName, memory = memoryModule }
  function binding.new(hardPtr)
    if hardPtr == nil or hardPtr == 0 then
      error('no machine record', 2)
    end
    local machine = ffi.cast(pointerType, hardPtr)
    return { machine = machine, mem = memory.new(machine) }
  end
  return binding
end

return record
