-- The console's dispatcher: splits a line into its command word and its
-- argument string, runs the command module filed under the word (an empty
-- line repeats the last command without arguments, and does nothing before
-- the first), and gives the commands a colour stream over the line's output
-- buffer. A command whose usage is empty takes no arguments: a line that
-- gives it some is answered with the fault and the usage here, and the
-- command does not run.
local ffi = require('ffi')
local re = require('kel.text.re')
local color = require('kel.color')
local argsParser = require('zph.parsers.args')

ffi.cdef [[
void zphCommandResultAddLine(void *output, double r, double g, double b, const char *text);
]]
local C = ffi.C

local dispatcher = {}

-- Command name and abbreviation -> command module; the module of the last
-- recognised command.
local commandCache = {}
local lastCommand
dispatcher.commandCache = commandCache

-- The mounted disks of the console, by slot name.
diskCache = diskCache or {}

local split = re.compile('c<-%s* {[^%s]+} %s* {.*}')

-- The colour stream: cs.red sets the colour and gives the stream back,
-- cs(format, ...) formats and appends in the current colour; so
-- cs.red('Error ').white('%d', n). A word that is not a colour gives nil.
local Stream = {}
function Stream.__index(stream, name)
  local make = color.colors[name]
  if not make then return nil end
  stream.colour = make()
  return stream
end
function Stream.__call(stream, format, ...)
  local c = stream.colour
  C.zphCommandResultAddLine(stream.output, c.r, c.g, c.b, string.format(format, ...))
  return stream
end

-- The lines the console keeps of an answer (nil: all): commands that write
-- many rows may leave out the ones it would drop at once.
dispatcher.shownLines = nil

function dispatcher.stream(output)
  local stream = setmetatable({ output = output }, Stream)
  return stream.white
end

-- What the character columns of dumps show for a byte: the byte itself
-- when it is printable ASCII (0x20 to 0x7E), else a dot.
local shown = {}
for b = 0, 255 do shown[b] = (b >= 0x20 and b <= 0x7E) and string.char(b) or '.' end
function dispatcher.shownChar(b) return shown[b] end

-- Requires the command module and files it under its name and abbreviation.
function dispatcher.register(name)
  local command = require(name)
  commandCache[command.name] = command
  commandCache[command.abbr] = command
end

-- (output handle, dispatcher handle, line) -> the command's results, the
-- last being its action.
function dispatcher.doCmd(output, selfPtr, line)
  local cs = dispatcher.stream(output)
  local word, args = split:match(line)
  local command = word and commandCache[word]
  if command then
    lastCommand = command
    if command.usage == '' and not argsParser.none(cs, command, args) then return 0 end
    return command.doCmd(command, cs, args, selfPtr)
  end
  if line == '' then
    if not lastCommand then return 0 end
    return lastCommand.doCmd(lastCommand, cs, '', selfPtr)
  end
  cs.red('Unrecognized command "').white('%s', line).red('"\n')
  return 0
end

-- Appends text in a colour (white without one).
function dispatcher.print(output, text, c)
  c = c or color.colors.white()
  C.zphCommandResultAddLine(output, c.r, c.g, c.b, text)
end

return dispatcher
