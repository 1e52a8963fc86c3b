-- stop / st: pauses the machine.
return {
  name = 'stop', abbr = 'st',
  usage = '', summary = 'pauses the machine',
  doCmd = function(self, cs)
    cs.orange('Machine stoped\n')
    return 3
  end,
}
