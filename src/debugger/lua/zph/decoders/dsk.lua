-- The disk record of the console's disks as the scripts read it, and the host
-- functions that load, release and complete them.
local ffi = require('ffi')
local bit = require('bit')

ffi.cdef [[
typedef struct zphDskSectorInfoS {
  uint8_t track, side, sID, sSize, st1, st2;
  uint16_t rsize;
  uint8_t *data;
} zphDskSectorInfoS;
typedef struct zphDskTrackS {
  char sig[16];
  uint8_t trackN, sideN;
  uint16_t unused1;
  uint8_t sectorSize, nsector, gap3, filler;
  zphDskSectorInfoS **sectors;
} zphDskTrackS;
typedef struct zphDskS zphDskS;
typedef uint8_t *(*zphDskSeek)(zphDskS *disk, uint8_t side, uint8_t cylinder, uint8_t H, uint8_t C, uint8_t R,
                               uint8_t N, zphDskSectorInfoS **sector);
typedef zphDskSectorInfoS *(*zphDskFirstSector)(zphDskS *disk, uint8_t cylinder, uint8_t side);
typedef zphDskTrackS *(*zphDskFormatTrack)(zphDskS *disk, uint8_t cylinder, uint8_t side, uint8_t N,
                                           uint8_t count, uint8_t gap3, uint8_t filler);
typedef void (*zphDskFormatSector)(zphDskS *disk, zphDskTrackS *track, uint8_t index, uint8_t C, uint8_t H,
                                   uint8_t R, uint8_t N);
struct zphDskS {
  uint8_t tracksN, sidesN;
  uint16_t sizeOfTrack;
  zphDskTrackS **tracks;
  zphDskSeek seek;
  zphDskFirstSector first;
  zphDskFormatTrack ftrack;
  zphDskFormatSector fsector;
};
zphDskS *zphCommandAddDisc(void *dispatcher, const char *path);
void zphCommandRemoveDisk(void *dispatcher, zphDskS *disk);
int zphCommandFillSector(void *dispatcher, zphDskS *disk, zphDskSectorInfoS *sector);
]]

local args = require('zph.parsers.args')
local id = require('zph.parsers.id')

local dsk = { C = ffi.C }

-- Sizes from size codes, the codes above 8 counting as 8 (32 KB), as the
-- disk reader counts them.
function dsk.sectorBytes(code)
  return bit.lshift(128, code > 8 and 8 or code)
end

-- The track record at index i, or nil for an unformatted track.
function dsk.track(disk, i)
  local t = disk.tracks ~= nil and disk.tracks[i] or nil
  if t == nil then return nil end
  return t
end

-- The sectors of a track that exist, in order.
function dsk.sectors(track)
  local list = {}
  if track.sectors == nil then return list end
  for i = 0, track.nsector - 1 do
    local s = track.sectors[i]
    if s ~= nil then list[#list + 1] = s end
  end
  return list
end

-- A disk command's slot name (and sectorData's track and sector) missing,
-- or not one, is a syntax error.
function dsk.syntaxError(cs) cs.red('Error: Sintax Error.\n') end
dsk.slotSpec = { what = 'slot', required = true, syntax = dsk.syntaxError }

-- The slot name that is a disk command's whole argument, or nil after the
-- fault and the command's usage are written.
function dsk.slotOf(cs, command, text)
  local a = args.reader(text)
  local slot = a:take(id, dsk.slotSpec)
  if a:holds(cs, command) then return slot end
end

-- The entry of a slot, after writing the message for an unknown slot.
function dsk.slot(cs, name)
  local entry = diskCache[name]
  if not entry then cs.red('Error: Disk "').white('%s', name).red('" not found.\n') end
  return entry
end

return dsk
