/*
 * Creates the lock on first use; being recursive, its holder may lock it again.
 */
#include "zphApplicationMonitor.h"

std::recursive_mutex &zphApplicationMonitor() {
    static std::recursive_mutex monitor;
    return monitor;
}
