// User-interface durations (fades, holds, panel slides, the control bar's
// timer) in milliseconds, scaled by $ZEPHYRINE_UI_TIME_SCALE (default 1) so
// that GUI tests run the same sequences quickly. Emulation timing never
// goes through it.
#pragma once

int zphUiMs(double seconds);
double zphUiTimeScale();
