// The GLSL 1.10 texts of the picture effects, built into the program from
// resources/shaders at build time: one vertex shader shared by every program
// and six fragment shaders. Attributes "pos" and "tc" (locations 0 and 1),
// the varying "tex0".
#pragma once

extern const char *const zphShader_normalVS;
extern const char *const zphShader_crtFS;
extern const char *const zphShader_paused;
extern const char *const zphShader_whiteNoise;
extern const char *const zphShader_normalFS;
extern const char *const zphShader_plasma;
extern const char *const zphShader_overlayFS;
