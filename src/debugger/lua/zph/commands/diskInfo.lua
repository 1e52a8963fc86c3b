-- diskInfo / di slot: the disk's geometry and every track's sectors.
local dsk = require('zph.decoders.dsk')

return {
  name = 'diskInfo', abbr = 'di',
  usage = 'slot', summary = "a disk's tracks and sectors",
  doCmd = function(self, cs, text)
    local slot = dsk.slotOf(cs, self, text)
    if not slot then return 0 end
    local entry = dsk.slot(cs, slot)
    if not entry then return 0 end
    local disk = entry.ptr
    cs.paleGreen('Disk Information\n')
    cs.cyan('Tracks: ').yellow('%d\n', disk.tracksN)
    cs.cyan('Sides: ').yellow('%d\n', disk.sidesN)
    for i = 0, disk.tracksN * disk.sidesN - 1 do
      local track = dsk.track(disk, i)
      if track then
        cs.darkSeaGreen('Track ').yellow('%d ', track.trackN).darkSeaGreen('side ').yellow('%d ', track.sideN)
        for _, s in ipairs(dsk.sectors(track)) do
          cs.cyan('%.2x(', s.sID).orange('%d', dsk.sectorBytes(s.sSize)).yellow('/').lime('%d', s.rsize).cyan(') ')
        end
        cs('\n')
      else
        cs.fireBrick('Track #%d Unformated\n', i)
      end
    end
    return 0
  end,
}
