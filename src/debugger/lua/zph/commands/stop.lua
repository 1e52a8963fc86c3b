-- stop / st: pauses the machine.
local args = require('zph.parsers.args')

return {
  name = 'stop', abbr = 'st',
  usage = '', summary = 'pauses the machine',
  doCmd = function(self, cs, text)
    if not args.none(cs, self, text) then return 0 end
    cs.orange('Machine stoped\n')
    return 3
  end,
}
