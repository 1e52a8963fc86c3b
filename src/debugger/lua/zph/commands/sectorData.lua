-- sectorData / sd slot track sector [side]: one sector's header and bytes.
local args = require('zph.parsers.args')
local id = require('zph.parsers.id')
local number = require('zph.parsers.number')
local dsk = require('zph.decoders.dsk')
local dispatcher = require('zph.dispatcher')

local function binary(v)
  if v == 0 then return '0' end
  local digits = {}
  while v > 0 do
    table.insert(digits, 1, tostring(v % 2))
    v = math.floor(v / 2)
  end
  return table.concat(digits)
end

local trackSpec = { what = 'track', required = true, high = 255, syntax = dsk.syntaxError }
local sectorSpec = { what = 'sector', required = true, high = 255, syntax = dsk.syntaxError }
local sideSpec = { what = 'side', high = 255 }

return {
  name = 'sectorData', abbr = 'sd',
  usage = 'slot track sector [side]', summary = "one sector's header and bytes",
  doCmd = function(self, cs, text, selfPtr)
    local a = args.reader(text)
    local slot = a:take(id, dsk.slotSpec)
    local trackNo = a:take(number, trackSpec)
    local sectorId = a:take(number, sectorSpec)
    local side = a:take(number, sideSpec) or 0
    if not a:holds(cs, self) then return 0 end
    local entry = dsk.slot(cs, slot)
    if not entry then return 0 end
    local disk = entry.ptr
    if trackNo >= disk.tracksN then
      cs.red('Error: Track "').white('%s', trackNo).red('" out of bounds (max track=%d).\n', disk.tracksN - 1)
      args.usage(cs, self)
      return 0
    end
    if side > disk.sidesN - 1 then
      cs.red('Error: Side "').white('%s', side).red('" out of bounds (max side=%d).\n', disk.sidesN - 1)
      args.usage(cs, self)
      return 0
    end
    local index = disk.sidesN == 1 and trackNo or trackNo * 2 + side
    local track = dsk.track(disk, index)
    if not track then
      cs.orange('Track %d Unformated\n', trackNo)
      return 0
    end
    local sector
    for _, s in ipairs(dsk.sectors(track)) do
      if s.sID == sectorId then
        sector = s
        break
      end
    end
    if not sector then
      cs.orange('Unknow sector %d for track %d\n', sectorId, trackNo)
      return 0
    end
    cs.paleGreen('Sector Data\n')
    cs.cyan('Physical Track: %d, side %d (%d)\n', trackNo, side, index)
    cs.cyan('Size: ').yellow('%d\n', dsk.sectorBytes(sector.sSize))
    cs.cyan('Real Size: ').yellow('%d\n', sector.rsize)
    cs.cyan('Logical track: ').yellow('%d\n', sector.track)
    cs.cyan('Logical side: ').yellow('%d\n', sector.side)
    cs.cyan('Logical sector: ').yellow('%d\n', sector.sID)
    for _, status in ipairs({ { 'Status 1: ', sector.st1 }, { 'Status 2: ', sector.st2 } }) do
      cs.cyan(status[1]).yellow('0x%s ', binary(status[2])).cyan('(').orange('%x', status[2]).cyan(')\n')
    end
    -- A sector stored without data is given its nominal size, zero-filled,
    -- by the host: the dump then reads only bytes the sector holds.
    if sector.rsize == 0 then dsk.C.zphCommandFillSector(selfPtr, disk, sector) end
    local size, data = sector.rsize, sector.data
    if data == nil then size = 0 end
    for row = 0, size - 1, 16 do
      cs.yellow('0x%.4x ', row)
      local chars = {}
      for i = row, math.min(row + 15, size - 1) do
        local b = data[i]
        cs.lime('%.2x ', b)
        chars[#chars + 1] = dispatcher.shownChar(b)
      end
      cs.moccasin('%s\n', table.concat(chars))
    end
    return 0
  end,
}
