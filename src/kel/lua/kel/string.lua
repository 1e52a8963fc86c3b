-- Callable strings: every string is callable with 0-based positions and
-- indexable by 0-based character position, and gains a few methods.
--   ('4000 2')(5) == '2'; ('abc')() == 'bc'; ('abc')[1] == 'b'
local utf = require 'kel.utf'

local sub, find = string.sub, string.find

local methods = {}

-- The character at 0-based position i (negative from the end), nil outside.
function methods.charAt(s, i)
    local at = i >= 0 and i + 1 or #s + i + 1
    if at < 1 or at > #s then return nil end
    return sub(s, at, at)
end

function methods.begins(s, prefix) return sub(s, 1, #prefix) == prefix end

function methods.ends(s, suffix) return suffix == '' or sub(s, -#suffix) == suffix end

-- true when s contains any of the given texts.
function methods.contains(s, ...)
    for i = 1, select('#', ...) do
        if find(s, select(i, ...), 1, true) then return true end
    end
    return false
end

-- true when s contains every one of the given texts.
function methods.containsAll(s, ...)
    for i = 1, select('#', ...) do
        if not find(s, select(i, ...), 1, true) then return false end
    end
    return true
end

-- The pieces between the separators (a plain text, one blank by default);
-- empty pieces are kept.
function methods.split(s, separator)
    separator = separator or ' '
    local pieces, from = {}, 1
    if separator == '' then
        for i = 1, #s do pieces[i] = sub(s, i, i) end
        return pieces
    end
    while true do
        local a, b = find(s, separator, from, true)
        if not a then break end
        pieces[#pieces + 1] = sub(s, from, a - 1)
        from = b + 1
    end
    pieces[#pieces + 1] = sub(s, from)
    return pieces
end

function methods.trimStart(s) return (s:gsub('^%s+', '')) end
function methods.trimEnd(s) return (s:gsub('%s+$', '')) end
function methods.trim(s) return methods.trimEnd(methods.trimStart(s)) end

function methods.toUpper(s) return utf.toUpper(s) end
function methods.toLower(s) return utf.toLower(s) end
function methods.capitalize(s) return utf.capitalize(s) end

-- Every occurrence of the plain text old replaced by new.
function methods.replace(s, old, new)
    if old == '' then return s end
    local parts, from = {}, 1
    while true do
        local a, b = find(s, old, from, true)
        if not a then break end
        parts[#parts + 1] = sub(s, from, a - 1)
        parts[#parts + 1] = new
        from = b + 1
    end
    parts[#parts + 1] = sub(s, from)
    return table.concat(parts)
end

local mt = getmetatable('')

-- s(i): the text from 0-based position i (1 when missing; negative keeps
-- the last -i characters); s(i, j): ending before 0-based j.
mt.__call = function(s, i, j)
    i = i or 1
    local from = i >= 0 and i + 1 or i
    if j == nil then return sub(s, from) end
    return sub(s, from, j >= 0 and j or j - 1)
end

mt.__index = function(s, k)
    if type(k) == 'number' then return methods.charAt(s, k) end
    local m = methods[k]
    if m ~= nil then return m end
    return string[k]
end

return methods
