-- test / t: the console answers.
local args = require('zph.parsers.args')

return {
  name = 'test', abbr = 't',
  usage = '', summary = 'the console answers',
  doCmd = function(self, cs, text)
    if not args.none(cs, self, text) then return 0 end
    cs.lime('Hello World!!!\n')
    return 0
  end,
}
