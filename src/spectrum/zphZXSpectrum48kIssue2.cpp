#include "zphZXSpectrum48kIssue2.h"

#include "cores/core48k.h"

void zphZXSpectrum48kIssue2::initModel() {
    zphZXSpectrum48k::initModel();
    cpu->in = s48kIssue2_in;
}
