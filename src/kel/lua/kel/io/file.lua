-- Files over the native layer: file objects with read and write events,
-- whole-file operations, directories and the well-known folders. Failures
-- give nil, the framework's message and its code.
local ffi = require 'ffi'
local C = require 'kel.lib.c'
local errors = require 'kel.errors'
local event = require 'kel.event'
local path = require 'kel.io.path'
local kos = require 'kel.os'

local file = {}
local File = { __type = 'kel.io.file' }
File.__index = File

local modes = { r = 1, w = 2, a = 6, ['r+'] = 3, ['w+'] = 3, ['a+'] = 7 }
local chunk = 65536

local function failure(code, detail)
    local text = errors[code] or errors[21]
    if detail then text = text .. detail end
    return nil, text, code
end

-- Opens path with mode "r", "w", "a", "r+", "w+" or "a+" (or the native
-- mode bits).
function file.open(name, mode)
    local bits = type(mode) == 'number' and mode or modes[mode or 'r']
    if not bits then return failure(20) end
    local info = ffi.new('finfo')
    local fd = C.Open(name, bits, info)
    if fd < 0 then return failure(-fd) end
    return setmetatable({ fd = fd, name = name, mode = bits, size = info.size,
        onRead = event.new(), onWrite = event.new() }, File)
end

-- Reads up to n bytes (everything left when n is missing); "" at the end.
function File:read(n)
    if not self.fd then return failure(3) end
    if bit.band(self.mode, 3) == 2 then return failure(6) end
    local parts = {}
    local want = n or math.huge
    local buf = ffi.new('uint8_t[?]', chunk)
    while want > 0 do
        local got = tonumber(C.Read(self.fd, buf, math.min(chunk, want)))
        if got < 0 then return failure(4) end
        if got == 0 then break end
        parts[#parts + 1] = ffi.string(buf, got)
        want = want - got
    end
    local text = table.concat(parts)
    self.onRead(self, text)
    return text
end

function File:write(text)
    if not self.fd then return failure(3) end
    if bit.band(self.mode, 2) == 0 then return failure(7) end
    text = tostring(text)
    local done = 0
    while done < #text do
        local n = tonumber(C.Write(self.fd, ffi.cast('const char *', text) + done, #text - done))
        if n < 0 then return failure(5) end
        done = done + n
    end
    self.onWrite(self, text)
    return done
end

function File:close()
    if not self.fd then return failure(3) end
    local result = C.Close(self.fd)
    self.fd = nil
    if result ~= 0 then return failure(2) end
    return true
end

function file.readAll(name)
    local f, err, code = file.open(name, 'r')
    if not f then return nil, err, code end
    local text, rerr, rcode = f:read()
    f:close()
    return text, rerr, rcode
end

function file.readLines(name)
    local text, err, code = file.readAll(name)
    if not text then return nil, err, code end
    local lines = {}
    for line in text:gmatch('([^\n]*)\n') do lines[#lines + 1] = line end
    local last = text:match('[^\n]+$')
    if last then lines[#lines + 1] = last end
    return lines
end

local function putLines(name, lines, mode)
    local f, err, code = file.open(name, mode)
    if not f then return nil, err, code end
    local ok, werr, wcode = f:write(#lines > 0 and table.concat(lines, '\n') .. '\n' or '')
    f:close()
    if not ok then return nil, werr, wcode end
    return true
end

function file.writeLines(name, lines) return putLines(name, lines, 'w') end

-- Appends lines to a file, creating it when missing.
function file.appendLines(name, lines)
    return putLines(name, lines, file.exist(name) and 'a' or 'w')
end

function file.copy(from, to)
    local text, err, code = file.readAll(from)
    if not text then return nil, err, code end
    local f, werr, wcode = file.open(to, 'w')
    if not f then return failure(wcode, to) end
    local ok = f:write(text)
    f:close()
    if not ok then return failure(10, to) end
    return true
end

function file.exist(name) return C.FileInformation(name, nil) == 0 end

function file.isDir(name)
    local info = ffi.new('finfo')
    return C.FileInformation(name, info) == 0 and info.type == 1
end

function file.size(name)
    local info = ffi.new('finfo')
    if C.FileInformation(name, info) ~= 0 then return failure(1) end
    return info.size
end

-- The entries of a directory (without "." and ".."), each {name, type}
-- with type "dir", "file" or "unknown".
function file.dir(name)
    local d = C.OpenDir(name)
    if d == nil then return failure(8) end
    local entries, entry = {}, ffi.new('dentry')
    while C.ReadDir(d, entry) == 1 do
        local n = ffi.string(entry.name)
        if n ~= '.' and n ~= '..' then
            entries[#entries + 1] = { name = n, type = entry.type == 1 and 'dir' or entry.type == 0 and 'file' or 'unknown' }
        end
    end
    C.CloseDir(d)
    table.sort(entries, function(a, b) return a.name < b.name end)
    return entries
end

-- A native call that gives 0 or a code, as true or the failure.
local function checked(call)
    return function(name)
        local code = call(name)
        if code ~= 0 then return failure(code) end
        return true
    end
end

file.makeDir = checked(function(name) return C.MakeDir(name) end)
file.remove = checked(function(name) return C.Remove(name) end)
file.removeDir = checked(function(name) return C.RemoveDir(name) end)

-- Removes a file, or a directory with everything in it.
function file.removeAll(name)
    if not file.isDir(name) then return file.remove(name) end
    local entries, err, code = file.dir(name)
    if not entries then return nil, err, code end
    local dir = path.validate(name)
    for _, e in ipairs(entries) do
        local ok, rerr, rcode
        if e.type == 'dir' or (e.type == 'unknown' and file.isDir(dir .. e.name)) then
            ok, rerr, rcode = file.removeAll(dir .. e.name)
        else
            ok, rerr, rcode = file.remove(dir .. e.name)
        end
        if not ok then return nil, rerr, rcode end
    end
    return file.removeDir(name)
end

local function owned(p)
    if p == nil then return nil end
    local text = ffi.string(p)
    C.Free(p)
    return text
end

function file.home() return path.validate(kos.env('HOME')) end
function file.working() return path.validate(owned(C.WorkingDir())) end
function file.temp() return path.validate(ffi.string(C.TempDir())) end

-- The program's own path.
function file.executable() return owned(C.ExeDir()) end

-- The folder of the script that calls it, when it came from a file.
function file.scriptDir(level)
    local source = debug.getinfo((level or 1) + 1, 'S').source
    if source:sub(1, 1) ~= '@' then return nil end
    return path.dirName(source:sub(2))
end

return file
