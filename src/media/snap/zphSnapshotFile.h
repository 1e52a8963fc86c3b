// Snapshot files (SNA, Z80) read from and written to disk, by extension.
#pragma once

#include <optional>
#include <string>

#include "spectrum/zphMachineSnapshot.h"

class zphMachineProtocol;

// Reads the snapshot file at path (".sna" or ".z80", any case) for a machine
// of `model`; `machine` draws the thumbnail. Nothing, with `message` saying
// why, when the file cannot be read (not a regular file, larger than
// kZphSnapshotFileLimit), is empty, has another extension or does not fit.
// A snapshot made without something the file holds says what in `message`
// (empty when it holds all of it).
std::optional<zphMachineSnapshot> zphImportSnapshotFile(const zphSnapshotModel &model, const std::string &path,
                                                        zphMachineProtocol *machine, std::string *message = nullptr);

// Writes the snapshot as the file at path in the format of its extension,
// replacing the file atomically; false, with `message` saying why, when the
// snapshot does not fit the format or the file cannot be written.
bool zphExportSnapshotFile(const zphMachineSnapshot &snapshot, const std::string &path,
                           std::string *message = nullptr);

// The model a snapshot file was taken on, in words ("Spectrum 128K",
// "Spectrum +2A"), from its length (SNA) or its header (Z80); empty when the
// file does not read or does not say.
std::string zphSnapshotFileModelName(const std::string &path);
// The "model" dictionary of the machine a snapshot file was taken on, by
// the same reading; nothing, with `message` saying why, when the file cannot
// be read or names no model this program emulates.
std::optional<zphSnapshotModel> zphSnapshotFileModel(const std::string &path, std::string *message = nullptr);
// The model of a machine snapshot's "model" dictionary, in the same words.
std::string zphSnapshotModelName(const zphSnapshotModel &model);
