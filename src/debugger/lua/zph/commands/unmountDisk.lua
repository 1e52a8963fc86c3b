-- unmountDisk / ud slot: releases the slot's disk.
local dsk = require('zph.decoders.dsk')

return {
  name = 'unmountDisk', abbr = 'ud',
  usage = 'slot', summary = 'closes the disk of a slot',
  doCmd = function(self, cs, text, selfPtr)
    local slot = dsk.slotOf(cs, self, text)
    if not slot then return 0 end
    local entry = dsk.slot(cs, slot)
    if not entry then return 0 end
    dsk.C.zphCommandRemoveDisk(selfPtr, entry.ptr)
    diskCache[slot] = nil
    cs.lime('Disk "').yellow('%s', slot).lime('" removed.\n')
    return 0
  end,
}
