-- The system: its name and architecture (the FFI's), environment and version.
local ffi = require 'ffi'
local C = require 'kel.lib.c'

local os = { name = ffi.os, arch = ffi.arch }

function os.env(name)
    local value = C.Env(name)
    if value == nil then return nil end
    return ffi.string(value)
end

-- The version text, "osx major.minor.patch".
function os.version() return ffi.string(C.OsVersion()) end

-- The version's numbers.
function os.versionNumbers()
    local major, minor, patch = os.version():match('(%d+)%.(%d+)%.(%d+)')
    return tonumber(major), tonumber(minor), tonumber(patch)
end

return os
