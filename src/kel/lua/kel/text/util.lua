-- Text helpers.
local util = {}

-- The engine's string formatting, with a format that is not text turned
-- into text first.
function util.format(format, ...)
    if type(format) ~= 'string' then format = tostring(format) end
    return string.format(format, ...)
end

-- The number that a text of hex digits (either case) spells; nil for any
-- other character or an empty text.
function util.hexValue(text)
    if type(text) ~= 'string' or not text:find('^%x+$') then return nil end
    return tonumber(text, 16)
end

return util
