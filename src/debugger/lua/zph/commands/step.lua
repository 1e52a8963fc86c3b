-- step / s: one instruction while the machine is paused.
local args = require('zph.parsers.args')

return {
  name = 'step', abbr = 's',
  usage = '', summary = 'runs one instruction while paused',
  doCmd = function(self, cs, text)
    if not args.none(cs, self, text) then return 0 end
    return 4
  end,
}
