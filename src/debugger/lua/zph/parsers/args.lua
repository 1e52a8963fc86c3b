-- The walk over a command's argument string: each argument is read from the
-- start of what is left, and the text is cut two characters after the
-- argument's last character (the one character after an argument, normally
-- the separating blank, is dropped whatever it is).
--
-- A reader walks one command's arguments and keeps the first fault in how
-- the line is written: an argument missing, a word where a number or a name
-- should be, a number beyond what the argument can be, words left over.
-- The command asks it, once every argument is read, whether the line holds;
-- if not, the reader writes the fault and the command's usage, and the
-- command does nothing more.
--
--   local a = args.reader(text)
--   local address = a:take(number, { what = 'address', required = true, high = 0xFFFF })
--   if not a:holds(cs, self) then return 0 end
local args = {}

-- Writes "Usage: NAME ARGUMENTS" for a command module.
function args.usage(cs, command)
  cs.orange('Usage: ').yellow('%s', command.name)
  if command.usage and command.usage ~= '' then cs.white(' %s', command.usage) end
  cs('\n')
end

local Reader = {}
Reader.__index = Reader

function args.reader(text)
  return setmetatable({ text = text }, Reader)
end

-- The next argument, read with a parser module (its `parser` and the `noun`
-- of what it reads): its value and the text it was typed as, or nil when it
-- is absent or faulty (or an earlier one was). An argument runs up to a
-- blank or a punctuation mark: one glued to letters or digits ("12ab") is
-- a word of the wrong kind as a whole.
-- spec: what (its name in messages), required, low and high (the range of
-- a number; `value` picks the number of a parser's record), range (the
-- range as told; default "low to high"), syntax (writes the fault of an
-- argument missing or of a word that is not one, instead of the reader's
-- message), valid (value -> false for a number the argument cannot be) and
-- invalid (cs, typed: writes why).
function Reader:take(kind, spec)
  if self.fault then return nil end
  local text = self.text
  local value, after = kind.parser:match(text)
  if value ~= nil and text:sub(after, after):match('[%w_]') then value = nil end
  if value == nil then
    local word = text:match('^%s*(%S+)')
    if word then
      self.fault = { kind = 'bad', word = word, spec = spec, noun = kind.noun }
    elseif spec.required then
      self.fault = { kind = 'missing', spec = spec }
    end
    self.text = ''
    return nil
  end
  local typed = text:sub(#text:match('^%s*') + 1, after - 1)
  self.text = text:sub(after + 1)
  local number = spec.value and spec.value(value) or value
  if (spec.low and number < spec.low) or (spec.high and number > spec.high) then
    self.fault = { kind = 'range', word = typed, spec = spec }
    return nil
  end
  if spec.valid and not spec.valid(number) then
    self.fault = { kind = 'invalid', word = typed, spec = spec }
    return nil
  end
  return value, typed
end

-- True when the line holds; otherwise writes its first fault and the
-- usage, and gives false.
function Reader:holds(cs, command)
  if not self.fault then
    local rest = self.text:match('^%s*(.-)%s*$')
    if rest ~= '' then self.fault = { kind = 'extra', word = rest } end
  end
  local f = self.fault
  if not f then return true end
  if (f.kind == 'missing' or f.kind == 'bad') and f.spec.syntax then
    f.spec.syntax(cs)
  elseif f.kind == 'missing' then
    cs.red('Error: the %s is missing.\n', f.spec.what)
  elseif f.kind == 'bad' then
    cs.red('Error: "').white('%s', f.word).red('" is not %s.\n', f.noun)
  elseif f.kind == 'invalid' then
    f.spec.invalid(cs, f.word)
  elseif f.kind == 'range' then
    local range = f.spec.range or string.format('%d to %d', f.spec.low or 0, f.spec.high)
    cs.red('Error: %s "', f.spec.what).white('%s', f.word).red('" out of range (%s).\n', range)
  else
    cs.red('Error: too many arguments: "').white('%s', f.word).red('".\n')
  end
  args.usage(cs, command)
  return false
end

-- For a command of no arguments: true when none were given; otherwise the
-- fault and the usage are written.
function args.none(cs, command, text)
  return args.reader(text):holds(cs, command)
end

return args
