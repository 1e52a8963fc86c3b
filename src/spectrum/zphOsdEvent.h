// The closures through which a machine talks to its window: an on-screen
// message, and the thumbnail of a fast snapshot. The machine window installs
// them; the machine calls them on the thread it names (the main queue when it
// has one).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "misc/zphTripleBuffer.h"

// The picture shown with a message: a named resource ("photo", "video"), a
// picture, or neither.
struct zphOsdImage {
    std::string resource;
    zphImage picture;
};

// (message text, font size, picture)
using zphOsdEventBlock = std::function<void(const std::string &, uint32_t, const zphOsdImage &)>;
// (the thumbnail of the snapshot just taken)
using zphFastSnapBlock = std::function<void(const zphImage &)>;
