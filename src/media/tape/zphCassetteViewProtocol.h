// The observer through which a tape decoder reaches the deck view that shows
// its tape. The decoder only keeps it; the machine's updates go through it.
// The view implements these on its own thread rules: the machine calls them
// from its frame, inside the decoder's monitor, so an implementation must
// only post the change to its user-interface thread and return.
#pragma once

#include <cstdint>

class zphCassetteViewProtocol {
public:
    virtual ~zphCassetteViewProtocol() = default;

    // The tape stopped by itself (end of tape or a stop block); sender is the
    // object that stopped it.
    virtual void onStop(void *sender) = 0;
    // The tape position as a fraction 0..1 of its length.
    virtual void setDelta(double progress) = 0;
    // The block now playing (index in the player's blocks).
    virtual void setBlock(uint32_t index) = 0;
};
