-- Lists: values in order, with adding, inserting, removing and searching.
local list = {}
local List = { __type = 'kel.collections.list' }
List.__index = List

function list.new(values)
    local l = setmetatable({ items = {}, count = 0 }, List)
    for _, v in ipairs(values or {}) do l:add(v) end
    return l
end

function List:add(v)
    self.count = self.count + 1
    self.items[self.count] = v
    return self
end

-- Inserts v before 1-based position i.
function List:insert(i, v)
    if i < 1 or i > self.count + 1 then error('Index error', 2) end
    table.insert(self.items, i, v)
    self.count = self.count + 1
    return self
end

function List:get(i) return self.items[i] end

-- Removes and gives back the value at position i (the last by default).
function List:remove(i)
    i = i or self.count
    if i < 1 or i > self.count then return nil end
    self.count = self.count - 1
    return table.remove(self.items, i)
end

-- Removes the first value equal to v; true when there was one.
function List:removeValue(v)
    local i = self:indexOf(v)
    if i then self:remove(i) end
    return i ~= nil
end

function List:indexOf(v)
    for i = 1, self.count do
        if self.items[i] == v then return i end
    end
    return nil
end

function List:size() return self.count end
List.__len = List.size

function List:clear()
    self.items, self.count = {}, 0
    return self
end

-- Iterates: for i, v in l:each() do ... end
function List:each()
    local i = 0
    return function()
        i = i + 1
        if i <= self.count then return i, self.items[i] end
    end
end

function List:toTable()
    local t = {}
    for i = 1, self.count do t[i] = self.items[i] end
    return t
end

return list
