#include "zphMediaPanel.h"
