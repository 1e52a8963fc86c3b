-- Events: lists of handlers that are called together.
--   local changed = event.new(); changed:add(f); changed(value)
local list = require 'kel.collections.list'

local event = {}
local Event = { __type = 'kel.event' }
Event.__index = Event

function event.new() return setmetatable({ handlers = list.new() }, Event) end

function Event:add(handler)
    self.handlers:add(handler)
    return handler
end

function Event:remove(handler) return self.handlers:removeValue(handler) end

function Event:count() return self.handlers:size() end

-- Calls every handler with the values, in the order they were added.
function Event:fire(...)
    for _, handler in ipairs(self.handlers:toTable()) do handler(...) end
end

Event.__call = Event.fire

return event
