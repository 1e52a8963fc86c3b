// libFuzzer target: a disk image under the floppy controller. The input is a
// controller script and an image: byte 0 is the script's length n, bytes 1
// to n the script, the rest the DSK or EDSK image. The image is loaded and
// its CP/M directory listed, put into drive A (write-enabled) and the script
// run as the processor would run it, polling the main status register; the
// controller's state then moves to a second controller, which finishes what
// was in progress. The disk is saved, and its EDSK image must load and
// encode again to the same bytes.
//
// Script: an operation byte, low nibble the command (below), bit 7 the MT
// bit, bit 6 MF, bit 5 SK, bit 4 "stop answering" (the next byte is how many
// execution bytes the processor moves before it leaves the rest: an
// overrun); the command's parameter bytes and, for writes, scans and FORMAT's
// IDs, the execution-phase bytes follow from the script, zeros once it ends.
// Before each command the processor waits for seeks to end and takes their
// interrupt.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/disk/zphDskDecoder.h"
#include "fuzz_support.h"
#include "devices/zphUpd765.h"

namespace {

// READ ID, READ DATA, WRITE DATA, FORMAT TRACK, SEEK, RECALIBRATE, SENSE
// INTERRUPT STATUS, READ TRACK, READ DELETED DATA, WRITE DELETED DATA, the
// three scans, SENSE DRIVE STATUS, SPECIFY; 15: the next byte as it is.
constexpr std::array<uint8_t, 15> kCommands{0x0A, 0x06, 0x05, 0x0D, 0x0F, 0x07, 0x08, 0x02,
                                            0x0C, 0x09, 0x11, 0x19, 0x1D, 0x04, 0x03};
constexpr uint32_t kStepsPerCommand = 200000;  // polls and waits
constexpr uint32_t kMaxWait = 1u << 26;        // T-states of one wait

class Script {
public:
    explicit Script(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool done() const { return at_ >= bytes_.size(); }
    uint8_t next() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// Until the next thing the controller does, within a bound.
void wait(zphUpd765S *h) { zphUpd765Advance(h, h->delay < kMaxWait ? h->delay + 1 : kMaxWait); }

// Runs the controller as the processor services it until it is idle again.
void service(zphUpd765S *h, Script &script, size_t answered) {
    for (uint32_t k = 0; k < kStepsPerCommand; ++k) {
        const uint8_t st = zphUpd765In(h, 0);
        const bool execution = (st & 0x20) != 0;
        if (!(st & 0x80) || (execution && answered == 0)) {
            if (h->sstate == zphUpd765Phase::idle && h->delay == 0 && !(st & kZphMsrRequest))
                zphfuzz::fail("the controller waits with nothing to wait for");
            wait(h);
            continue;
        }
        if ((st & 0xF0) == 0x80) return;  // idle
        if (execution) --answered;
        if (st & 0x40) zphUpd765In(h, 1);
        else zphUpd765Out(h, 1, script.next());
    }
}

void command(zphUpd765 &chip, Script &script) {
    zphUpd765S *h = chip.record();
    for (uint32_t k = 0; k < 4096 && ((zphUpd765In(h, 0) & kZphMsrSeeking) || h->wstate == zphUpd765Phase::seek); ++k) wait(h);
    if (h->irq && (zphUpd765In(h, 0) & 0xF0) == 0x80) {
        zphUpd765Out(h, 1, 0x08);
        service(h, script, 0);
    }
    const uint8_t op = script.next();
    const uint8_t code = (op & 0x0F) < kCommands.size() ? kCommands[op & 0x0F] : script.next();
    const size_t answered = (op & 0x10) ? script.next() : SIZE_MAX;
    const bool flags = (op & 0x0F) <= 3 || ((op & 0x0F) >= 7 && (op & 0x0F) <= 12);
    if ((zphUpd765In(h, 0) & 0xF0) != 0x80) return service(h, script, answered);
    zphUpd765Out(h, 1, flags ? uint8_t(code | (op & 0xE0)) : code);
    service(h, script, answered);
}

void insert(zphUpd765 &chip, zphDskDecoder *disk) {
    for (uint32_t unit = 0; unit < 4; ++unit) chip.enableDrive(unit);
    chip.insertDisk(disk, 0);
    chip.insertDisk(disk, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t n = data[0] < size ? data[0] : size - 1;
    static const std::string path = zphfuzz::scratchPath(".dsk");
    if (!zphfuzz::writeFile(path, data + 1 + n, size - 1 - n)) return 0;
    std::unique_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(path);
    disk->parseDirectory();
    disk->handle()->writeProtect = false;

    Script script({data + 1, n});
    {
        zphUpd765 chip;
        insert(chip, disk.get());
        for (int k = 0; k < 32 && !script.done(); ++k) command(chip, script);

        zphUpd765 next;
        insert(next, disk.get());
        next.loadUpd765(chip.snapshotUpd765());
        service(next.record(), script, SIZE_MAX);
    }

    disk->parseDirectory();
    disk->setPath(zphfuzz::scratchPath("-saved.dsk"));
    std::vector<uint8_t> image;
    const bool encoded = disk->encodeEDsk(image);
    if (encoded != disk->saveEDsk()) zphfuzz::fail("the disk encodes but does not save, or the other way");
    if (encoded) {
        zphDskDecoder back;
        back.parseFile(image);
        std::vector<uint8_t> again;
        if (!back.encodeEDsk(again) || again != image) zphfuzz::fail("a saved disk reads back differently");
    }
    return 0;
}
