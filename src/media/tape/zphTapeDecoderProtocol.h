// A tape in the machine: the interface through which the machine and the tape
// deck use a tape decoder, whatever its file format.
//
// A decoder reads a tape file into the block list of its embedded player
// record (zphTapeBlocks.h), answers the deck's questions (position, length,
// block list), moves the tape, takes recordings and writes the tape back in
// its own format.
//
//   auto tape = zphTapeDecoderForPath(path);   // zphTapeDecoderFactory.h
//   tape->load(path);                           // false: unreadable, tape is empty
//   machine.setTapeDecoder(tape);               // keeps tape->decoder()
//   { std::lock_guard g(tape->monitor); tape->decoder()->running = true; }
//
// Threading: the machine's frame holds `monitor` while it steps the player;
// every change of the player record from elsewhere (reset, go, insertion,
// removal, play, stop, record) holds it too. The operations below take it
// themselves. Loading, saving and the block list run on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/tape/zphCassetteViewProtocol.h"
#include "media/tape/zphTapeBlocks.h"

// What a recording or a save ran into, for the deck to tell the user.
constexpr uint32_t kZphTapeProblemBufferFull = 1;    // "Recording buffer full": the recording ended there
constexpr uint32_t kZphTapeProblemBlockTooLong = 2;  // a block over 65,535 bytes, which a TAP file cannot hold
constexpr uint32_t kZphTapeProblemSaveFailed = 4;    // the file could not be written
constexpr uint32_t kZphTapeProblemReadOnly = 8;      // the tape is write-protected: nothing recorded or written

// One row of the deck's block browser.
struct zphTapeBlockDescription {
    std::string name;                              // text shown for the row
    uint32_t index = 0;                            // index in the player's blocks
    uint32_t count = 0;                            // rows nested under it
    std::vector<zphTapeBlockDescription> childs;   // those rows (info blocks and groups)
};

class zphTapeDecoderProtocol {
public:
    virtual ~zphTapeDecoderProtocol() = default;

    // Keeps the path, reads the whole file and rewinds. Returns true when the
    // file was read; a file that cannot be read gives an empty tape, and so
    // does an empty one or one of another format (loadError tells).
    virtual bool load(const std::string &path) = 0;
    // What the last load found wrong with the file, for the user: why it
    // could not be read ("it is not a regular file"), is not of its format,
    // or what was left out of it ("the file ends inside a block"); empty when
    // it was read whole.
    virtual std::string loadError() const { return {}; }
    // Rewind: stopped, at block 0, position 0.
    virtual void reset() = 0;
    // Position as a fraction of the length (0 on an empty tape).
    virtual double progress() = 0;
    // Length of the tape in T-states.
    virtual double length() = 0;
    // Moves the tape to a block; numberOfBlocks is the end, beyond it is ignored.
    virtual void go(uint32_t index) = 0;
    // Recording (runs stored by the player's stepRec while `recording` is set).
    // startRec refuses a write-protected tape (and returns false then); endRec
    // turns the runs into blocks at the tape's position and writes the file,
    // returning false when the file could not be written (the recording then
    // stays in the tape, which can be saved again). recordingProblems() tells
    // what the last recording or save ran into (kZphTapeProblem... bits).
    virtual bool startRec() { return false; }
    virtual bool endRec() { return false; }
    virtual void parseRec() {}
    virtual uint32_t recordingProblems() const { return 0; }
    // Deletes the blocks first..to (inclusive).
    virtual void removeFromBlock(uint32_t first, uint32_t to) = 0;
    // Writes the tape to path in the class's format, replacing the file whole
    // and atomically. Returns false when it could not be written; the tape then
    // stays as it is in memory and can be saved again.
    virtual bool saveFile() = 0;
    // The embedded player record.
    virtual zphTapeDecoderProtocolS *decoder() = 0;
    // The browser's rows, ending with "End of tape".
    virtual std::vector<zphTapeBlockDescription> tapeBlocksDescription() = 0;

    // Properties. cassetteView, path and image are safe to use from any thread.
    virtual std::shared_ptr<zphCassetteViewProtocol> cassetteView() const = 0;
    virtual void setCassetteView(std::shared_ptr<zphCassetteViewProtocol> view) = 0;
    virtual bool writeProtected() const = 0;
    virtual void setWriteProtected(bool writeProtected) = 0;
    virtual std::string path() const = 0;
    virtual void setPath(const std::string &path) = 0;
    virtual std::string image() const = 0;  // picture name, e.g. "TAPCassette"
    virtual void setImage(const std::string &image) = 0;

    // The tape decoder object's monitor.
    std::recursive_mutex monitor;
};
