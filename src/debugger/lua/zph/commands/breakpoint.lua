-- breakpoint / b number: stops the machine when it reaches the address.
local number = require('zph.parsers.number')

return {
  name = 'breakpoint', abbr = 'b',
  usage = 'address', summary = 'stops the machine at an address',
  doCmd = function(self, cs, args)
    local address = number.parser:match(args)
    cs.orange('Breakpoint setted at address: \n').white('%.4x', address)
    return address, 5
  end,
}
