-- listDisks / ld: the mounted disks.
return {
  name = 'listDisks', abbr = 'ld',
  usage = '', summary = 'the disks in the slots',
  doCmd = function(self, cs)
    local any = false
    for name, entry in pairs(diskCache) do
      if not any then cs.paleGreen('-------------\nDisks mounted\n-------------\n\n') end
      any = true
      cs.yellow('%s ', name).cyan('%s\n', entry.filename)
    end
    if not any then cs.orange('Disk list empty.\n') end
    return 0
  end,
}
