// libFuzzer target: the input read as a machine snapshot's JSON, checked
// against the family its "model" names and loaded into a machine of that
// family, which runs a frame. The check must agree with the machine, must
// leave nothing to mend when run again, and the machine's own snapshot must
// come back the same through its JSON text.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"

namespace {

// The machine whose snapshots carry this "model", else one of its family.
// The +3 has a standard disk in drive A, on which a transfer in progress in
// a snapshot's floppy controller can go on.
zphfuzz::Machine *machineFor(const zphSnapshotModel &model) {
    static const bool disk = [] {
        for (zphfuzz::Machine &m : zphfuzz::machines()) {
            if (m.model.submodel != "plus3") continue;
            auto d = zphfuzz::standardDisk(zphfuzz::scratchPath("-plus3.dsk"));
            if (!d) zphfuzz::fail("no disk for the +3");
            for (uint32_t unit : {0u, 2u}) {
                m.machine->enableDrive(unit);
                m.machine->insertDisk(d, unit);
            }
        }
        return true;
    }();
    (void)disk;
    zphfuzz::Machine *family = nullptr;
    for (zphfuzz::Machine &m : zphfuzz::machines()) {
        if (m.model == model) return &m;
        if (!family && m.model.model == model.model) family = &m;
    }
    return family;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto snap = zphMachineSnapshot::fromJsonText(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!snap) return 0;
    snap->toJsonText();
    zphfuzz::Machine *m = machineFor(snap->model);
    if (!m) return 0;

    zphMachineSnapshot checked = *snap;
    const std::string error = zphCheckSnapshot(checked, m->machine->snapshotFamily());
    if (error.empty()) {
        zphMachineSnapshot again = checked;
        if (!zphCheckSnapshot(again, m->machine->snapshotFamily()).empty() || again != checked)
            zphfuzz::fail("a checked snapshot changes when checked again");
    }
    std::string message;
    if (m->machine->loadSnapshot(*snap, &message) != error.empty())
        zphfuzz::fail("the check (\"" + error + "\") and the machine (\"" + message + "\") disagree");
    if (!error.empty()) return 0;

    zphMachineSnapshot state = zphfuzz::runAndSnapshot(*m);
    state.thumb = {};
    const auto back = zphMachineSnapshot::fromJsonText(state.toJsonText());
    if (!back || *back != state) zphfuzz::fail("a machine's snapshot differs after its JSON text");
    return 0;
}
