-- Addresses of the console: an optional bank prefix (a or A for a RAM bank,
-- o or O for a ROM bank, one or two hex digits, a colon), then a hex or
-- decimal number. parser:match(text) -> {address, bank = {type, value}} and
-- the position just after it, or nothing.
local re = require('kel.text.re')

return {
  noun = 'an address',
  parser = re.compile([[
    p <- %s* {| bank? {:address: num :} |} {}
    bank <- {:bank: {| {:type: kind :} {:value: {[0-9a-fA-F] [0-9a-fA-F]?} -> hex :} |} :} ':'
    kind <- ([aA] -> 'ram') / ([oO] -> 'rom')
    num <- ('0x' / '&' / '$') ({[0-9a-fA-F]+} -> hex) / {[0-9]+} -> dec
  ]], {
    hex = function(s) return tonumber(s, 16) end,
    dec = function(s) return tonumber(s, 10) end,
  }),
}
