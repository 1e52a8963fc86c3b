// Picks the tape decoder class for a tape file by its extension.
#pragma once

#include <memory>
#include <string>

#include "media/tape/zphTapeDecoderProtocol.h"

// A new, empty decoder for the file's lower-cased extension ("tap", "tzx", "pzx", "csw"), or null
// when no decoder reads that format. The caller then loads the file.
std::unique_ptr<zphTapeDecoderProtocol> zphTapeDecoderForPath(const std::string &path);
