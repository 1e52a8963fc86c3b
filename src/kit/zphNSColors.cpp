#include "zphNSColors.h"

#include <cmath>

double zphNSColors::component(int v) { return std::round(v / 255.0 * 1e6) / 1e6; }

#define ZPH_DEFINE_COLOR(name, r, g, b, a)                                                      \
    QColor zphNSColors::name() { return name##WithAlpha(a); }                                  \
    QColor zphNSColors::name##WithAlpha(double alpha) {                                        \
        return QColor::fromRgbF(float(component(r)), float(component(g)), float(component(b)), \
                                float(alpha));                                                 \
    }
ZPH_NSCOLORS(ZPH_DEFINE_COLOR)
#undef ZPH_DEFINE_COLOR
