-- run / r: resumes the machine.
local args = require('zph.parsers.args')

return {
  name = 'run', abbr = 'r',
  usage = '', summary = 'resumes the machine',
  doCmd = function(self, cs, text)
    if not args.none(cs, self, text) then return 0 end
    cs.lime('Machine running\n')
    return 2
  end,
}
