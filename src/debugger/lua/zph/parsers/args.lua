-- The walk over a command's argument string: each argument is read from the
-- start of what is left, and the text is cut two characters after the
-- argument's last character (the one character after an argument, normally
-- the separating blank, is dropped whatever it is); an absent argument drops
-- the first character.
local args = {}

-- (parser, text) -> the value (or nil) and the rest of the text.
function args.take(parser, text)
  local value, after = parser:match(text)
  if value == nil then return nil, text:sub(2) end
  return value, text:sub(after + 1)
end

return args
