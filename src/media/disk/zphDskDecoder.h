// Floppy disks of the +3: DSK and extended DSK (EDSK) images held in memory
// as a plain record of tracks and sectors, the callbacks the floppy
// controller works through, EDSK writing, new disks and the CP/M directory.
//
// DSK image (little-endian): a 256-byte Disk-Info block ("MV - CPC" ...;
// 48 cylinders, 49 sides, 50-51 track size), then cylinders x sides tracks in
// slot order, each exactly track-size bytes: a 256-byte Track-Info block and
// its sectors, every one of the Track-Info's sector size (128 << N).
//
// EDSK image: a Disk-Info block ("EXTENDED" ...; 34 creator; 48 cylinders;
// 49 sides; from 52 one byte per slot: the track's length / 256, 0 for an
// unformatted track), then the present tracks, each a Track-Info block and
// its sectors of their stored lengths.
//
// Track-Info block: "Track-Info\r\n", 16 cylinder, 17 side, 20 N, 21 sector
// count, 22 GAP#3, 23 filler, from 24 eight bytes per sector (C, H, R, N, ST1,
// ST2, stored length); room for 29 sectors.
//
// Reading is bounded by the file and by each track's own length: an image
// whose header or any track does not add up (more than 204 slots, sides other
// than 1 or 2, more than 29 sectors, sector data past its track or past the
// end of the file) loads as a disk without tracks. Size codes are used up to
// N = 8 (32 KB) when sizes are computed.
//
// A sector whose ST1 and ST2 are both 0x20 (data error) reads differently on
// each find, from a scratch copy: the stored data never changes. Every find
// reports the bytes usable at the data it returns (foundLength), so that the
// controller bounds its transfers by what is stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/file/zphFileIO.h"

struct zphDskSectorInfoS {
    uint8_t track;   // C
    uint8_t side;    // H
    uint8_t sID;     // R
    uint8_t sSize;   // N
    uint8_t st1;
    uint8_t st2;
    uint16_t rsize;  // bytes stored
    uint8_t *data;
};

struct zphDskTrackS {
    char sig[16];
    uint8_t trackN;
    uint8_t sideN;
    uint16_t unused1;
    uint8_t sectorSize;
    uint8_t nsector;
    uint8_t gap3;
    uint8_t filler;
    zphDskSectorInfoS **sectors;
};

struct zphDskS;

using zphDskSeek = uint8_t *(*)(zphDskS *disk, uint8_t side, uint8_t cylinder, uint8_t H,
                                uint8_t C, uint8_t R, uint8_t N, zphDskSectorInfoS **sector);
using zphDskFirstSector = zphDskSectorInfoS *(*)(zphDskS *disk, uint8_t cylinder, uint8_t side);
using zphDskFormatTrack = zphDskTrackS *(*)(zphDskS *disk, uint8_t cylinder, uint8_t side, uint8_t N,
                                            uint8_t count, uint8_t gap3, uint8_t filler);
using zphDskFormatSector = void (*)(zphDskS *disk, zphDskTrackS *track, uint8_t index, uint8_t C,
                                    uint8_t H, uint8_t R, uint8_t N);
using zphDskCheckTrack = bool (*)(zphDskS *disk, uint8_t cylinder);

struct zphDskS {
    uint8_t tracksN;
    uint8_t sidesN;
    uint16_t sizeOfTrack;
    zphDskTrackS **tracks;
    zphDskSeek seek;
    zphDskFirstSector first;
    zphDskFormatTrack ftrack;
    zphDskFormatSector fsector;
    zphDskCheckTrack chtrack;
    uint32_t type;
    bool writeProtect;
    uint8_t dirty;
    // Bytes usable at the data the last successful seek returned.
    uint16_t foundLength;
    // Reads of data-error sectors so far; the n-th read differs by n.
    uint8_t crcReads;
    // Scratch copy a data-error sector is read from (kZphDskMaxSector bytes).
    uint8_t *scratch;
};

constexpr unsigned kZphDskMaxSlots = 204;        // size bytes 52 to 255
constexpr unsigned kZphDskMaxSectors = 29;       // entries in one Track-Info block
constexpr unsigned kZphDskMaxSizeCode = 8;
constexpr unsigned kZphDskMaxSector = 128u << kZphDskMaxSizeCode;

// Bytes of a sector of size code N (N above 8 counts as 8).
inline unsigned zphDskSectorBytes(unsigned N) {
    return 128u << (N > kZphDskMaxSizeCode ? kZphDskMaxSizeCode : N);
}

// The callbacks; each takes the disk record first.
uint8_t *seekEDsk(zphDskS *disk, uint8_t side, uint8_t cylinder, uint8_t H, uint8_t C, uint8_t R,
                  uint8_t N, zphDskSectorInfoS **sector);
zphDskSectorInfoS *firstSector(zphDskS *disk, uint8_t cylinder, uint8_t side);
zphDskTrackS *formatTrack(zphDskS *disk, uint8_t cylinder, uint8_t side, uint8_t N, uint8_t count,
                          uint8_t gap3, uint8_t filler);
void formatSector(zphDskS *disk, zphDskTrackS *track, uint8_t index, uint8_t C, uint8_t H, uint8_t R,
                  uint8_t N);
bool checkTrack(zphDskS *disk, uint8_t cylinder);

// One row of the CP/M directory listing.
struct zphDskDirEntry {
    std::string filename;   // "NAME.EXT", "3:NAME.EXT", or a closing row's title
    int user = 0;
    bool hasSize = false;   // false on the "-----------" row
    int size = 0;           // kilobytes
};

using zphDskDirectory = std::vector<zphDskDirEntry>;

class zphDskDecoder {
public:
    zphDskDecoder();
    ~zphDskDecoder();
    zphDskDecoder(const zphDskDecoder &) = delete;
    zphDskDecoder &operator=(const zphDskDecoder &) = delete;

    // Reads the image at path (write-protected). A file that cannot be read,
    // or is not a whole DSK or EDSK image, gives a disk without tracks, and
    // loadError says why.
    static std::unique_ptr<zphDskDecoder> loadDisk(const std::string &path);
    // New unformatted disks (44 x 1 and 84 x 2), written at once. Null when
    // the file cannot be written.
    static std::unique_ptr<zphDskDecoder> new40Track(const std::string &path);
    static std::unique_ptr<zphDskDecoder> new80Track(const std::string &path);

    // False (no tracks, loadError saying why) when the bytes are not a whole image.
    bool parseFile(std::span<const uint8_t> bytes);
    // Writes the whole disk as EDSK to path, atomically. False (the file as it
    // was, saveError saying why) when it cannot be written (a read-only file
    // is never replaced) or the disk cannot be described as EDSK. Only the
    // file read (or last written) is replaced: when the path names another
    // file by now, or another program changed the file, nothing is written
    // and fileChanged() is true; the disk in memory stays as it is.
    bool saveEDsk();
    // Whether the last save was refused because the file changed on disk.
    bool fileChanged() const { return fileChanged_; }
    // What the last load found wrong, and why the last save failed; empty
    // when they succeeded.
    const std::string &loadError() const { return loadError_; }
    const std::string &saveError() const { return saveError_; }
    // Write protection as asked, but always on for an image whose file its
    // owner may not write.
    void setWriteProtected(bool writeProtected);
    bool fileReadOnly() const { return fileReadOnly_; }
    // The EDSK image of the disk; false when a track cannot be described.
    bool encodeEDsk(std::vector<uint8_t> &out) const;

    zphDskS *handle() { return &disk_; }
    const std::string &path() const { return path_; }
    // A new file for the disk (saving it elsewhere): written whatever is
    // there by then, and from then on only while it stays the file written.
    void setPath(const std::string &path) {
        path_ = path;
        identity_.reset();
        fileChanged_ = false;
    }

    // The track's EDSK size-table entry (may exceed 255: not writable).
    static unsigned measureTrack(const zphDskTrackS *track);
    static void saveTrack(const zphDskTrackS *track, std::vector<uint8_t> &data);

    // The seven layouts; each saves the disk. False when the save failed.
    bool formatStandard();
    bool formatCpcSystem();
    bool formatCpcData();
    bool formatIbm();
    bool formatXCf2();
    bool formatStandard80();
    bool formatXCf2dd();
    // Tags 1 to 7 in the order above; any other tag does nothing.
    bool formatWithTag(int tag);

    void parseDirectory();
    std::shared_ptr<const zphDskDirectory> dirEntries() const { return dirEntries_.load(); }

private:
    void clear();
    void install();
    bool format40(uint8_t firstId, uint8_t count, const uint8_t *spec);
    bool format80(uint8_t count, const uint8_t *spec);
    int extractDirectory(uint8_t cylinder, uint8_t head, unsigned sectors, uint8_t first, int sizeBlock,
                         int widthBlock, zphDskDirectory &rows) const;
    static void addTotalSize(int used, int maxSize, zphDskDirectory &rows);

    zphDskS disk_{};
    std::string path_;
    std::string loadError_, saveError_;
    bool fileReadOnly_ = false;
    bool fileChanged_ = false;
    // The file read or last written at path_; none for a file not yet made.
    std::optional<zphFileIdentity> identity_;
    std::atomic<std::shared_ptr<const zphDskDirectory>> dirEntries_;
};
