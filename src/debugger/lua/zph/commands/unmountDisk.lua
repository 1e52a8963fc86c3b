-- unmountDisk / ud slot: releases the slot's disk.
local args = require('zph.parsers.args')
local id = require('zph.parsers.id')
local dsk = require('zph.decoders.dsk')

return {
  name = 'unmountDisk', abbr = 'ud',
  usage = 'slot', summary = 'closes the disk of a slot',
  doCmd = function(self, cs, text, selfPtr)
    local slot = args.take(id.parser, text)
    local entry = dsk.slot(cs, slot)
    if not entry then return 0 end
    dsk.C.zphCommandRemoveDisk(selfPtr, entry.ptr)
    diskCache[slot] = nil
    cs.lime('Disk "').yellow('%s', slot).lime('" removed.\n')
    return 0
  end,
}
