// A texture of one 32-bit float per texel (luminance), so that values above
// 1 reach the shader unchanged (the CRT's scan-line mask holds 2.0).
#pragma once

#include "zphGLTexture.h"

class zphGLFloatTexture : public zphGLTexture {
public:
    static std::unique_ptr<zphGLFloatTexture> initWithWidth(int width, int height);

    void create() override;
    // Redefines level 0 from width x height floats.
    void update(const void *floats) override;

private:
    zphGLFloatTexture() = default;
    void define(const void *floats);
};
