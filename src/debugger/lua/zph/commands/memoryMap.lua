-- memoryMap / mm: which bank each 16 KB block shows.
local args = require('zph.parsers.args')

return {
  name = 'memoryMap', abbr = 'mm',
  usage = '', summary = 'the bank in each 16 KB block',
  doCmd = function(self, cs, text)
    if not args.none(cs, self, text) then return 0 end
    machine.mem:memoryMap(cs)
    return 0
  end,
}
