-- The terminal: output streams o and e coloured by named colour, and a
-- line editor with history.
--   console.o.yellow('%d bytes\n', n).white('done\n')
-- Escape sequences are written only to terminals. The 256-colour form is
-- used where the terminal has it, else the 16-colour form.
local ffi = require 'ffi'
local C = require 'kel.lib.c'
local kos = require 'kel.os'
local color = require 'kel.color'
require 'kel'
require 'kel.text.util'
require 'kel.buffer'
require 'kel.io.file'
require 'kel.os.process'

local console = {}

local systemName = kos.name
local term = kos.env('TERM') or ''
local major, minor = kos.versionNumbers()
console.colors256 = term:find('256color', 1, true) ~= nil
    or (systemName == 'OSX' and ((major or 0) > 10 or ((major or 0) == 10 and (minor or 0) >= 7)))

-- The nearest entry of the 256-colour palette (its 6x6x6 cube or its greys).
local function index256(c)
    local r, g, b = c:rgb()
    local function level(v) return v < 48 and 0 or v < 115 and 1 or math.floor((v - 35) / 40) end
    local cube = 16 + 36 * level(r) + 6 * level(g) + level(b)
    if r == g and g == b then
        if r < 8 then return 16 end
        if r > 248 then return 231 end
        return 232 + math.floor((r - 8) / 10)
    end
    return cube
end

-- The nearest of the eight basic colours, and whether it is the bright one.
local function index16(c)
    local r, g, b = c:rgb()
    local bright = math.max(r, g, b) > 191
    local function on(v) return v > 95 and 1 or 0 end
    return on(r) + 2 * on(g) + 4 * on(b), bright
end

function console.foreground(c)
    if console.colors256 then return string.format('\27[38;05;%dm', index256(c)) end
    local i, bright = index16(c)
    return string.format('\27[%d;%d;%dm', bright and 1 or 0, 30 + i, 49)
end

function console.background(c)
    if console.colors256 then return string.format('\27[48;05;%dm', index256(c)) end
    local i = index16(c)
    return string.format('\27[%d;%d;%dm', 0, 39, 40 + i)
end

console.reset = '\27[0m'

local function write(fd, text)
    local done = 0
    while done < #text do
        local n = tonumber(C.Write(fd, ffi.cast('const char *', text) + done, #text - done))
        if n <= 0 then return end
        done = done + n
    end
end

-- A stream: indexing with a colour name sets the colour and gives the
-- stream; calling formats and writes in that colour.
local function stream(fd)
    local s = { fd = fd, current = nil }
    return setmetatable(s, {
        __index = function(self, name)
            local make = color.colors[name]
            if not make then return nil end
            rawset(self, 'current', make())
            return self
        end,
        __call = function(self, format, ...)
            local text = string.format(tostring(format), ...)
            if rawget(self, 'current') and C.IsTTY(fd) == 1 then
                text = console.foreground(rawget(self, 'current')) .. text .. console.reset
            end
            write(fd, text)
            return self
        end,
    })
end

console.o = stream(1)
console.e = stream(2)

console.history = {}

-- Leaves the console: the closing words, in cyan.
function console.bye() console.o.cyan('\nGood bye...\n\n') end

local function readPlainLine()
    local parts, buf = {}, ffi.new('char[1]')
    while true do
        if C.Read(0, buf, 1) <= 0 then
            if #parts == 0 then return nil end
            break
        end
        local ch = ffi.string(buf, 1)
        if ch == '\n' then break end
        parts[#parts + 1] = ch
    end
    return table.concat(parts)
end

-- Reads one line with editing and history on a terminal (plain reading
-- otherwise); nil at the end of input or on Ctrl-C / Ctrl-D.
function console.readLine(prompt)
    prompt = prompt or ''
    if C.IsTTY(0) ~= 1 or C.EnableRawMode(0) ~= 0 then
        write(1, prompt)
        return readPlainLine()
    end
    local line, cursor = {}, 0
    local historyAt = #console.history + 1
    local buf = ffi.new('char[1]')
    local function refresh()
        local text = table.concat(line)
        local columns = C.GetColumns()
        write(1, '\r\27[0K' .. prompt .. text:sub(1, math.max(0, columns - #prompt - 1)))
        write(1, string.format('\r\27[%dC', #prompt + cursor))
    end
    local function setLine(text)
        line = {}
        for ch in (text or ''):gmatch('.') do line[#line + 1] = ch end
        cursor = #line
    end
    refresh()
    local result
    while true do
        if C.Read(0, buf, 1) <= 0 then break end
        local b = buf[0]
        if b == 13 or b == 10 then
            result = table.concat(line)
            break
        elseif b == 3 or (b == 4 and #line == 0) then
            break
        elseif b == 127 or b == 8 then
            if cursor > 0 then
                table.remove(line, cursor)
                cursor = cursor - 1
            end
        elseif b == 27 then
            local seq = ffi.new('char[2]')
            if C.Read(0, seq, 2) == 2 and seq[0] == 91 then
                local k = seq[1]
                if k == 65 and historyAt > 1 then
                    historyAt = historyAt - 1
                    setLine(console.history[historyAt])
                elseif k == 66 and historyAt <= #console.history then
                    historyAt = historyAt + 1
                    setLine(console.history[historyAt])
                elseif k == 67 and cursor < #line then
                    cursor = cursor + 1
                elseif k == 68 and cursor > 0 then
                    cursor = cursor - 1
                end
            end
        elseif b >= 32 then
            cursor = cursor + 1
            table.insert(line, cursor, string.char(b))
        end
        refresh()
    end
    C.DisableRawMode()
    write(1, '\n')
    if result and result ~= '' and console.history[#console.history] ~= result then
        console.history[#console.history + 1] = result
    end
    return result
end

-- Clears the screen.
function console.clear() write(1, '\27[H\27[2J') end

return console
