// A 2-D texture of width x height RGBA pixels, 8 bits per component, bytes
// in R, G, B, A order; created with nearest filtering. Calls are made with
// the caller's GL context current.
#pragma once

#include <cstdint>
#include <memory>

class zphGLTexture {
public:
    // Sets the size and creates the texture.
    static std::unique_ptr<zphGLTexture> initWithWidth(int width, int height);
    virtual ~zphGLTexture() = default;

    // Generates and binds the texture, defines level 0 without data, nearest.
    virtual void create();
    // Redefines level 0 from width x height pixels, then unbinds.
    virtual void update(const void *pixels);
    void nearest();
    void linear();
    void repeat();
    // Binds the texture on texture unit `unit`.
    void use(int unit);
    // Deletes the texture (the context must be current).
    void destroy();

    uint32_t tid() const { return tid_; }
    int width() const { return width_; }
    int height() const { return height_; }

protected:
    zphGLTexture() = default;
    void filter(int mode);

    uint32_t tid_ = 0;
    int width_ = 0, height_ = 0;
};
