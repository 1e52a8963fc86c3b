-- Processes: exec with a search of PATH, fork, wait, pipes and delegation.
-- A forked child that runs scripts (delegate) is only safe in a program
-- with no other threads; otherwise exec or exit at once.
local ffi = require 'ffi'
local C = require 'kel.lib.c'
local errors = require 'kel.errors'
local kos = require 'kel.os'

local process = {}

local function isProgram(path)
    local info = ffi.new('finfo')
    return C.FileInformation(path, info) == 0 and info.type == 0
end

-- The program's path: as given when it holds a "/", else the first match
-- in the folders of PATH.
function process.which(name)
    if name:find('/', 1, true) then return name end
    for dir in (kos.env('PATH') or '/usr/bin:/bin'):gmatch('[^:]+') do
        local candidate = dir .. '/' .. name
        if isProgram(candidate) then return candidate end
    end
    return nil
end

-- Replaces the process with the program; returns only on failure, with
-- the message and the code.
function process.exec(name, ...)
    local path = process.which(name)
    if not path then return nil, errors[19], 19 end
    local args = {}
    for i = 1, select('#', ...) do args[i] = tostring((select(i, ...))) end
    local n = #args
    local code = -C.Exec(path, unpack(args, 1, n + 1))  -- the nil past the end is the closing NULL
    return nil, errors[code] or errors[21], code
end

function process.fork() return C.Fork() end

-- The child's exit status, or minus the signal that ended it.
function process.wait(pid) return C.Wait(pid) end

-- A pipe's reading and writing descriptors.
function process.pipe()
    local fds = ffi.new('int[2]')
    if C.Pipe(fds) ~= 0 then return nil end
    return fds[0], fds[1]
end

function process.exit(status) C.Exit(status or 0) end

-- Runs f in a child process, which exits with f's number (0 otherwise);
-- gives back the child's process id.
function process.delegate(f, ...)
    local pid = C.Fork()
    if pid == 0 then
        local ok, status = pcall(f, ...)
        C.Exit(ok and (tonumber(status) or 0) or 1)
    end
    return pid
end

return process
