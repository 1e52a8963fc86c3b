-- Paths as texts: the file name, the directory, the extension.
ffi = require 'ffi'
bit = require 'bit'

local re = require 'kel.text.re'

local grammars = {
    filename = re.compile [[ ([^/]* '/')* { [^/]* } !. ]],
    dirName = re.compile [[ { ([^/]* '/')* } ]],
    ext = re.compile [[ ([^.]* '.')+ { [^./]* } !. ]],
    stem = re.compile [[ { (!('.' [^./]* !.) .)* } ]],
}

local path = {}

local function nonEmpty(s)
    if s == nil or s == '' then return nil end
    return s
end

-- The part after the last "/"; nil when there is none.
function path.filename(p)
    if type(p) ~= 'string' then return nil end
    return nonEmpty(grammars.filename:match(p))
end

-- The part up to and with the last "/"; nil when there is no "/".
function path.dirName(p)
    if type(p) ~= 'string' then return nil end
    return nonEmpty(grammars.dirName:match(p))
end

-- A directory path with its trailing "/".
function path.validate(p)
    if p == nil or p == '' then return p end
    if p:sub(-1) ~= '/' then return p .. '/' end
    return p
end

-- The file name's extension without its dot; nil when it has none.
function path.ext(p)
    local name = path.filename(p)
    if not name then return nil end
    return nonEmpty(grammars.ext:match(name))
end

-- The path with its extension replaced by (or, without one, given) ext.
function path.replaceExt(p, ext)
    local dir, name = path.dirName(p) or '', path.filename(p)
    if not name then return nil end
    local stem = path.ext(p) and grammars.stem:match(name) or name
    return dir .. stem .. '.' .. ext
end

return path
