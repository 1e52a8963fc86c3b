-- Kestrel's small helpers. Loading the framework also makes every string
-- callable (kel.string).
require 'kel.string'

local kel = {}

-- true and the position of the first other argument equal to v; false when
-- none is; with no other arguments, true only for a nil v.
function kel.eqAny(v, ...)
    local n = select('#', ...)
    if n == 0 then return v == nil end
    for i = 1, n do
        if select(i, ...) == v then return true, i end
    end
    return false
end

-- true when every other argument equals v.
function kel.eqAll(v, ...)
    for i = 1, select('#', ...) do
        if select(i, ...) ~= v then return false end
    end
    return true
end

-- A table's or user datum's __type field, else the basic type.
function kel.typeof(v)
    local t = type(v)
    if t == 'table' or t == 'userdata' then
        local ok, declared = pcall(function() return v.__type end)
        if ok and declared ~= nil then return declared end
    end
    return t
end

local function best(t, value, better)
    local found
    for _, entry in pairs(t) do
        local key = entry[1]
        if better(key, value) and (found == nil or better(found[1], key)) then found = entry end
    end
    return found
end

-- The entry of t whose first element is the nearest at or below value.
function kel.bestLess(t, value)
    return best(t, value, function(a, b) return a <= b end)
end

-- The entry of t whose first element is the nearest at or above value.
function kel.bestGreater(t, value)
    return best(t, value, function(a, b) return a >= b end)
end

-- Calls f, or each function of the list f, with the values; gives back the
-- results (for a list, the first result of each, in order).
function kel.dispatch(f, ...)
    if type(f) == 'function' then return f(...) end
    local results = {}
    for i, fn in ipairs(f or {}) do results[i] = fn(...) end
    return unpack(results, 1, #f)
end

return kel
