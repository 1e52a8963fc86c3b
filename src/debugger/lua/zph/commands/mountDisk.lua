-- mountDisk / md slot: asks for a disk image and keeps it under the slot.
local dsk = require('zph.decoders.dsk')

return {
  name = 'mountDisk', abbr = 'md',
  usage = 'slot', summary = 'opens a disk image into a slot',
  doCmd = function(self, cs, text, selfPtr)
    local slot = dsk.slotOf(cs, self, text)
    if not slot then return 0 end
    if diskCache[slot] then
      cs.red('Error: Disk already mounted in slot "').white('%s', slot).red('"\n')
      return 0
    end
    local function mount(path)
      local ptr = dsk.C.zphCommandAddDisc(selfPtr, path)
      diskCache[slot] = { name = slot, ptr = ptr, filename = path:match('([^/]*)$'), path = path }
      cs.lime('Disk mounted in slot "').white('%s', slot).lime('"\n')
    end
    return mount, { 'dsk' }, 1
  end,
}
