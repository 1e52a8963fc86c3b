#include "media/disk/zphDskDecoder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "media/file/zphFileIO.h"

namespace {

const char kDskSig[] = "MV - CPC";
const char kEdskSig[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";   // 34 bytes
const char kTrackSig[] = "Track-Info\r\n";

// Picks the copy of a weak sector; shared by all disks.
std::atomic<uint32_t> weakCounter{0};

unsigned slotsOf(const zphDskS *disk) { return unsigned(disk->tracksN) * disk->sidesN; }

int slotOf(const zphDskS *disk, unsigned cylinder, unsigned side) {
    unsigned slot = disk->sidesN == 1 ? cylinder : cylinder * 2 + side;
    if (disk->sidesN == 1 && side != 0) return -1;
    return slot < slotsOf(disk) ? int(slot) : -1;
}

void freeTrack(zphDskTrackS *track) {
    if (!track) return;
    for (unsigned i = 0; i < track->nsector; ++i) {
        if (track->sectors[i]) delete[] track->sectors[i]->data;
        delete track->sectors[i];
    }
    delete[] track->sectors;
    delete track;
}

// The sector of the track with C, H, R and an N at least the asked one.
zphDskSectorInfoS *findInTrack(const zphDskS *disk, unsigned side, unsigned cylinder, uint8_t H, uint8_t C,
                               uint8_t R, uint8_t N) {
    int slot = slotOf(disk, cylinder, side);
    if (slot < 0 || !disk->tracks) return nullptr;
    zphDskTrackS *track = disk->tracks[slot];
    if (!track || !track->sectors) return nullptr;
    for (unsigned i = 0; i < track->nsector; ++i) {
        zphDskSectorInfoS *s = track->sectors[i];
        if (s && s->track == C && s->side == H && s->sID == R && s->sSize >= N) return s;
    }
    return nullptr;
}

uint16_t rd16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace

uint8_t *seekEDsk(zphDskS *disk, uint8_t side, uint8_t cylinder, uint8_t H, uint8_t C, uint8_t R, uint8_t N,
                  zphDskSectorInfoS **sector) {
    zphDskSectorInfoS *s = findInTrack(disk, side, cylinder, H, C, R, N);
    if (!s) return nullptr;
    if (sector) *sector = s;
    unsigned size = zphDskSectorBytes(s->sSize);
    if (s->rsize > size && s->rsize % size == 0) {
        unsigned copies = s->rsize / size;
        unsigned copy = weakCounter.fetch_add(1) % copies;
        disk->foundLength = uint16_t(size);
        return s->data + copy * size;
    }
    disk->foundLength = s->rsize;
    if (s->st1 == 0x20 && s->st2 == 0x20 && s->rsize == size && size > 0 && disk->scratch) {
        // A data error reads differently each time; the stored bytes stay.
        std::memcpy(disk->scratch, s->data, size);
        disk->crcReads = uint8_t(disk->crcReads + 1);
        disk->scratch[size - 1] = uint8_t(disk->scratch[size - 1] - disk->crcReads);
        return disk->scratch;
    }
    return s->data;
}

zphDskSectorInfoS *firstSector(zphDskS *disk, uint8_t cylinder, uint8_t side) {
    int slot = slotOf(disk, cylinder, side);
    if (slot < 0 || !disk->tracks) return nullptr;
    zphDskTrackS *track = disk->tracks[slot];
    if (!track || track->nsector == 0 || !track->sectors) return nullptr;
    return track->sectors[0];
}

bool checkTrack(zphDskS *disk, uint8_t cylinder) {
    unsigned c = disk->sidesN != 1 ? unsigned(cylinder) * 2 : cylinder;
    return c < slotsOf(disk);
}

zphDskTrackS *formatTrack(zphDskS *disk, uint8_t cylinder, uint8_t side, uint8_t N, uint8_t count,
                          uint8_t gap3, uint8_t filler) {
    int slot = slotOf(disk, cylinder, side);
    if (slot < 0 || !disk->tracks) return nullptr;
    freeTrack(disk->tracks[slot]);
    auto *track = new zphDskTrackS{};
    std::memcpy(track->sig, kTrackSig, 12);
    track->trackN = cylinder;
    track->sideN = side;
    track->sectorSize = N;
    // One Track-Info block describes at most 29 sectors.
    track->nsector = uint8_t(std::min<unsigned>(count, kZphDskMaxSectors));
    track->gap3 = gap3;
    track->filler = filler;
    track->sectors = new zphDskSectorInfoS *[track->nsector ? track->nsector : 1]();
    disk->tracks[slot] = track;
    return track;
}

void formatSector(zphDskS *, zphDskTrackS *track, uint8_t index, uint8_t C, uint8_t H, uint8_t R, uint8_t N) {
    if (!track || index >= track->nsector) return;
    if (track->sectors[index]) {
        delete[] track->sectors[index]->data;
        delete track->sectors[index];
    }
    auto *s = new zphDskSectorInfoS{};
    s->track = C;
    s->side = H;
    s->sID = R;
    s->sSize = N;
    s->rsize = uint16_t(zphDskSectorBytes(N));
    s->data = new uint8_t[s->rsize];
    std::memset(s->data, track->filler, s->rsize);
    track->sectors[index] = s;
}

zphDskDecoder::zphDskDecoder() : dirEntries_(std::make_shared<const zphDskDirectory>()) {
    disk_.scratch = new uint8_t[kZphDskMaxSector];
    install();
}

zphDskDecoder::~zphDskDecoder() {
    clear();
    delete[] disk_.scratch;
}

void zphDskDecoder::install() {
    disk_.seek = seekEDsk;
    disk_.first = firstSector;
    disk_.ftrack = formatTrack;
    disk_.fsector = formatSector;
    disk_.chtrack = checkTrack;
}

void zphDskDecoder::clear() {
    if (disk_.tracks) {
        for (unsigned i = 0; i < slotsOf(&disk_); ++i) freeTrack(disk_.tracks[i]);
        delete[] disk_.tracks;
    }
    disk_.tracks = nullptr;
    disk_.tracksN = 0;
    disk_.sidesN = 1;
    disk_.sizeOfTrack = 0;
}

std::unique_ptr<zphDskDecoder> zphDskDecoder::loadDisk(const std::string &path) {
    auto decoder = std::make_unique<zphDskDecoder>();
    decoder->path_ = path;
    std::vector<uint8_t> bytes;
    std::string error;
    zphFileIdentity identity;
    if (zphReadFile(path, bytes, kZphDiskFileLimit, error, &identity)) {
        decoder->identity_ = identity;
        decoder->parseFile(bytes);
        decoder->fileReadOnly_ = zphFileIsReadOnly(path);
    } else {
        decoder->parseFile({});
        decoder->loadError_ = error;
    }
    decoder->disk_.writeProtect = true;
    return decoder;
}

void zphDskDecoder::setWriteProtected(bool writeProtected) {
    disk_.writeProtect = writeProtected || fileReadOnly_;
}

bool zphDskDecoder::parseFile(std::span<const uint8_t> bytes) {
    clear();
    disk_.type = 0;
    dirEntries_.store(std::make_shared<const zphDskDirectory>());
    auto refuse = [this](const char *reason) {
        loadError_ = reason;
        return false;
    };
    if (bytes.empty()) return refuse("the file is empty");
    bool dsk = bytes.size() >= 8 && std::memcmp(bytes.data(), kDskSig, 8) == 0;
    bool edsk = bytes.size() >= 8 && std::memcmp(bytes.data(), kEdskSig, 8) == 0;
    if (!dsk && !edsk) return refuse("not a disk image: it begins with neither \"MV - CPC\" nor \"EXTENDED\"");
    if (bytes.size() < 256) return refuse("the file ends inside its Disk-Info block");
    uint8_t tracksN = bytes[48], sidesN = bytes[49];
    uint16_t sizeOfTrack = dsk ? rd16(&bytes[50]) : 0;
    unsigned slots = unsigned(tracksN) * sidesN;
    if ((sidesN != 1 && sidesN != 2) || slots > kZphDskMaxSlots)
        return refuse("the image has a number of sides or tracks no disk has");

    // The file must hold every track it announces.
    uint64_t needed = 256;
    for (unsigned slot = 0; slot < slots; ++slot) needed += dsk ? sizeOfTrack : size_t(bytes[52 + slot]) * 256;
    if (needed > bytes.size()) return refuse("the file ends before the last of its tracks");

    std::vector<zphDskTrackS *> tracks(slots, nullptr);
    auto fail = [&tracks, &refuse](const char *reason) {
        for (auto *t : tracks) freeTrack(t);
        return refuse(reason);
    };
    size_t at = 256;
    for (unsigned slot = 0; slot < slots; ++slot) {
        size_t length = dsk ? sizeOfTrack : size_t(bytes[52 + slot]) * 256;
        if (length == 0 && !dsk) continue;
        if (length < 256 || length > bytes.size() - at) return fail("a track is shorter than its Track-Info block");
        const uint8_t *info = &bytes[at];
        if (std::memcmp(info, "Track-Info", 10) != 0) return fail("a track does not begin with \"Track-Info\"");
        if (info[21] > kZphDskMaxSectors) return fail("a track has more sectors than its Track-Info block holds");
        auto *track = new zphDskTrackS{};
        tracks[slot] = track;
        std::memcpy(track, info, 24);
        track->sectors = new zphDskSectorInfoS *[track->nsector ? track->nsector : 1]();
        size_t data = at + 256, end = at + length;
        for (unsigned i = 0; i < track->nsector; ++i) {
            auto *s = new zphDskSectorInfoS{};
            track->sectors[i] = s;
            std::memcpy(s, info + 24 + 8 * i, 8);
            // A DSK's sectors all have the track's size; EDSK ones their stored length.
            s->rsize = dsk ? uint16_t(zphDskSectorBytes(track->sectorSize)) : rd16(info + 24 + 8 * i + 6);
            if (s->rsize > end - data) return fail("a track's sectors run past the end of the track");
            s->data = new uint8_t[s->rsize ? s->rsize : 1];
            std::memcpy(s->data, &bytes[data], s->rsize);
            data += s->rsize;
        }
        at = end;
    }
    disk_.tracksN = tracksN;
    disk_.sidesN = sidesN;
    disk_.sizeOfTrack = sizeOfTrack;
    disk_.type = dsk ? 0 : 1;
    disk_.tracks = new zphDskTrackS *[slots ? slots : 1]();
    std::copy(tracks.begin(), tracks.end(), disk_.tracks);
    parseDirectory();
    loadError_.clear();
    return true;
}

unsigned zphDskDecoder::measureTrack(const zphDskTrackS *track) {
    if (!track) return 0;
    if (track->nsector == 0) return 1;
    unsigned total = 256;
    for (unsigned i = 0; i < track->nsector; ++i)
        if (track->sectors[i]) total += track->sectors[i]->rsize;
    return (total + 255) / 256;
}

void zphDskDecoder::saveTrack(const zphDskTrackS *track, std::vector<uint8_t> &data) {
    if (!track) return;
    size_t start = data.size();
    data.resize(start + 256, 0);
    uint8_t *info = &data[start];
    std::memcpy(info, kTrackSig, 12);
    info[16] = track->trackN;
    info[17] = track->sideN;
    info[20] = track->sectorSize;
    unsigned count = std::min<unsigned>(track->nsector, kZphDskMaxSectors);
    info[21] = uint8_t(count);
    info[22] = track->gap3;
    info[23] = track->filler;
    for (unsigned i = 0; i < count; ++i) {
        const zphDskSectorInfoS *s = track->sectors[i];
        if (!s) continue;
        uint8_t *e = info + 24 + 8 * i;
        e[0] = s->track; e[1] = s->side; e[2] = s->sID; e[3] = s->sSize;
        e[4] = s->st1; e[5] = s->st2;
        e[6] = uint8_t(s->rsize); e[7] = uint8_t(s->rsize >> 8);
    }
    for (unsigned i = 0; i < count; ++i) {
        const zphDskSectorInfoS *s = track->sectors[i];
        if (s && s->rsize) data.insert(data.end(), s->data, s->data + s->rsize);
    }
    data.resize(start + (data.size() - start + 255) / 256 * 256, 0);
}

bool zphDskDecoder::encodeEDsk(std::vector<uint8_t> &out) const {
    unsigned slots = slotsOf(&disk_);
    if (slots > kZphDskMaxSlots) return false;
    out.assign(256, 0);
    std::memcpy(out.data(), kEdskSig, 34);
    std::memcpy(&out[34], "ZPH           ", 14);
    out[48] = disk_.tracksN;
    out[49] = disk_.sidesN;
    for (unsigned slot = 0; slot < slots; ++slot) {
        const zphDskTrackS *track = disk_.tracks[slot];
        unsigned size = measureTrack(track);
        // The size table has one byte per track, the Track-Info room for 29 sectors.
        if (size > 255 || (track && track->nsector > kZphDskMaxSectors)) return false;
        out[52 + slot] = uint8_t(size);
    }
    for (unsigned slot = 0; slot < slots; ++slot) saveTrack(disk_.tracks[slot], out);
    return true;
}

bool zphDskDecoder::saveEDsk() {
    std::vector<uint8_t> out;
    bool ok = encodeEDsk(out);
    if (!ok) saveError_ = "the disk has a track an EDSK image cannot describe";
    else {
        zphFileIdentity written;
        ok = zphWriteFileAtomically(path_, out, saveError_, identity_ ? &*identity_ : nullptr, &written);
        fileChanged_ = !ok && saveError_ == kZphFileChangedMessage;
        if (ok) identity_ = written;
    }
    parseDirectory();
    return ok;
}

// New disks and the seven layouts.

namespace {

std::unique_ptr<zphDskDecoder> makeNewDisk(const std::string &path, uint8_t tracksN, uint8_t sidesN) {
    auto decoder = std::make_unique<zphDskDecoder>();
    decoder->setPath(path);
    zphDskS *disk = decoder->handle();
    disk->tracksN = tracksN;
    disk->sidesN = sidesN;
    disk->tracks = new zphDskTrackS *[unsigned(tracksN) * sidesN]();
    disk->type = 1;
    disk->writeProtect = false;
    if (!decoder->saveEDsk()) return nullptr;
    return decoder;
}

const uint8_t kSpecIbm[10] = {0x03, 0x80, 0x28, 0x08, 0x02, 0x01, 0x03, 0x02, 0x2A, 0x50};
const uint8_t kSpecXCf2[10] = {0x03, 0x80, 0x28, 0x0A, 0x02, 0x01, 0x03, 0x03, 0x0C, 0x17};
const uint8_t kSpecStandard80[10] = {0x03, 0x81, 0x50, 0x09, 0x02, 0x01, 0x04, 0x04, 0x2A, 0x52};
const uint8_t kSpecXCf2dd[10] = {0x03, 0x81, 0x50, 0x0A, 0x02, 0x01, 0x05, 0x02, 0x0C, 0x17};

} // namespace

std::unique_ptr<zphDskDecoder> zphDskDecoder::new40Track(const std::string &path) {
    return makeNewDisk(path, 44, 1);
}

std::unique_ptr<zphDskDecoder> zphDskDecoder::new80Track(const std::string &path) {
    return makeNewDisk(path, 84, 2);
}

bool zphDskDecoder::format40(uint8_t firstId, uint8_t count, const uint8_t *spec) {
    for (unsigned c = 0; c < 40; ++c) {
        // Missing slots are left alone.
        zphDskTrackS *track = disk_.ftrack(&disk_, uint8_t(c), 0, 2, count, 42, 0xE5);
        if (!track) continue;
        for (unsigned i = 0; i < count; ++i)
            disk_.fsector(&disk_, track, uint8_t(i), uint8_t(c), 0, uint8_t(firstId + i), 2);
    }
    if (spec) {
        zphDskSectorInfoS *s = firstSector(&disk_, 0, 0);
        if (s && s->rsize >= 10) std::memcpy(s->data, spec, 10);
    }
    return saveEDsk();
}

bool zphDskDecoder::format80(uint8_t count, const uint8_t *spec) {
    // Two-sided layouts need a two-sided disk; on a one-sided one they
    // would address sides that do not exist, so nothing is formatted.
    if (disk_.sidesN == 2) {
        for (unsigned slot = 0; slot < 160; ++slot) {
            uint8_t c = uint8_t(slot / 2), side = uint8_t(slot % 2);
            zphDskTrackS *track = disk_.ftrack(&disk_, c, side, 2, count, 42, 0xE5);
            if (!track) continue;
            for (unsigned i = 0; i < count; ++i)
                disk_.fsector(&disk_, track, uint8_t(i), c, side, uint8_t(1 + i), 2);
        }
        zphDskSectorInfoS *s = firstSector(&disk_, 0, 0);
        if (s && s->rsize >= 10) std::memcpy(s->data, spec, 10);
    }
    return saveEDsk();
}

bool zphDskDecoder::formatStandard() { return format40(1, 9, nullptr); }
bool zphDskDecoder::formatCpcSystem() { return format40(0x41, 9, nullptr); }
bool zphDskDecoder::formatCpcData() { return format40(0xC1, 9, nullptr); }
bool zphDskDecoder::formatIbm() { return format40(1, 8, kSpecIbm); }
bool zphDskDecoder::formatXCf2() { return format40(1, 10, kSpecXCf2); }
bool zphDskDecoder::formatStandard80() { return format80(9, kSpecStandard80); }
bool zphDskDecoder::formatXCf2dd() { return format80(10, kSpecXCf2dd); }

bool zphDskDecoder::formatWithTag(int tag) {
    switch (tag) {
    case 1: return formatStandard();
    case 2: return formatCpcSystem();
    case 3: return formatCpcData();
    case 4: return formatIbm();
    case 5: return formatXCf2();
    case 6: return formatStandard80();
    case 7: return formatXCf2dd();
    default: return true;
    }
}

// The CP/M directory.

void zphDskDecoder::parseDirectory() {
    if (!disk_.tracks || slotsOf(&disk_) == 0 || !disk_.tracks[0]) return;
    zphDskDirectory rows;
    // A formatted first track without sectors has no layout to go by.
    zphDskSectorInfoS *s = firstSector(&disk_, 0, 0);
    if (s) {
        int used = -1, capacity = 0;
        if (s->sID == 1) {
            bool plain = s->rsize >= 16 && std::all_of(s->data, s->data + 16, [&](uint8_t b) { return b == s->data[0]; });
            if (plain) { used = extractDirectory(1, 0, 4, 1, 1, 1, rows); capacity = 173; }
        } else if (s->sID == 0xC1) {
            used = extractDirectory(0, 0, 4, 0xC1, 1, 1, rows); capacity = 178;
        } else if (s->sID == 0x41) {
            used = extractDirectory(2, 0, 4, 0x41, 1, 1, rows); capacity = 169;
        }
        if (used >= 0) addTotalSize(used, capacity, rows);
    }
    dirEntries_.store(std::make_shared<const zphDskDirectory>(std::move(rows)));
}

int zphDskDecoder::extractDirectory(uint8_t cylinder, uint8_t head, unsigned sectors, uint8_t first,
                                    int sizeBlock, int widthBlock, zphDskDirectory &rows) const {
    // The entries of the directory sectors, read without the side effects of
    // the controller's seek (weak copies, data-error variation).
    std::vector<uint8_t> dir;
    for (unsigned i = 0; i < sectors; ++i) {
        zphDskSectorInfoS *s = findInTrack(&disk_, head, cylinder, head, cylinder, uint8_t(first + i), 0);
        if (!s) return 0;
        unsigned n = std::min<unsigned>(s->rsize, 512) / 32 * 32;
        dir.insert(dir.end(), s->data, s->data + n);
    }
    // A file's extents are the entries with its user, name and extension;
    // their blocks are summed, listed once where the file first appears.
    using Key = std::tuple<int, std::string, std::string>;
    std::map<Key, size_t> index;
    std::vector<std::pair<Key, int>> files;
    int perEntry = 16 / widthBlock;
    for (size_t at = 0; at + 32 <= dir.size(); at += 32) {
        const uint8_t *e = &dir[at];
        if (e[0] > 15) continue;
        auto text = [](const uint8_t *p, unsigned n) {
            std::string t;
            for (unsigned i = 0; i < n; ++i) {
                char c = char(p[i] & 0x7F);   // bit 7 carries the CP/M attributes
                t += (c >= 0x20 && c < 0x7F) ? c : '?';
            }
            size_t b = t.find_first_not_of(' '), en = t.find_last_not_of(' ');
            return b == std::string::npos ? std::string() : t.substr(b, en - b + 1);
        };
        Key key{e[0], text(e + 1, 8), text(e + 9, 3)};
        int blocks = 0;
        for (int b = 0; b < perEntry; ++b) {
            unsigned v = widthBlock == 1 ? e[16 + b] : unsigned(e[16 + 2 * b] | (e[17 + 2 * b] << 8));
            if (v == 0) break;
            ++blocks;
        }
        auto found = index.find(key);
        if (found == index.end()) {
            index.emplace(key, files.size());
            files.emplace_back(key, blocks);
        } else {
            files[found->second].second += blocks;
        }
    }
    int used = 0;
    for (const auto &[key, blocks] : files) {
        const auto &[user, name, ext] = key;
        zphDskDirEntry row;
        row.filename = ext.empty() ? name : name + "." + ext;
        if (user != 0) row.filename = std::to_string(user) + ":" + row.filename;
        row.user = user;
        row.hasSize = true;
        row.size = blocks * sizeBlock;
        used += row.size;
        rows.push_back(row);
    }
    return used;
}

void zphDskDecoder::addTotalSize(int used, int maxSize, zphDskDirectory &rows) {
    if (maxSize == 0) return;
    if (used > maxSize) { rows.clear(); return; }
    rows.push_back({"-----------", 0, false, 0});
    rows.push_back({"Total size:", 0, true, used});
    rows.push_back({"Free:", 0, true, maxSize - used});
}
