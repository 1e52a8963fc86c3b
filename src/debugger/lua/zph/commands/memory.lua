-- memory / m [address] [lines] [width]: dumps memory, 8 bytes, 16-bit or
-- 32-bit words, and continues where the last dump stopped when given no
-- arguments.
local bit = require('bit')
local band = bit.band
local selection = require('zph.commands.selection')

-- At most this many rows (a dump of the whole 64 KB at width 8 sixteen
-- times over): a mistyped count must not hold the machine for ever.
local maxLines = 65536

local addressSpec = { what = 'address', required = true, syntax = function(cs) cs.red('Error: Sintax error.\n') end }
local linesSpec = { what = 'lines', high = maxLines }
local widthSpec = {
  what = 'width',
  valid = function(width) return width == 8 or width == 16 or width == 32 end,
  invalid = function(cs, typed) cs.red('Error width must be 8 16 or 32 not "').white('%s', typed).red('"\n') end,
}

local memory = {
  name = 'memory', abbr = 'm',
  usage = '[address] [lines] [width]', summary = 'dumps memory (width 8, 16 or 32)',
  lastAddress = 0, lastMask = 0x3FFF, lastType = 0, lastBlock = 0, lastLines = 10, lastSize = 8,
}

local dispatcher = require('zph.dispatcher')

-- The bytes of a row at width 8, each as "%.2x ".
local hexByte = {}
for b = 0, 255 do hexByte[b] = string.format('%.2x ', b) end

local function chars(bytes)
  local t = {}
  for i, b in ipairs(bytes) do t[i] = dispatcher.shownChar(b) end
  return table.concat(t)
end

function memory.doCmd(self, cs, text)
  local view = machine.mem
  local kind, bank, at, mask, lines, width
  if text == '' then
    kind, bank, at, mask = self.lastType, self.lastBlock, self.lastAddress, self.lastMask
    lines, width = self.lastLines, self.lastSize
  else
    local numbers
    kind, bank, at, mask, numbers = selection.read(cs, self, text, addressSpec, { linesSpec, widthSpec })
    if kind == nil then return end
    lines, width = numbers[1], numbers[2] or 8
  end
  self.lastLines = lines or 10
  if kind == -1 then return end
  lines = self.lastLines
  local read = selection.reader(view, kind, bank, mask)
  local perRow = width == 32 and 32 or 16
  local step = width / 8
  local format = '%.' .. (2 * step) .. 'x '
  -- A console that keeps only its last lines (dispatcher.shownLines) would
  -- drop the first rows of a longer dump as soon as it showed them: they
  -- are stepped over, not written.
  local shown = dispatcher.shownLines
  if shown and lines > shown then
    at = band(at + (lines - shown) * perRow, mask)
    lines = shown
  end
  for _ = 1, lines do
    cs.yellow('0x%.4x ', at)
    local bytes, values = {}, {}
    for i = 1, perRow do
      bytes[i] = read(at)
      at = band(at + 1, mask)
    end
    if step == 1 then
      for i = 1, perRow do values[i] = hexByte[bytes[i]] end
    else
      for i = 1, perRow, step do
        local v = 0
        for k = step - 1, 0, -1 do v = v * 256 + bytes[i + k] end
        values[#values + 1] = string.format(format, v)
      end
    end
    cs.lime('%s', table.concat(values))
    cs.moccasin('%s\n', chars(bytes))
  end
  self.lastType, self.lastBlock, self.lastMask, self.lastAddress, self.lastSize = kind, bank, mask, at, width
  return 0
end

return memory
