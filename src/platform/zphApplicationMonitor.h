// The shared application object's monitor: one process-wide lock held around
// every upload and draw of the picture views, so that no two of them draw at
// the same time. It is never held while waiting for a frame.
#pragma once

#include <mutex>

std::recursive_mutex &zphApplicationMonitor();
