#include "zphZXSpectrum16kIssue2.h"

#include "cores/core48k.h"

void zphZXSpectrum16kIssue2::initModel() {
    zphZXSpectrum16k::initModel();
    cpu->in = s48kIssue2_in;
}
