-- Numbers of the console: hex with "0x", "&" or "$", binary with "0b" or
-- "%", or decimal, after any white space. parser:match(text) -> the value and
-- the position just after it, or nothing.
local re = require('kel.text.re')

return {
  noun = 'a number',
  parser = re.compile([[
    p <- %s* (hex / bin / dec) {}
    hex <- ('0x' / '&' / '$') ({[0-9a-fA-F]+} -> hex)
    bin <- ('0b' / '%') ({[01]+} -> bin)
    dec <- {[0-9]+} -> dec
  ]], {
    hex = function(s) return tonumber(s, 16) end,
    bin = function(s) return tonumber(s, 2) end,
    dec = function(s) return tonumber(s, 10) end,
  }),
}
