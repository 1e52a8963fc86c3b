-- help / h [command]: the commands the console knows, read from the
-- dispatcher's own table (each module once, however many words it is filed
-- under), by name: the name, the abbreviation, the arguments and what the
-- command does; with a command's name or abbreviation, that command alone.
local args = require('zph.parsers.args')
local id = require('zph.parsers.id')
local dispatcher = require('zph.dispatcher')

local commandSpec = { what = 'command' }

return {
  name = 'help', abbr = 'h',
  usage = '[command]', summary = 'lists the commands',
  doCmd = function(self, cs, text)
    local a = args.reader(text)
    local word = a:take(id, commandSpec)
    if not a:holds(cs, self) then return 0 end
    local list = {}
    if word then
      local command = dispatcher.commandCache[word]
      if not command then
        cs.red('Error: no command "').white('%s', word).red('".\n')
        args.usage(cs, self)
        return 0
      end
      list[1] = command
    else
      local seen = {}
      for _, command in pairs(dispatcher.commandCache) do
        if not seen[command] then
          seen[command] = true
          list[#list + 1] = command
        end
      end
      table.sort(list, function(x, y) return x.name < y.name end)
    end
    for _, command in ipairs(list) do
      cs.yellow('%-12s', command.name).lime('%-3s', command.abbr)
        .white('%-26s', command.usage or '').moccasin('%s\n', command.summary or '')
    end
    return 0
  end,
}
