-- help / h: the commands the console knows, read from the dispatcher's own
-- table (each module once, however many words it is filed under), by name:
-- the name, the abbreviation, the arguments and what the command does.
local dispatcher = require('zph.dispatcher')

return {
  name = 'help', abbr = 'h',
  usage = '', summary = 'lists the commands',
  doCmd = function(self, cs)
    local seen, list = {}, {}
    for _, command in pairs(dispatcher.commandCache) do
      if not seen[command] then
        seen[command] = true
        list[#list + 1] = command
      end
    end
    table.sort(list, function(a, b) return a.name < b.name end)
    for _, command in ipairs(list) do
      cs.yellow('%-12s', command.name).lime('%-3s', command.abbr)
        .white('%-26s', command.usage or '').moccasin('%s\n', command.summary or '')
    end
    return 0
  end,
}
