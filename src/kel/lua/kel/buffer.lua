-- Byte buffers of a fixed capacity, with concatenation and copying.
--   local b = buffer.new(16); b:append('abc'); b:copy(0, 2):toString() == 'ab'
local ffi = require 'ffi'

local buffer = {}
local Buffer = { __type = 'kel.buffer.buffer' }
Buffer.__index = Buffer

-- A buffer of capacity bytes, or holding a text (capacity its length).
function buffer.new(capacity, text)
    if type(capacity) == 'string' then capacity, text = #capacity, capacity end
    capacity = math.max(0, math.floor(capacity or 0))
    local b = setmetatable({ data = ffi.new('uint8_t[?]', math.max(capacity, 1)), capacity = capacity, length = 0 },
        Buffer)
    if text then b:append(text) end
    return b
end

function buffer.isBuffer(v) return getmetatable(v) == Buffer end

function Buffer:size() return self.length end
Buffer.__len = Buffer.size

-- The byte at 0-based position i.
function Buffer:get(i)
    if i < 0 or i >= self.length then error('Overflow!', 2) end
    return self.data[i]
end

function Buffer:set(i, value)
    if i < 0 or i >= self.length then error('Overflow!', 2) end
    self.data[i] = value
end

-- Appends a text or another buffer's bytes.
function Buffer:append(v)
    local n, from
    if buffer.isBuffer(v) then n, from = v.length, v.data else n, from = #v, v end
    if self.length + n > self.capacity then error('Overflow!', 2) end
    ffi.copy(self.data + self.length, from, n)
    self.length = self.length + n
    return self
end

-- A new buffer with the bytes from 0-based start up to (not with) finish.
function Buffer:copy(start, finish)
    start, finish = start or 0, finish or self.length
    if start > finish then error('Start > End', 2) end
    if start < 0 or finish > self.length then error('Overflow!', 2) end
    local b = buffer.new(finish - start)
    ffi.copy(b.data, self.data + start, finish - start)
    b.length = finish - start
    return b
end

function Buffer:toString() return ffi.string(self.data, self.length) end
Buffer.__tostring = Buffer.toString

function Buffer.__concat(a, b)
    if not buffer.isBuffer(a) then a = buffer.new(tostring(a)) end
    if not buffer.isBuffer(b) then b = buffer.new(tostring(b)) end
    return buffer.new(a.length + b.length):append(a):append(b)
end

function Buffer.__eq(a, b) return a.length == b.length and a:toString() == b:toString() end

return buffer
