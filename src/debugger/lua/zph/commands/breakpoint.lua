-- breakpoint / b number: stops the machine when it reaches the address.
local args = require('zph.parsers.args')
local number = require('zph.parsers.number')

return {
  name = 'breakpoint', abbr = 'b',
  usage = 'address', summary = 'stops the machine at an address',
  doCmd = function(self, cs, text)
    local a = args.reader(text)
    local address = a:take(number, { what = 'address', required = true, high = 0xFFFF, range = '0 to 0xffff' })
    if not a:holds(cs, self) then return 0 end
    cs.orange('Breakpoint setted at address: \n').white('%.4x', address)
    return address, 5
  end,
}
